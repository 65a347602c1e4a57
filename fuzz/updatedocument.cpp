// The update document as the recorder reads it when it looks for updates:
// the body of the reply of a web site on 127.0.0.1.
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
    const QByteArray document = FuzzSupport::bytes(data, size);
    replier->setReply("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                      + QByteArray::number(document.size()) + "\r\nConnection: close\r\n\r\n" + document);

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
