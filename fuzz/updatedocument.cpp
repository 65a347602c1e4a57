// The update document as the recorder reads it when it looks for updates,
// in the reply of a web site on 127.0.0.1. The first byte says how the rest
// comes: 0 the whole reply as it stands (status line, headers, body), 1 the
// document as a body of the length its header gives, 2 the document in a
// chunked transfer, in chunks of the size the first byte gives.
#include "FuzzSupport.h"
#include "FuzzWeb.h"

#include "core/ApplicationSettings.h"
#include "upload/UpdateChecker.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir home;
    static const bool environment = [] {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home.filePath(QStringLiteral("machine"))));
        return true;
    }();
    (void)environment;
    FuzzSupport::ensureApplication();
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vidorra"));
    static FuzzWeb::Replier *replier = new FuzzWeb::Replier;
    if (size == 0)
        return 0;
    const QByteArray rest = FuzzSupport::bytes(data + 1, size - 1);
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
    switch (data[0] % 3) {
    case 0:
        replier->setReply(rest);
        break;
    case 1:
        replier->setReply(head + "Content-Length: " + QByteArray::number(rest.size())
                          + "\r\nConnection: close\r\n\r\n" + rest);
        break;
    default: {
        QByteArray reply = head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        const qsizetype chunk = data[0] / 3 + 1;
        for (qsizetype at = 0; at < rest.size(); at += chunk) {
            const QByteArray part = rest.mid(at, chunk);
            reply += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        }
        replier->setReply(reply + "0\r\n\r\n");
        break;
    }
    }

    // What an earlier document left (a known update, the day's check) would
    // keep the next one from being read.
    ApplicationSettings().remove(QStringLiteral("Update"));
    bool finished = false;
    auto checker = std::make_unique<UpdateChecker>();
    checker->setUpdateUrl(replier->baseUrl().resolved(QUrl(QStringLiteral("/Utility/Update"))));
    checker->setUrlOpener([](const QUrl &url) { return url.isValid(); });
    QObject::connect(checker.get(), &UpdateChecker::checkFinished, [&finished] { finished = true; });
    checker->checkForUpdate(false);
    FuzzWeb::processUntil([&finished] { return finished; });
    (void)checker->isUpdateKnown();
    (void)checker->installerAddress();
    (void)checker->message();
    return 0;
}
