// What the upload service answers, as the recorder reads it: the first byte
// picks the request (upload address, upload token, chunk, status, removal),
// the rest is one or more whole replies as they come over the connection
// (status line, headers, body) from a service on 127.0.0.1, which keeps the
// connection alive between them. The request is made once for each reply,
// one after another (chunk after chunk, say), so that a client that keeps
// its connection reads the next reply where the last one ended.
#include "FuzzSupport.h"
#include "FuzzWeb.h"

#include "upload/UploadService.h"

#include <QFileInfo>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzSupport::ensureApplication();
    static FuzzWeb::Replier *replier = [] {
        FuzzWeb::signIn(); // the token request is signed
        return new FuzzWeb::Replier;
    }();
    // A client of its own for each input, gone with it: its network thread
    // then never outlives the input (nor the process's end), and nothing of
    // one input's connections carries over to the next.
    const auto service = std::make_unique<UploadService>();
    QList<QByteArray> replies = FuzzSupport::parts(FuzzSupport::bytes(data + 1, size - 1));
    if (replies.size() > 8)
        replies.resize(8);
    replier->setReplies(replies);
    service->setUploadBaseUrl(replier->baseUrl());
    const QUrl uploadUrl = replier->baseUrl().resolved(QUrl(QStringLiteral("/upload/42")));

    // Every outcome signal ends the wait; the connections go with the package.
    // A reply the client waits on for more ends when the service closes the
    // idle connection (FuzzWeb::Replier::idleCloseMs); the wait's bound is
    // only a safety net.
    QObject package;
    bool answered = false;
    const auto answer = [&answered] { answered = true; };
    QObject::connect(service.get(), &UploadService::uploadUrlReceived, &package, answer);
    QObject::connect(service.get(), &UploadService::uploadUrlFailed, &package, answer);
    QObject::connect(service.get(), &UploadService::uploadTokenReceived, &package, answer);
    QObject::connect(service.get(), &UploadService::uploadTokenFailed, &package, answer);
    QObject::connect(service.get(), &UploadService::sendChunkSucceeded, &package, answer);
    QObject::connect(service.get(), &UploadService::sendChunkFailed, &package, answer);
    QObject::connect(service.get(), &UploadService::uploadStatusReceived, &package, answer);
    QObject::connect(service.get(), &UploadService::uploadStatusFailed, &package, answer);
    QObject::connect(service.get(), &UploadService::removeUploadSucceeded, &package, answer);
    QObject::connect(service.get(), &UploadService::removeUploadFailed, &package, answer);

    for (qsizetype round = 0; round < replies.size(); ++round) {
        const qint64 fileSize = 1000 * replies.size();
        bool sent = true;
        answered = false;
        switch (data[0] % 5) {
        case 0:
            service->getUploadUrl(&package);
            break;
        case 1:
            sent = service->getUploadToken(uploadUrl, QStringLiteral("A lesson"), QString(), fileSize, replies.size(),
                                           1000, &package);
            break;
        case 2:
            sent = service->sendChunk(uploadUrl, QStringLiteral("token-42"), fileSize, round + 1, 1000,
                                      QByteArray(1000, 'z'), &package);
            break;
        case 3:
            service->getUploadStatus(uploadUrl, QStringLiteral("token-42"), &package);
            break;
        default:
            service->removeUpload(uploadUrl, QStringLiteral("token-42"), &package);
            break;
        }
        if (!sent)
            break;
        FuzzWeb::processUntil([&answered] { return answered; }, 1000);
    }
    return 0;
}
