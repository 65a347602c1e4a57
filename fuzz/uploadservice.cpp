// The bytes of one connection to the upload service stand-in (requests one
// after the other), as its request reader and routes take them. A signature
// in the input ("X-Upload-Authorization", "X-Login-Authorization") is
// replaced by a fresh one of the signed-in account for that request's path,
// as a client that signs what it sends would make it: a signature holds its
// time, so a stored one is stale and the routes behind the check would never
// be reached.
#include "FuzzSupport.h"
#include "FuzzWeb.h"

#include "UploadServer.h"
#include "upload/UploadService.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

namespace {

QByteArray resigned(const QByteArray &input, const QUrl &base)
{
    static const QRegularExpression requestLine(QStringLiteral("^[A-Za-z]+ (\\S+)"));
    QList<QByteArray> lines = input.split('\n');
    QByteArray target;
    for (QByteArray &line : lines) {
        const QRegularExpressionMatch match = requestLine.match(QString::fromLatin1(line));
        if (match.hasMatch())
            target = match.captured(1).toLatin1();
        const QByteArray lower = line.toLower();
        if (lower.startsWith("x-upload-authorization:") || lower.startsWith("x-login-authorization:")) {
            const QByteArray name = line.left(line.indexOf(':') + 1);
            line = name + ' ' + UploadService::signedAuthorization(QUrl::fromEncoded(base.toEncoded() + target))
                + (line.endsWith('\r') ? "\r" : "");
        }
    }
    return lines.join('\n');
}

struct Service
{
    QTemporaryDir storage;
    std::unique_ptr<UploadServer> server;
    int inputs = 0;

    UploadServer &fresh()
    {
        // Uploads begun by earlier inputs are forgotten now and then, so that
        // the service's memory and files stay small.
        if (!server || ++inputs % 500 == 0) {
            server.reset();
            QDir(storage.path()).removeRecursively();
            UploadServer::Options options;
            options.consumerKey = FuzzWeb::consumerKey();
            options.consumerSecret = FuzzWeb::consumerSecret();
            options.storageFolder = storage.path();
            options.accounts = {QStringLiteral("fuzz")};
            server = std::make_unique<UploadServer>(options);
            server->listen(QStringLiteral("127.0.0.1"), 0);
        }
        return *server;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    FuzzWeb::signIn();
    static Service *service = new Service; // lives until the process ends
    UploadServer &server = service->fresh();
    const QUrl base(server.baseUrl());

    QTcpSocket client;
    client.connectToHost(base.host(), quint16(base.port()));
    FuzzWeb::processUntil([&client] { return client.state() != QAbstractSocket::ConnectingState
                                                 && client.state() != QAbstractSocket::HostLookupState; });
    if (client.state() != QAbstractSocket::ConnectedState)
        return 0;
    client.write(resigned(FuzzSupport::bytes(data, size), base));
    // Once everything is written the connection closes; the service takes
    // the bytes and the end of the connection in its next turns.
    client.disconnectFromHost();
    FuzzWeb::processUntil([&client] { return client.state() == QAbstractSocket::UnconnectedState; });
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    return 0;
}
