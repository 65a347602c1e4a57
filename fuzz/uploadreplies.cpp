// What the upload service answers, as the recorder reads it: the first byte
// picks the request (upload address, upload token, chunk, status, removal),
// the rest is the whole reply as it comes over the connection (status line,
// headers, body) from a service on 127.0.0.1.
#include "FuzzSupport.h"
#include "FuzzWeb.h"

#include "upload/UploadService.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzSupport::ensureApplication();
    static FuzzWeb::Replier *replier = [] {
        FuzzWeb::signIn(); // the token request is signed
        return new FuzzWeb::Replier;
    }();
    static UploadService *service = new UploadService;
    replier->setReply(FuzzSupport::bytes(data + 1, size - 1));
    service->setUploadBaseUrl(replier->baseUrl());
    const QUrl uploadUrl = replier->baseUrl().resolved(QUrl(QStringLiteral("/upload/42")));

    // Every outcome signal ends the wait; the connections go with the package.
    QObject package;
    bool answered = false;
    const auto answer = [&answered] { answered = true; };
    QObject::connect(service, &UploadService::uploadUrlReceived, &package, answer);
    QObject::connect(service, &UploadService::uploadUrlFailed, &package, answer);
    QObject::connect(service, &UploadService::uploadTokenReceived, &package, answer);
    QObject::connect(service, &UploadService::uploadTokenFailed, &package, answer);
    QObject::connect(service, &UploadService::sendChunkSucceeded, &package, answer);
    QObject::connect(service, &UploadService::sendChunkFailed, &package, answer);
    QObject::connect(service, &UploadService::uploadStatusReceived, &package, answer);
    QObject::connect(service, &UploadService::uploadStatusFailed, &package, answer);
    QObject::connect(service, &UploadService::removeUploadSucceeded, &package, answer);
    QObject::connect(service, &UploadService::removeUploadFailed, &package, answer);

    bool sent = true;
    switch (data[0] % 5) {
    case 0:
        service->getUploadUrl(&package);
        break;
    case 1:
        sent = service->getUploadToken(uploadUrl, QStringLiteral("A lesson"), QString(), 1000, 1, 1000, &package);
        break;
    case 2:
        sent = service->sendChunk(uploadUrl, QStringLiteral("token-42"), 1000, 1, 1000, QByteArray(1000, 'z'),
                                  &package);
        break;
    case 3:
        service->getUploadStatus(uploadUrl, QStringLiteral("token-42"), &package);
        break;
    default:
        service->removeUpload(uploadUrl, QStringLiteral("token-42"), &package);
        break;
    }
    if (sent)
        FuzzWeb::processUntil([&answered] { return answered; });
    return 0;
}
