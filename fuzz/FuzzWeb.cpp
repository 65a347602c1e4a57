/*
 * Keeps the process's web requests on this machine and answers them with prepared replies. An
 * application-wide proxy factory diverts requests to a local port, with or without an exception
 * for 127.0.0.1. Replier listens on that address and gives out its answers in order, whatever is
 * asked. Signing in happens once per process, with generated keys that the last two functions
 * return. Replies and login both need a running event loop.
 */
#include "FuzzWeb.h"
#include "FuzzSupport.h"

#include <qvwebservices/WebServicesManager.h>
#include <qvwebservicesui/WebServicesUIManager.h>

#include <QFile>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace FuzzWeb {

namespace {

// Sends every request to the discard port, where nothing listens, or lets
// those to 127.0.0.1 go directly.
class ClosedPort : public QNetworkProxyFactory
{
public:
    explicit ClosedPort(bool loopbackDirect) : loopbackDirect(loopbackDirect) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        // Compares the host as the request spells it, so "localhost" still goes to the proxy.
        if (loopbackDirect && query.peerHostName() == QLatin1String("127.0.0.1"))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9)};
    }

private:
    const bool loopbackDirect;
};

} // namespace

void keepToLoopback()
{
    // The static's initialiser runs on the first call only. keepOffline() has its own flag but
    // sets the same application-wide factory, so whichever of the two is first called later stays
    // in force, and repeating the other does not bring it back.
    static const bool installed = [] {
        QNetworkProxyFactory::setApplicationProxyFactory(new ClosedPort(true));
        return true;
    }();
    (void)installed;
}

void keepOffline()
{
    static const bool installed = [] {
        QNetworkProxyFactory::setApplicationProxyFactory(new ClosedPort(false));
        return true;
    }();
    (void)installed;
}

Replier::Replier() : server(new QTcpServer(this))
{
    keepToLoopback();
    // Port 0 lets the system choose a free port, which baseUrl() reads back.
    server->listen(QHostAddress::LocalHost, 0);
    connect(server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            // A child of the socket, so it goes with it. It is not started here: serve() starts it
            // after an answer that leaves the connection open.
            auto *idle = new QTimer(socket);
            idle->setObjectName(QStringLiteral("idle"));
            idle->setSingleShot(true);
            idle->setInterval(idleCloseMs);
            connect(idle, &QTimer::timeout, socket, &QTcpSocket::disconnectFromHost);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl Replier::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort()));
}

// Runs each time bytes arrive and answers as many whole requests as the buffer holds; an
// unfinished one is kept in the socket's property for the next call.
void Replier::serve(QTcpSocket *socket)
{
    auto *idle = socket->findChild<QTimer *>(QStringLiteral("idle"), Qt::FindDirectChildrenOnly);
    idle->stop();
    // What came so far stays with the socket until a request is whole.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype headerEnd = request.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        qint64 bodyBytes = 0;
        for (const QByteArray &line : request.left(headerEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                bodyBytes = line.mid(15).trimmed().toLongLong();
        }
        // Four bytes for the blank line plus the body: with headerEnd 100 and a content length of
        // 20, the request is whole at 124 bytes. Without that header the body counts as empty.
        if (request.size() < headerEnd + 4 + bodyBytes)
            break;
        // The last few are enough for whoever looks at them.
        if (received.size() == 16)
            received.removeFirst();
        received.append(request.left(headerEnd + 4 + bodyBytes));
        request.remove(0, headerEnd + 4 + bodyBytes);
        // Once the answers run out the last one is repeated: with three answers, the fifth request
        // gets index 2. The list must not be empty, or the index would be -1.
        const qsizetype index = std::min(answered, answers.size() - 1);
        ++answered;
        socket->write(answers[index]);
        if (!keepAlive || answered >= answers.size()) {
            // Bytes already written are still sent before the connection closes. Further requests
            // in the buffer are dropped unanswered.
            socket->disconnectFromHost();
            request.clear();
            break;
        }
        idle->start();
    }
    // The socket still exists even if it has just disconnected, because deleteLater() waits for
    // the event loop.
    socket->setProperty("request", request);
}

namespace {

std::u16string installationKey, installationSecret;

} // namespace

bool signIn()
{
    // The first attempt's result is kept for the whole process, a failure included.
    static const bool signedIn = [] {
        using namespace Quorvane;
        static QTemporaryDir folder;
        const QString config = folder.filePath(QStringLiteral("QvWebServices.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("[Consumer]\nkey=" + QByteArray::fromStdString(WebServices::generateConsumerText())
                   + "\nsecret=" + QByteArray::fromStdString(WebServices::generateConsumerText())
                   + "\n[Accounts]\nfuzz=" + QByteArray::fromStdString(WebServices::hashAccountPassword("fuzz"))
                   + "\n");
        // Closing writes out buffered bytes, so the file is complete before its path is made
        // known.
        file.close();
        setenv("QVWEBSERVICES_CONFIG", QFile::encodeName(config).constData(), 1);
        setenv("QVWEBSERVICES_LOGIN", "fuzz:fuzz", 1);
        WebServices::readInstallationConsumer(installationKey, installationSecret);
        WebServices::WebServicesConfiguration configuration;
        configuration.SetConsumerKey(installationKey.c_str());
        configuration.SetConsumerSecret(installationSecret.c_str());
        configuration.SetProductLineCode(u"VIDORRA");
        WebServices::WebServicesManager::GetInstance()->SetConfiguration(configuration);
        WebServicesUI::WebServicesUIManager::Initialize();
        auto *ui = WebServicesUI::WebServicesUIManager::GetInstance();
        ui->Login();
        // The login finishes in the event loop, so this waits for it; IsLoggedIn() then decides
        // the result.
        processUntil([ui] { return !ui->IsLoginInProgress(); }, 30000);
        return ui->IsLoggedIn();
    }();
    return signedIn;
}

QByteArray consumerKey()
{
    // Makes sure the key has been read if it can be. The result is not checked, so the key is
    // empty when the configuration file could not be opened.
    signIn();
    return QString::fromStdU16String(installationKey).toLatin1();
}

QByteArray consumerSecret()
{
    signIn();
    return QString::fromStdU16String(installationSecret).toLatin1();
}

} // namespace FuzzWeb
