/*
 * Turns the server's name into numeric addresses while letting the caller give up. A name that is
 * empty or already numeric comes back as is. Any other name is resolved by getaddrinfo on a
 * detached thread that fills a shared Lookup and signals its eventfd. The caller polls that
 * eventfd together with its own wake descriptor.
 */
#include "platform/db/HostLookup.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace db::HostLookup {

namespace {

// One lookup, shared by the thread that makes it and the caller that waits:
// whichever lets go last frees it.
struct Lookup {
    // When eventfd fails, done stays -1, and addresses() then makes the lookup on the caller's own
    // thread.
    Lookup() : done(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Lookup()
    {
        if (done >= 0)
            ::close(done);
    }
    Lookup(const Lookup &) = delete;
    Lookup &operator=(const Lookup &) = delete;

    const int done; // signalled when the result is in
    std::mutex lock;
    QByteArrayList addresses;
    int failure = 0;
};

// AI_NUMERICHOST makes getaddrinfo only parse the text as an address, without asking any name
// server.
bool isNumeric(const QByteArray &host)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), nullptr, &hints, &found) != 0)
        return false;
    ::freeaddrinfo(found);
    return true;
}

// The system's lookup, as the client library makes it: every address a TCP
// connection can take.
void lookUp(const QByteArray &host, Lookup &lookup)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    const int failure = ::getaddrinfo(host.constData(), nullptr, &hints, &found);
    QByteArrayList addresses;
    // On failure the list stays empty, and an address that getaddrinfo gives twice is kept once,
    // where it first appeared.
    for (const addrinfo *a = failure == 0 ? found : nullptr; a; a = a->ai_next) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof(text), nullptr, 0,
                          NI_NUMERICHOST) == 0 &&
            !addresses.contains(text))
            addresses << QByteArray(text);
    }
    if (found)
        ::freeaddrinfo(found);
    std::lock_guard guard(lookup.lock);
    lookup.addresses = addresses;
    // A finished lookup therefore never reports both no addresses and failure 0.
    lookup.failure = failure != 0 ? failure : addresses.isEmpty() ? EAI_NONAME : 0;
}

} // namespace

Found addresses(const QString &host, int wake)
{
    const QByteArray name = host.toUtf8();
    Found result;
    if (name.isEmpty() || isNumeric(name)) {
        result.addresses << name;
        return result;
    }
    auto lookup = std::make_shared<Lookup>();
    bool waiting = lookup->done >= 0;
    if (waiting) {
        try {
            // The lambda's copy of the shared pointer keeps the eventfd open until the thread has
            // written to it, even after the caller has left.
            std::thread([lookup, name] {
                lookUp(name, *lookup);
                ::eventfd_write(lookup->done, 1);
            }).detach();
        } catch (const std::system_error &) {
            waiting = false;
        }
    }
    if (!waiting) {
        // No thread to spare: the lookup is made here, where nothing ends it.
        lookUp(name, *lookup);
    }
    while (waiting) {
        pollfd waits[2] = {{lookup->done, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(waits, wake >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            result.failure = EAI_SYSTEM;
            return result;
        }
        // If wake and the lookup are ready in the same poll, wake wins: the result has woken set,
        // no addresses and failure 0.
        if (wake >= 0 && waits[1].revents != 0) {
            result.woken = true;
            return result;
        }
        waiting = waits[0].revents == 0;
    }
    std::lock_guard guard(lookup->lock);
    result.addresses = lookup->addresses;
    result.failure = lookup->failure;
    return result;
}

} // namespace db::HostLookup
