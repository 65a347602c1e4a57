/*
 * Speaks the upload protocol of the web service: it asks for an upload address, obtains a token
 * for it, sends the package file in numbered chunks, asks how far an upload got and removes
 * uploads. Requests are asynchronous and carry the package as their originating object, so the
 * signals that report a result can hand it back without a table of running requests. classifyReply
 * sorts each answer into success or a code with a message before a handler decodes further
 * headers. Chunks take one of two network routes that meet again in chunkAnswered. Nothing here
 * moves on to the next step by itself: the caller does that from the signals.
 */
#include "upload/UploadService.h"

#include "upload/ChunkTransport.h"

#include "core/CredentialProtection.h"
#include "core/ErrorLog.h"
#include "core/TextHelpers.h"

#include <qvwebservices/WebServicesManager.h>

#include <QAbstractNetworkCache>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

namespace {

// Set as a dynamic property on each chunk's reply or exchange, so that every transfer carries its
// own start time and overlapping ones cannot mix theirs up.
const char TimeSentProperty[] = "timeSent";

// Milliseconds since the first call in this process. Only differences between two results mean
// anything; they do not jump when the user or a time service sets the wall clock.
qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// The bytes of a chunk that the file holds: a read reserves what it asks
// for, and the chunk size comes from the stored upload record.
qint64 chunkBytes(qint64 total, qint64 index, qint64 chunkSize)
{
    // index counts from 1. With a total of 2500 and chunks of 1000, chunk 3 gives 2500 - 2000 =
    // 500 bytes. Chunk 4 gives -500, which is raised to 0, so an index beyond the end reads
    // nothing.
    return std::clamp<qint64>(total - (index - 1) * chunkSize, 0, chunkSize);
}

// Makes free text fit for a header: everything outside ASCII letters, digits and "-._~" becomes
// %XX of its UTF-8 bytes, so a line break in a title cannot start a new header. "é" becomes
// "%C3%A9" and "/" becomes "%2F", which is why the result also serves as a single path segment.
QByteArray encodedHeaderValue(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

// The percent-decoded UTF-8 text of a reply header; null when it would hold a
// control character (a decoded line break must never reach a later header).
QString decodedHeaderValue(const UploadAnswer &reply, const char *name, bool *malformed)
{
    const QString text = QUrl::fromPercentEncoding(reply.header(name));
    // The check comes after decoding, because "%0D%0A" looks harmless in its encoded form. The
    // flag is only ever set, never cleared, so a caller can pass the same one through several
    // calls and test it once at the end.
    if (hasControlCharacters(text)) {
        *malformed = true;
        return QString();
    }
    return text;
}

QUrl decodedUrlValue(const UploadAnswer &reply, const char *name, bool *malformed)
{
    const QString text = decodedHeaderValue(reply, name, malformed);
    // A missing header yields an empty URL without setting malformed. Whether the address is
    // required is for the caller to decide.
    if (text.isEmpty())
        return QUrl();
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // Requires an absolute http or https address with a host, which keeps out file paths, other
    // schemes and relative references before the URL leaves this class.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        *malformed = true;
        return QUrl();
    }
    return url;
}

// A decimal count without sign: 0 when the header is missing or empty, -1
// when it is anything but digits or does not fit 64 bits.
qint64 decimalHeaderValue(const UploadAnswer &reply, const char *name)
{
    const QByteArray text = reply.header(name).trimmed();
    if (text.isEmpty())
        return 0;
    // Checked by hand because toLongLong accepts a sign: "+5" and "-5" both give -1 here. The
    // conversion below can then fail only on overflow.
    for (const char character : text)
        if (character < '0' || character > '9')
            return -1;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : -1;
}

// Null when the request was made without a package or when the package has been destroyed since,
// as Qt tracks the originating object. Receivers of the signals must therefore expect a null
// package.
QObject *packageOf(QNetworkReply *reply)
{
    return reply->request().originatingObject();
}

} // namespace

UploadService::UploadService(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_chunkTransport(new ChunkTransport(this))
{
    // A redirect is not followed, so the token and authorization headers are not sent on to
    // another address. The 3xx status reaches classifyReply like any other and counts as a failure
    // there.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(m_network, &QNetworkAccessManager::sslErrors, this, &UploadService::onSslErrors);
}

// Needed before getUploadUrl. The scheme is also read when the reply arrives: with an https base,
// an upload address that is not https is refused.
void UploadService::setUploadBaseUrl(const QUrl &url)
{
    m_uploadBaseUrl = url;
}

// The common base of all requests that go through m_network. Setting the package here is what lets
// packageOf find it again in the handlers, and bypassing the cache keeps an old status from being
// taken for the current one.
QNetworkRequest UploadService::newRequest(const QUrl &url, QObject *package) const
{
    QNetworkRequest request(url);
    request.setOriginatingObject(package);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

// Returns the signature for exactly this URL in its encoded form, so the URL must be final before
// the call: a path or query changed afterwards would no longer match what was signed. An empty
// result means that there is no valid login or no usable signature.
QByteArray UploadService::signedAuthorization(const QUrl &url)
{
    auto *manager = Quorvane::WebServices::WebServicesManager::GetInstance();
    if (!manager || !manager->IsLoginValid())
        return QByteArray();
    const QString text = QString::fromLatin1(url.toEncoded());
    // SignRequest gets a pointer into text, which has to stay alive until the call returns. The
    // returned buffer belongs to this method, which copies it into a QString and releases it with
    // delete[].
    char16_t *signature =
        manager->SignRequest(reinterpret_cast<const char16_t *>(text.utf16()), nullptr, 0,
                             Quorvane::WebServices::HttpMethod(0), Quorvane::WebServices::ParsingMode(2), nullptr,
                             nullptr, signRequestCallback);
    if (!signature)
        return QByteArray();
    const QString value = QString::fromUtf16(signature);
    delete[] signature;
    // The value goes into a raw header without percent-encoding, unlike the titles and ids, so
    // control characters have to be refused here.
    if (value.isEmpty() || hasControlCharacters(value))
        return QByteArray();
    return value.toUtf8();
}

void UploadService::getUploadUrl(QObject *package)
{
    if (!m_uploadBaseUrl.isValid() || m_uploadBaseUrl.isRelative())
        return;
    QUrl url = m_uploadBaseUrl;
    // Only scheme, host, port and user information of the base address survive; its path, query
    // and fragment are replaced or dropped.
    url.setPath(QStringLiteral("/upload"));
    url.setQuery(QString());
    url.setFragment(QString());
    QNetworkReply *reply = m_network->get(newRequest(url, package));
    connect(reply, &QNetworkReply::finished, this, &UploadService::uploadUrlReplyReceived);
}

// Asks for a token while the package file does not exist yet, so no size or chunk headers are
// sent. False means that nothing was sent and no signal will follow; otherwise the answer arrives
// through uploadTokenReplyReceived, as for the other token requests.
bool UploadService::getUploadTokenBeforeProcessing(QUrl uploadUrl, const QString &uploadId, const QString &title,
                                                   QString privacy, QObject *package)
{
    if (uploadId.isEmpty())
        return false;
    // The id is the service's text: encoded, so that it stays one path segment.
    uploadUrl.setPath(QStringLiteral("/GetVidorraId/") + QString::fromLatin1(encodedHeaderValue(uploadId)),
                      QUrl::StrictMode);
    if (!uploadUrl.isValid())
        return false;
    const QByteArray authorization = signedAuthorization(uploadUrl);
    if (authorization.isEmpty())
        return false;
    QNetworkRequest request = newRequest(uploadUrl, package);
    request.setRawHeader("X-Upload-Authorization", authorization);
    request.setRawHeader("X-Upload-Privacy", encodedHeaderValue(privacy));
    request.setRawHeader("X-Upload-Title", encodedHeaderValue(title));
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // The body is empty because all values travel in headers.
    QNetworkReply *reply = m_network->post(request, QByteArray());
    connect(reply, &QNetworkReply::finished, this, &UploadService::uploadTokenReplyReceived);
    return true;
}

bool UploadService::getUploadToken(const QUrl &uploadUrl, const QString &title, const QString &tessalineId,
                                   const QFileInfo &packageFile, qint64 chunkSize, QObject *package)
{
    // Works on a copy, since QFileInfo caches what it has read and the file may have grown since
    // the caller created the object. The size announced to the service must be that of the file as
    // it is now.
    QFileInfo file(packageFile);
    file.refresh();
    if (!file.exists() || !file.isFile() || !file.isReadable())
        return false;
    if (chunkSize <= 0)
        chunkSize = defaultChunkSize;
    const qint64 size = file.size();
    // Rounds up without adding to size, which could overflow. 2500 bytes in chunks of 1000 give 2
    // + 1 = 3 chunks, 2000 bytes give 2, and an empty file gives 0 and is refused below.
    const qint64 chunks = size / chunkSize + (size % chunkSize ? 1 : 0);
    if (chunks == 0)
        return false;
    getUploadToken(uploadUrl, title, tessalineId, size, chunks, chunkSize, package);
    return true;
}

// Announces the layout of the upload. size, chunks and chunkSize have to agree with each other and
// with the later sendChunk calls, because this overload checks none of them against a file.
bool UploadService::getUploadToken(const QUrl &uploadUrl, const QString &title, const QString &tessalineId,
                                   qint64 size, qint64 chunks, qint64 chunkSize, QObject *package)
{
    if (chunkSize <= 0)
        chunkSize = defaultChunkSize;
    const QByteArray authorization = signedAuthorization(uploadUrl);
    if (authorization.isEmpty())
        return false;
    QNetworkRequest request = newRequest(uploadUrl, package);
    request.setRawHeader("X-Upload-Authorization", authorization);
    request.setRawHeader("X-Upload-Title", encodedHeaderValue(title));
    if (!tessalineId.isEmpty())
        request.setRawHeader("X-Upload-Tessaline-Id", encodedHeaderValue(tessalineId));
    request.setRawHeader("X-Upload-Size", QByteArray::number(size));
    request.setRawHeader("X-Upload-Chunks", QByteArray::number(chunks));
    request.setRawHeader("X-Upload-Chunk-Size", QByteArray::number(chunkSize));
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    QNetworkReply *reply = m_network->post(request, QByteArray());
    connect(reply, &QNetworkReply::finished, this, &UploadService::uploadTokenReplyReceived);
    return true;
}

// Sends one chunk, counted from 1, and schedules reading the next one ahead. The device has to
// stay open and unchanged in size for the read-ahead to be of use; otherwise the chunk is simply
// read when it is asked for.
bool UploadService::sendChunk(const QUrl &uploadUrl, const QString &token, qint64 index, qint64 chunkSize,
                              QIODevice *device, QObject *package)
{
    if (!device || index < 1)
        return false;
    if (chunkSize <= 0)
        chunkSize = defaultChunkSize;
    const qint64 total = device->size();
    QByteArray data;
    QByteArray digest;
    // Taken only when nothing else read from the device since it was prepared.
    if (m_prepared.device == device && !m_prepared.data.isEmpty() && m_prepared.index == index
        && m_prepared.chunkSize == chunkSize && m_prepared.total == total && device->isOpen()
        && device->pos() == (index - 1) * chunkSize + m_prepared.data.size()) {
        // The position test works because prepareNextChunk leaves the device just behind the bytes
        // it read: for chunk 2 of 1000 bytes that is 1000 + 1000 = 2000. Sending a chunk a second
        // time fails the index test, since m_prepared already holds its successor, and reads from
        // the device again.
        data = std::exchange(m_prepared.data, QByteArray());
        digest = std::exchange(m_prepared.digest, QByteArray());
    }
    // Cleared in either case, so that prepared bytes are used at most once and a mismatch, such as
    // a jump to another chunk, does not leave old data behind.
    m_prepared = PreparedChunk();
    if (data.isEmpty()) {
        if (!device->seek((index - 1) * chunkSize))
            return false;
        data = device->read(chunkBytes(total, index, chunkSize));
        if (data.isEmpty())
            return false;
        digest = chunkDigest(data);
    }
    if (!sendChunkData(uploadUrl, token, total, index, chunkSize, data, digest, package))
        return false;
    // The next chunk is read and digested while this one travels and the
    // service checks it: the digest then costs the next request nothing.
    if ((index * chunkSize) < total) {
        m_prepared.device = device;
        m_prepared.index = index + 1;
        m_prepared.chunkSize = chunkSize;
        m_prepared.total = total;
        // Queued, so that this method returns before the disk is read and the digest computed.
        // With a total of 2500 and chunks of 1000 this happens after chunks 1 and 2, but not after
        // chunk 3, as 3000 is not below 2500.
        QMetaObject::invokeMethod(this, &UploadService::prepareNextChunk, Qt::QueuedConnection);
    }
    return true;
}

void UploadService::prepareNextChunk()
{
    QIODevice *device = m_prepared.device;
    // Several calls can be queued when chunks are sent faster than the event loop runs them. The
    // first one prepares whatever m_prepared asks for by then, and the later ones end here.
    if (!m_prepared.data.isEmpty())
        return; // prepared already
    // Time has passed since the call was queued, so the device may have been closed or its size
    // may have changed. Dropping the preparation loses nothing but the head start, because
    // sendChunk then reads the chunk itself.
    if (!device || m_prepared.index < 1 || !device->isOpen()
        || device->size() != m_prepared.total || !device->seek((m_prepared.index - 1) * m_prepared.chunkSize)) {
        m_prepared = PreparedChunk();
        return;
    }
    m_prepared.data = device->read(chunkBytes(m_prepared.total, m_prepared.index, m_prepared.chunkSize));
    m_prepared.digest = m_prepared.data.isEmpty() ? QByteArray() : chunkDigest(m_prepared.data);
    // A failed read resets the whole record, so that no index is left standing without its data.
    if (m_prepared.data.isEmpty())
        m_prepared = PreparedChunk();
}

// Forty lower-case hex digits of SHA-1 over the raw chunk, sent as X-Upload-Chunk-Hash.
QByteArray UploadService::chunkDigest(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// For callers that already hold the bytes. It neither uses nor changes the prepared chunk, and
// data must have exactly the length that total, index and chunkSize imply.
bool UploadService::sendChunk(const QUrl &uploadUrl, const QString &token, qint64 total, qint64 index,
                              qint64 chunkSize, const QByteArray &data, QObject *package)
{
    if (index < 1 || data.isEmpty())
        return false;
    return sendChunkData(uploadUrl, token, total, index, chunkSize, data, chunkDigest(data), package);
}

bool UploadService::sendChunkData(const QUrl &uploadUrl, const QString &token, qint64 total, qint64 index,
                                  qint64 chunkSize, const QByteArray &data, const QByteArray &digest, QObject *package)
{
    if (chunkSize <= 0)
        chunkSize = defaultChunkSize;
    if (index < 1 || data.isEmpty())
        return false;
    const qint64 firstByte = (index - 1) * chunkSize;
    // Both ends are inclusive. Chunk 3 of 2500 bytes in chunks of 1000 runs from 2000 to min(2999,
    // 2499) = 2499, so data must hold 500 bytes and Content-Range reads "2000-2499/2500".
    const qint64 lastByte = std::min(firstByte + chunkSize - 1, total - 1);
    if (firstByte > lastByte || lastByte - firstByte + 1 != data.size())
        return false; // the range would not describe the bytes sent
    const ChunkTransport::Headers headers = {
        {"X-Upload-Token", encodedHeaderValue(token)},
        {"X-Upload-Chunk-Hash", digest},
        {"Content-Type", "application/octet-stream"},
        {"Content-Length", QByteArray::number(lastByte - firstByte + 1)},
        {"X-Upload-Chunk-Index", QByteArray::number(index)},
        {"Content-Range", QByteArray::number(firstByte) + '-' + QByteArray::number(lastByte) + '/'
                              + QByteArray::number(total)},
    };
    // The chunk's own client where it reaches the service: one connection
    // kept for the chunks, no request ever sent twice.
    const ChunkExchange *exchange =
        m_chunkTransport->put(uploadUrl, headers, data, transferTimeoutMs, [this, package](ChunkExchange *sent) {
            // The exchange belongs to the service from here on and carries the same two things as
            // a QNetworkReply on the other route, its package and its start time.
            // chunkExchangeProgress and chunkExchangeFinished rely on both.
            sent->setParent(this);
            sent->setOriginatingObject(package);
            sent->setProperty(TimeSentProperty, monotonicMs());
            connect(sent, &ChunkExchange::uploadProgress, this, &UploadService::chunkExchangeProgress);
            connect(sent, &ChunkExchange::finished, this, &UploadService::chunkExchangeFinished);
        });
    if (exchange)
        return true;
    // Behind an HTTP proxy: Qt's client, which speaks to it.
    QNetworkRequest request = newRequest(uploadUrl, package);
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    // When the connection closes before the reply, Qt sends the chunk once
    // more by itself; a service that took the first copy refuses the second
    // as already received, and the manager then asks it how far it got.
    QNetworkReply *reply = m_network->put(request, data);
    reply->setProperty(TimeSentProperty, monotonicMs());
    connect(reply, &QNetworkReply::uploadProgress, this, &UploadService::sendChunkProgressReceived);
    connect(reply, &QNetworkReply::finished, this, &UploadService::sendChunkReplyReceived);
    return true;
}

// Needs no signature: the token alone identifies the upload. The same address serves PUT for
// chunks, GET for the status and DELETE for removal.
void UploadService::getUploadStatus(const QUrl &uploadUrl, const QString &token, QObject *package)
{
    QNetworkRequest request = newRequest(uploadUrl, package);
    request.setRawHeader("X-Upload-Token", encodedHeaderValue(token));
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, &UploadService::uploadStatusReplyReceived);
}

void UploadService::removeUpload(const QUrl &uploadUrl, const QString &token, QObject *package)
{
    QNetworkRequest request = newRequest(uploadUrl, package);
    request.setRawHeader("X-Upload-Token", encodedHeaderValue(token));
    QNetworkReply *reply = m_network->deleteResource(request);
    connect(reply, &QNetworkReply::finished, this, &UploadService::removeUploadReplyReceived);
}

void UploadService::proxySettingsChanged()
{
    // cache() is null as long as no cache has been set on the manager.
    if (QAbstractNetworkCache *cache = m_network->cache())
        cache->clear();
    // Open connections still go through the old proxy.
    m_network->clearConnectionCache();
    m_chunkTransport->closeIdleConnections();
}

// The order of the tests matters: no answer at all, then the fixed table, then 501 to 599, then
// strictAddress, and only then success. A status of 500 passes the range test on purpose of its
// lower bound and, without strictAddress, is read as a refusal with the service's own code.
UploadService::Outcome UploadService::classifyReply(const UploadAnswer &reply, int successStatus, bool strictAddress)
{
    if (!reply.answered) {
        // No answer: a transport failure with the network layer's own number.
        const int code = reply.error == QNetworkReply::NoError ? int(QNetworkReply::UnknownNetworkError)
                                                               : int(reply.error);
        return {false, code, withoutControlCharacters(reply.errorString)};
    }
    const int status = reply.status;
    const QString statusMessage = QStringLiteral("Error transferring %1 - server replied: %2 %3")
                                      .arg(reply.url.toDisplayString())
                                      .arg(status)
                                      .arg(withoutControlCharacters(reply.reason));
    // The statuses that the network layer reports with errors of their own;
    // their replies count as "no answer from the service" (codes below 1000).
    // Fixed here because Qt's mapping changed between versions.
    struct StatusError
    {
        int status;
        QNetworkReply::NetworkError error;
    };
    static const StatusError statusErrors[] = {
        {401, QNetworkReply::AuthenticationRequiredError},
        {403, QNetworkReply::ContentAccessDenied},
        {404, QNetworkReply::ContentNotFoundError},
        {405, QNetworkReply::ContentOperationNotPermittedError},
        {407, QNetworkReply::ProxyAuthenticationRequiredError},
        {418, QNetworkReply::ProtocolInvalidOperationError},
    };
    for (const StatusError &entry : statusErrors)
        if (status == entry.status)
            return {false, int(entry.error), statusMessage};
    if (status > 500 && status <= 599)
        return {false, int(QNetworkReply::ProtocolUnknownError), statusMessage};
    // Comes before the comparison with successStatus, so a success status of 400 or more, such as
    // the 410 of a removal, can only be met without strictAddress.
    if (strictAddress && status >= 400)
        return {false, int(QNetworkReply::UnknownContentError), statusMessage};
    if (status == successStatus)
        return {true, 0, QString()};
    // A refusal of the service: its code and message.
    const qint64 code = decimalHeaderValue(reply, "X-Upload-Error-Code");
    bool malformed = false;
    // The flag is not read afterwards: a message with control characters comes back empty and is
    // replaced by the status text, just like a missing one.
    QString message = decodedHeaderValue(reply, "X-Upload-Error-Message", &malformed);
    if (message.isEmpty())
        message = statusMessage;
    // A refusal without a usable code gets malformedReplyCode. That covers a missing header (0),
    // text that is not a number (-1) and values too large for the int in Outcome.
    return {false, code <= 0 || code > 0x7fffffff ? malformedReplyCode : int(code), message};
}

// Has to be called from the slot itself, because sender() is only valid while the slot runs.
// deleteLater keeps the reply readable until control returns to the event loop.
QNetworkReply *UploadService::finishedReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (reply)
        reply->deleteLater(); // released once its handler has run
    return reply;
}

void UploadService::uploadUrlReplyReceived()
{
    QNetworkReply *reply = finishedReply();
    if (!reply)
        return;
    QObject *package = packageOf(reply);
    const UploadAnswer answer = UploadAnswer::fromReply(reply);
    const Outcome outcome = classifyReply(answer, 200, true);
    if (!outcome.success) {
        emit uploadUrlFailed(outcome.code, outcome.message, package);
        return;
    }
    bool malformed = false;
    const QUrl uploadUrl = decodedUrlValue(answer, "X-Upload-Url", &malformed);
    const QString uploadId = decodedHeaderValue(answer, "X-Upload-Id", &malformed);
    // Never let the service move an upload from https to http.
    const bool downgraded = m_uploadBaseUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && uploadUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    if (malformed || uploadUrl.isEmpty() || uploadId.isEmpty() || downgraded) {
        const QString message = downgraded ? tr("The upload service offered an address that is not secure.")
                                           : tr("The upload service sent no usable upload address.");
        writeToLog(message);
        emit uploadUrlFailed(malformedReplyCode, message, package);
        return;
    }
    emit uploadUrlReceived(uploadUrl, uploadId, package);
}

void UploadService::uploadTokenReplyReceived()
{
    QNetworkReply *reply = finishedReply();
    if (!reply)
        return;
    QObject *package = packageOf(reply);
    const UploadAnswer answer = UploadAnswer::fromReply(reply);
    const QUrl requestUrl = reply->request().url();
    // Shared by the token requests before and after processing; both expect 202.
    const Outcome outcome = classifyReply(answer, 202);
    if (!outcome.success) {
        emit uploadTokenFailed(requestUrl, outcome.code, outcome.message, package);
        return;
    }
    bool malformed = false;
    const QString token = decodedHeaderValue(answer, "X-Upload-Token", &malformed);
    const QString tessalineId = decodedHeaderValue(answer, "X-Upload-Tessaline-Id", &malformed);
    const QUrl shortUrl = decodedUrlValue(answer, "X-Upload-Tessaline-Short-Url", &malformed);
    const QUrl tessalineUrl = decodedUrlValue(answer, "X-Upload-Tessaline-Url", &malformed);
    const QUrl shareUrl = decodedUrlValue(answer, "X-Upload-Tessaline-Share-Url", &malformed);
    // One flag covers all five headers, so a single undecodable value fails the whole reply. A
    // header that is merely absent is passed on as an empty value.
    if (malformed) {
        emit uploadTokenFailed(requestUrl, malformedReplyCode, tr("The upload service sent a malformed reply."),
                               package);
        return;
    }
    emit uploadTokenReceived(requestUrl, token, tessalineId, shortUrl, tessalineUrl, shareUrl, package);
}

void UploadService::sendChunkProgressReceived(qint64 bytesSent, qint64)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    const qint64 elapsed = monotonicMs() - reply->property(TimeSentProperty).toLongLong();
    // Capped because the signal carries an int; the limit is reached after almost 25 days.
    emit sendChunkProgress(reply->request().url(), int(std::min<qint64>(elapsed, 0x7fffffff)), bytesSent,
                           packageOf(reply));
}

void UploadService::sendChunkReplyReceived()
{
    QNetworkReply *reply = finishedReply();
    if (!reply)
        return;
    const qint64 elapsed = monotonicMs() - reply->property(TimeSentProperty).toLongLong();
    chunkAnswered(UploadAnswer::fromReply(reply), elapsed, packageOf(reply));
}

void UploadService::chunkExchangeProgress(qint64 bytesSent, qint64)
{
    auto *exchange = qobject_cast<ChunkExchange *>(sender());
    if (!exchange)
        return;
    const qint64 elapsed = monotonicMs() - exchange->property(TimeSentProperty).toLongLong();
    emit sendChunkProgress(exchange->answer().url, int(std::min<qint64>(elapsed, 0x7fffffff)), bytesSent,
                           exchange->originatingObject());
}

void UploadService::chunkExchangeFinished()
{
    auto *exchange = qobject_cast<ChunkExchange *>(sender());
    if (!exchange)
        return;
    // Not deleted at once, since the exchange is still emitting its signal and its answer is read
    // below.
    exchange->deleteLater();
    const qint64 elapsed = monotonicMs() - exchange->property(TimeSentProperty).toLongLong();
    chunkAnswered(exchange->answer(), elapsed, exchange->originatingObject());
}

// Both routes end here. 206 means that the chunk was taken and more are expected, 201 that it
// completed the upload.
void UploadService::chunkAnswered(const UploadAnswer &answer, qint64 elapsedMs, QObject *package)
{
    const QUrl &requestUrl = answer.url;
    const int elapsed = int(std::clamp<qint64>(elapsedMs, 0, 0x7fffffff));
    const int status = answer.answered ? answer.status : 0;
    // Lets either status count as success: 201 is compared with itself and everything else with
    // 206. An answer of 200, for example, is therefore a failure.
    const Outcome outcome = classifyReply(answer, status == 201 ? 201 : 206);
    if (!outcome.success) {
        emit sendChunkFailed(requestUrl, outcome.code, outcome.message, package);
        return;
    }
    if (status == 206) {
        emit sendChunkSucceeded(requestUrl, elapsed, false, package);
        return;
    }
    bool malformed = false;
    const QUrl tessalineUrl = decodedUrlValue(answer, "X-Upload-Tessaline-Url", &malformed);
    const QUrl shareUrl = decodedUrlValue(answer, "X-Upload-Tessaline-Share-Url", &malformed);
    if (malformed) {
        emit sendChunkFailed(requestUrl, malformedReplyCode, tr("The upload service sent a malformed reply."),
                             package);
        return;
    }
    // The order is part of the contract with receivers: the last chunk is reported first, with
    // true for completed, and the end of the upload after it.
    emit sendChunkSucceeded(requestUrl, elapsed, true, package);
    emit uploadCompleted(requestUrl, tessalineUrl, shareUrl, package);
}

void UploadService::uploadStatusReplyReceived()
{
    QNetworkReply *reply = finishedReply();
    if (!reply)
        return;
    QObject *package = packageOf(reply);
    const UploadAnswer answer = UploadAnswer::fromReply(reply);
    const QUrl requestUrl = reply->request().url();
    const Outcome outcome = classifyReply(answer, 200);
    if (!outcome.success) {
        emit uploadStatusFailed(requestUrl, outcome.code, outcome.message, package);
        return;
    }
    // Absent headers read as 0, which describes an upload that has received nothing yet. Only a
    // value that is present but not a plain number in range gives -1.
    const qint64 lastByte = decimalHeaderValue(answer, "X-Upload-Last-Byte");
    const qint64 lastChunk = decimalHeaderValue(answer, "X-Upload-Last-Chunk");
    const qint64 chunkSize = decimalHeaderValue(answer, "X-Upload-Chunk-Size");
    if (lastByte < 0 || lastChunk < 0 || chunkSize < 0) {
        // Nothing of the service's idea of this upload can be trusted: start afresh.
        emit uploadStatusFailed(requestUrl, restartUploadCode,
                                tr("The upload service sent a malformed status; the upload starts again."),
                                package);
        return;
    }
    emit uploadStatusReceived(requestUrl, lastByte, lastChunk, chunkSize, package);
}

void UploadService::removeUploadReplyReceived()
{
    QNetworkReply *reply = finishedReply();
    if (!reply)
        return;
    QObject *package = packageOf(reply);
    const UploadAnswer answer = UploadAnswer::fromReply(reply);
    const QUrl requestUrl = reply->request().url();
    // 410 (Gone) is the answer to a successful removal. A 404 is caught earlier by the table in
    // classifyReply and reported as a failure.
    const Outcome outcome = classifyReply(answer, 410);
    if (!outcome.success) {
        emit removeUploadFailed(requestUrl, outcome.code, outcome.message, package);
        return;
    }
    emit removeUploadSucceeded(requestUrl, package);
}

// Logs each certificate error by itself, as the finished reply carries only a single error code.
// Leaving out ignoreSslErrors is what makes Qt abort the connection.
void UploadService::onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    // Never accepted: the request ends with the handshake error.
    for (const QSslError &error : errors)
        writeToLog(QStringLiteral("Upload: certificate refused for %1: %2")
                       .arg(reply->request().url().host(), error.errorString()));
}
