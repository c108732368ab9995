#include "platform/HttpFetch.h"

#include <QMutex>
#include <QMutexLocker>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace HttpFetch {

namespace {

QMutex caLock;
QString caBundle;

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t appendBody(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};

} // namespace

void setCaBundle(const QString &pemFile)
{
    QMutexLocker lock(&caLock);
    caBundle = pemFile;
}

Result get(const QString &url, const Options &options)
{
    initCurl();
    Result result;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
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
    char message[CURL_ERROR_SIZE] = {};
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    // A typed address must not reach files, mail or other protocols curl knows.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (!agent.isEmpty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    // An answer that stalls (less than one byte a second) for the receive time-out
    // ends the fetch; a slow but moving one goes on.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long((options.receiveTimeoutMs + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    result.status = int(status);
    result.success = code == CURLE_OK;
    if (!result.success) {
        result.body.clear();
        result.error = QString::fromLocal8Bit(message[0] ? message : curl_easy_strerror(code));
    }
    return result;
}

} // namespace HttpFetch
