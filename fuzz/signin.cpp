// What the web site's sign-in hand-off page answers, as the recorder reads
// it: the whole reply as it comes over the connection (status line, headers
// with the one-time token, body) from a web site on 127.0.0.1. The page the
// recorder then opens goes to a stand-in of the browser.
#include "FuzzSupport.h"
#include "FuzzWeb.h"

#include "upload/WebSignInService.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

// Takes the addresses the recorder hands to the browser.
class Browser : public QObject
{
    Q_OBJECT

public:
    bool opened = false;

public slots:
    void open(const QUrl &url)
    {
        (void)url.toString();
        opened = true;
    }
};

struct Site
{
    QTemporaryDir home;
    FuzzWeb::Replier *replier = nullptr;
    Browser browser;
    std::unique_ptr<WebSignInService> service;
    int inputs = 0;

    Site()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        FuzzSupport::ensureApplication();
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("Vidorra"));
        FuzzWeb::signIn();
        replier = new FuzzWeb::Replier;
        // The web site and so the hand-off page are the replier's.
        QSettings().setValue(QStringLiteral("1.0/Web/Base"), replier->baseUrl().toString());
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    }

    // A fresh service now and then: what the network layer keeps of finished
    // requests would otherwise pile up over a long run.
    WebSignInService &current()
    {
        if (!service || ++inputs % 1000 == 0)
            service = std::make_unique<WebSignInService>();
        return *service;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Site *site = new Site; // lives until the process ends
    site->replier->setReply(FuzzSupport::bytes(data, size));
    site->browser.opened = false;
    if (site->current().openUrl(site->replier->baseUrl().resolved(QUrl(QStringLiteral("/my-vidorras?tab=1")))))
        FuzzWeb::processUntil([] { return site->browser.opened; });
    return 0;
}

#include "signin.moc"
