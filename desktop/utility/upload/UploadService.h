#pragma once

#include <QFileInfo>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QUrl>

#include "upload/UploadAnswer.h"

class ChunkTransport;
class QIODevice;
class QNetworkAccessManager;
class QNetworkRequest;

// The recorder's client of the upload API: each step of an upload is one HTTP
// request, each reply exactly one outcome signal. It keeps no per-upload
// state; the package travels with the request (its originating object) and
// comes back in every signal, so several requests may be in flight at once.
//
// Chunks go over a client of their own (ChunkTransport: one kept-alive
// connection, the body written from this thread, nothing ever sent twice)
// wherever no HTTP proxy is in the way; every other request, and chunks
// behind an HTTP proxy, over Qt's network client. While a chunk travels, the
// next one is read and digested.
//
// Replies are outside input: they are classified by their HTTP status with
// the table in classifyReply, redirects are never followed (the signed
// headers would go with them), certificate errors are never accepted, every
// request has a transfer time-out, and header values with line breaks are
// neither sent nor taken.
//
// GUI thread only.
class UploadService : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 defaultChunkSize = 262144;
    // Without any byte moving for this long a request fails with a time-out.
    static constexpr int transferTimeoutMs = 60000;
    // A code of our own for a reply that breaks the protocol (1000 and up:
    // the service answered).
    static constexpr int malformedReplyCode = 1001;
    static constexpr int restartUploadCode = 3001;

    explicit UploadService(QObject *parent = nullptr);

    void setUploadBaseUrl(const QUrl &url);
    QUrl uploadBaseUrl() const { return m_uploadBaseUrl; }

    void getUploadUrl(QObject *package);
    bool getUploadTokenBeforeProcessing(QUrl uploadUrl, const QString &uploadId, const QString &title,
                                        QString privacy, QObject *package);
    bool getUploadToken(const QUrl &uploadUrl, const QString &title, const QString &tessalineId,
                        const QFileInfo &packageFile, qint64 chunkSize, QObject *package);
    bool getUploadToken(const QUrl &uploadUrl, const QString &title, const QString &tessalineId, qint64 size,
                        qint64 chunks, qint64 chunkSize, QObject *package);
    bool sendChunk(const QUrl &uploadUrl, const QString &token, qint64 index, qint64 chunkSize, QIODevice *device,
                   QObject *package);
    bool sendChunk(const QUrl &uploadUrl, const QString &token, qint64 total, qint64 index, qint64 chunkSize,
                   const QByteArray &data, QObject *package);
    void getUploadStatus(const QUrl &uploadUrl, const QString &token, QObject *package);
    void removeUpload(const QUrl &uploadUrl, const QString &token, QObject *package);

    // The "X-Upload-Authorization" value for a request to url, or an empty
    // array when there is no valid login or signing fails.
    static QByteArray signedAuthorization(const QUrl &url);

signals:
    void uploadUrlReceived(const QUrl &uploadUrl, const QString &uploadId, QObject *package);
    void uploadUrlFailed(int code, const QString &message, QObject *package);
    void uploadTokenReceived(const QUrl &requestUrl, const QString &token, const QString &tessalineId,
                             const QUrl &shortUrl, const QUrl &tessalineUrl, const QUrl &shareUrl, QObject *package);
    void uploadTokenFailed(const QUrl &requestUrl, int code, const QString &message, QObject *package);
    void sendChunkProgress(const QUrl &requestUrl, int elapsedMs, qint64 bytesSent, QObject *package);
    void sendChunkSucceeded(const QUrl &requestUrl, int elapsedMs, bool complete, QObject *package);
    void sendChunkFailed(const QUrl &requestUrl, int code, const QString &message, QObject *package);
    void uploadCompleted(const QUrl &requestUrl, const QUrl &tessalineUrl, const QUrl &shareUrl, QObject *package);
    void uploadStatusReceived(const QUrl &requestUrl, qint64 lastByte, qint64 lastChunk, qint64 chunkSize,
                              QObject *package);
    void uploadStatusFailed(const QUrl &requestUrl, int code, const QString &message, QObject *package);
    void removeUploadSucceeded(const QUrl &requestUrl, QObject *package);
    void removeUploadFailed(const QUrl &requestUrl, int code, const QString &message, QObject *package);

public slots:
    void proxySettingsChanged();

private slots:
    void uploadUrlReplyReceived();
    void uploadTokenReplyReceived();
    void sendChunkProgressReceived(qint64 bytesSent, qint64 bytesTotal);
    void sendChunkReplyReceived();
    void chunkExchangeProgress(qint64 bytesSent, qint64 bytesTotal);
    void chunkExchangeFinished();
    void prepareNextChunk();
    void uploadStatusReplyReceived();
    void removeUploadReplyReceived();
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

public:
    // How a reply ended: success (the request's success status came), or a
    // failure with its code and message.
    struct Outcome
    {
        bool success = false;
        int code = 0;
        QString message;
    };
    // strictAddress: every status from 400 up counts as a network failure
    // (the address request).
    static Outcome classifyReply(const UploadAnswer &reply, int successStatus, bool strictAddress = false);

private:
    QNetworkRequest newRequest(const QUrl &url, QObject *package) const;
    // The reply whose end is being handled, released after the handler.
    QNetworkReply *finishedReply();
    bool sendChunkData(const QUrl &uploadUrl, const QString &token, qint64 total, qint64 index, qint64 chunkSize,
                       const QByteArray &data, const QByteArray &digest, QObject *package);
    void chunkAnswered(const UploadAnswer &answer, qint64 elapsedMs, QObject *package);
    static QByteArray chunkDigest(const QByteArray &data);

    // The chunk after the one sent last, read and digested ahead.
    struct PreparedChunk
    {
        QPointer<QIODevice> device;
        qint64 index = 0;
        qint64 chunkSize = 0;
        qint64 total = 0;
        QByteArray data;
        QByteArray digest;
    };

    QUrl m_uploadBaseUrl;
    QNetworkAccessManager *m_network;
    ChunkTransport *m_chunkTransport;
    PreparedChunk m_prepared;
};
