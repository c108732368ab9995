#include "platform/HttpFetch.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace HttpFetch {

namespace {

QMutex caLock;
QString caBundle;

// The program's end: the fetches under way are woken from their wait to see it.
std::atomic<bool> aborted{false};
QMutex runningLock;
QSet<CURLM *> running;

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
    QByteArray bytes;
    qint64 maxBytes = 0;
    bool tooLong = false;
};

size_t appendBody(char *data, size_t size, size_t count, void *target)
{
    auto *body = static_cast<Body *>(target);
    const size_t n = size * count;
    if (body->bytes.size() + qint64(n) > body->maxBytes) {
        body->tooLong = true;
        return 0; // ends the transfer with a write error
    }
    body->bytes.append(data, qsizetype(n));
    return n;
}

struct CurlDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};

struct MultiDeleter {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};

// A fetch under way, known to abortAll() for as long as it waits.
class Registration {
public:
    explicit Registration(CURLM *multi) : m_multi(multi)
    {
        QMutexLocker lock(&runningLock);
        running.insert(m_multi);
    }
    ~Registration()
    {
        QMutexLocker lock(&runningLock);
        running.remove(m_multi);
    }
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

private:
    CURLM *m_multi;
};

// Runs the transfer of `easy` on `multi` until it ends or the program ends;
// the transfer's own outcome, or CURLE_ABORTED_BY_CALLBACK for the end.
CURLcode perform(CURLM *multi, CURL *easy, QString &error)
{
    curl_multi_add_handle(multi, easy);
    const Registration registered(multi);
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        // Checked after the registration: an end that came before it is seen
        // here, one that comes after it wakes the wait below.
        if (aborted.load()) {
            error = QStringLiteral("fetch ended: the program is closing");
            break;
        }
        int active = 0;
        CURLMcode step = curl_multi_perform(multi, &active);
        if (step == CURLM_OK && active == 0) {
            int left = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    code = message->data.result;
            }
            break;
        }
        if (step == CURLM_OK)
            step = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (step != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            error = QString::fromLatin1(curl_multi_strerror(step));
            break;
        }
    }
    curl_multi_remove_handle(multi, easy);
    return code;
}

} // namespace

void setCaBundle(const QString &pemFile)
{
    QMutexLocker lock(&caLock);
    caBundle = pemFile;
}

void abortAll()
{
    aborted.store(true);
    QMutexLocker lock(&runningLock);
    for (CURLM *multi : std::as_const(running))
        curl_multi_wakeup(multi);
}

void startAgain()
{
    aborted.store(false);
}

namespace {

Result fetch(const QString &url, const Options &options)
{
    initCurl();
    Result result;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!curl || !multi) {
        result.error = QStringLiteral("curl_easy_init failed");
        return result;
    }
    const QByteArray address = url.toUtf8();
    const QByteArray agent = options.userAgent.toUtf8();
    QByteArray ca;
    {
        QMutexLocker lock(&caLock);
        ca = caBundle.toLocal8Bit();
    }
    Body body;
    body.maxBytes = options.maxBytes;
    char message[CURL_ERROR_SIZE] = {};
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    // A typed address must not reach files, mail or other protocols curl knows.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The library looks the name up on a thread of its own and, by default,
    // waits for that thread when the transfer ends: a name server that never
    // answers would hold the fetch past its time limit, and the program's end
    // with it, until the system gives up (10 s and more). The thread is left
    // to end on its own instead.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    if (!agent.isEmpty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options.totalTimeoutMs));
    // An announced length beyond the limit fails before the body comes.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);

    QString error;
    const CURLcode code = perform(multi.get(), c, error);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    result.status = int(status);
    result.success = code == CURLE_OK;
    if (result.success) {
        result.body = body.bytes;
    } else if (body.tooLong || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = QStringLiteral("answer longer than %1 bytes").arg(options.maxBytes);
    } else if (!error.isEmpty()) {
        result.error = error;
    } else {
        result.error = QString::fromLocal8Bit(message[0] ? message : curl_easy_strerror(code));
    }
    return result;
}

} // namespace

Result get(const QString &url, const Options &options)
{
    // OpenSSL keeps state for each thread that opened a TLS connection and
    // frees it when that thread ends. A pool thread may outlive the library's
    // own cleanup at exit and leave it behind; a thread of the fetch's own
    // ends with the fetch.
    Result result;
    std::thread([&] { result = fetch(url, options); }).join();
    return result;
}

} // namespace HttpFetch
