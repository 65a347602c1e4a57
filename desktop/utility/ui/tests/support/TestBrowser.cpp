/*
 * Builds a throw-away profile for Chromium or Firefox and runs the browser headless on one address
 * with it. The constructor prepares the profile once, with a certificate database that trusts the
 * given authority and preferences that let the public sites reach the local network, and keeps the
 * outcome for isReady() and error(). Each open() first ends a browser still running, then passes
 * on the host names, to Chromium as arguments and to Firefox through a rewritten user.js. Profile,
 * certificate database and log share one temporary home folder.
 */
#include "TestBrowser.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Keeps Firefox from reaching for the network or asking anything.
const char firefoxPreferences[] = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.page", 0);
user_pref("browser.newtabpage.enabled", false);
user_pref("app.update.enabled", false);
user_pref("app.update.auto", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.dns.disablePrefetch", true);
user_pref("extensions.update.enabled", false);
user_pref("media.gmp-manager.updateEnabled", false);
user_pref("browser.region.network.url", "");
user_pref("services.settings.server", "");
)";

// A new certificate database in a folder, trusting one authority for servers.
bool trustAuthority(const QString &folder, const QString &caCertificate, QString &failure)
{
    // certutil does not make the folder itself, so it has to exist before -N creates the database
    // in it.
    QDir().mkpath(folder);
    const QString database = QStringLiteral("sql:") + folder;
    const int created = TestSupport::runProgram(QStringLiteral("certutil"),
                                                {"-d", database, "-N", "--empty-password"});
    // "C,," fills only the first of the three trust fields, the one for TLS: the authority may
    // vouch for servers, but not for mail or code signing.
    const int added = TestSupport::runProgram(QStringLiteral("certutil"),
                                              {"-d", database, "-A", "-t", "C,,", "-n", "vidorra-test-ca", "-i", caCertificate});
    // The authority is added even when the creation failed; one message covers both steps.
    if (created != 0 || added != 0) {
        failure = QStringLiteral("certutil could not make a certificate database in %1").arg(folder);
        return false;
    }
    return true;
}

} // namespace

// A failure shows only in isReady() and error(). The caller has to ask before open(), which does
// not look at them.
TestBrowser::TestBrowser(Kind kind, const QString &caCertificate, const QStringList &publicSites)
    : kind(kind), publicSites(publicSites)
{
    ready = makeProfile(caCertificate);
}

TestBrowser::~TestBrowser()
{
    // Must come before the members are destroyed: home removes its folder, which a running browser
    // still uses.
    close();
}

QString TestBrowser::name(Kind kind)
{
    return kind == Chromium ? QStringLiteral("chromium") : QStringLiteral("firefox");
}

QString TestBrowser::program(Kind kind)
{
    // The Firefox program is firefox-esr while name() says firefox, so the two strings cannot
    // stand in for each other. The result is empty when the program is not on the search path,
    // which makeProfile() tests.
    return QStandardPaths::findExecutable(kind == Chromium ? QStringLiteral("chromium") : QStringLiteral("firefox-esr"));
}

// Stops at the first step that fails and leaves its reason in failure, so true means that every
// file of the profile was written.
bool TestBrowser::makeProfile(const QString &caCertificate)
{
    if (!home.isValid()) {
        failure = QStringLiteral("no temporary folder");
        return false;
    }
    if (program(kind).isEmpty()) {
        failure = name(kind) + QStringLiteral(" is not installed");
        return false;
    }
    profile = home.filePath(QStringLiteral("profile"));
    if (kind == Chromium) {
        // Chromium on Linux reads the user's certificate database from the home folder.
        if (!trustAuthority(home.filePath(QStringLiteral(".pki/nssdb")), caCertificate, failure))
            return false;
        // The user's "Allow" of each site's request to reach the local network.
        QJsonObject exceptions;
        for (const QString &site : std::as_const(publicSites))
            exceptions.insert(site + QStringLiteral(",*"), QJsonObject{{QStringLiteral("setting"), 1}});
        const QJsonObject preferences{
            {QStringLiteral("profile"),
             QJsonObject{{QStringLiteral("content_settings"),
                          QJsonObject{{QStringLiteral("exceptions"),
                                       QJsonObject{{QStringLiteral("local_network_access"), exceptions}}}}}}}};
        // Chromium keeps its first profile in the folder Default below the one given as
        // --user-data-dir, so the preferences have to lie there before the first start.
        QDir().mkpath(profile + QStringLiteral("/Default"));
        if (!TestSupport::writeFile(profile + QStringLiteral("/Default/Preferences"), QJsonDocument(preferences).toJson())) {
            failure = QStringLiteral("could not write the Chromium preferences");
            return false;
        }
        return true;
    }
    // Firefox looks for its certificate database in the profile itself, not in the home folder.
    // This call also creates the profile folder that user.js goes into.
    if (!trustAuthority(profile, caCertificate, failure))
        return false;
    // No host names are known yet; open() writes the file again with those of its hostMap.
    if (!TestSupport::writeFile(profile + QStringLiteral("/user.js"), firefoxUserPreferences({}))) {
        failure = QStringLiteral("could not write the Firefox preferences");
        return false;
    }
    return true;
}

QByteArray TestBrowser::firefoxUserPreferences(const QStringList &localNames) const
{
    QByteArray preferences = firefoxPreferences;
    // Names listed here resolve to this machine, as a rebound name would.
    if (!localNames.isEmpty())
        preferences += "user_pref(\"network.dns.localDomains\", \"" + localNames.join(QLatin1Char(',')).toUtf8() + "\");\n";
    // The public sites, and the local network opened to them (as a user's
    // "Allow" or an administrator's exemption of this machine does).
    QStringList spaces;
    for (const QString &site : publicSites)
        spaces << QUrl(site).authority();
    if (!spaces.isEmpty()) {
        preferences += "user_pref(\"network.lna.address_space.public.override\", \"" + spaces.join(QLatin1Char(',')).toUtf8()
            + "\");\n";
        preferences += "user_pref(\"network.lna.skip-domains\", \"127.0.0.1\");\n";
    }
    return preferences;
}

// True says only that the process started within 20 seconds. The page may still be loading, so a
// test has to wait for a sign of the page itself.
bool TestBrowser::open(const QString &address, const QStringList &hostMap)
{
    // A QProcess cannot start a second program while its first one runs, and the profile serves
    // one browser at a time.
    close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Leads Chromium to the .pki/nssdb folder that makeProfile() filled; with the user's own home
    // it would not know the test's authority.
    environment.insert(QStringLiteral("HOME"), home.path());
    // These two would pass from the test's process to the browser and act there as well, for
    // instance by loading a preloaded library into it.
    environment.remove(QStringLiteral("ASAN_OPTIONS"));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(home.filePath(QStringLiteral("browser.log")));
    process.setStandardErrorFile(home.filePath(QStringLiteral("browser.log")), QIODevice::Append);

    QStringList arguments;
    if (kind == Chromium) {
        // Root (as in CI) has no sandbox; the rest keeps the browser off the network.
        arguments = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-default-apps", "--user-data-dir=" + profile};
        QStringList rules;
        for (const QString &entry : hostMap)
            rules << QStringLiteral("MAP ") + entry.section(QLatin1Char('='), 0, 0) + QLatin1Char(' ')
                         + entry.section(QLatin1Char('='), 1);
        if (!rules.isEmpty())
            arguments << QStringLiteral("--host-resolver-rules=") + rules.join(QStringLiteral(", "));
        QStringList spaces;
        for (const QString &site : std::as_const(publicSites))
            spaces << QUrl(site).authority() + QStringLiteral("=public");
        if (!spaces.isEmpty())
            arguments << QStringLiteral("--ip-address-space-overrides=") + spaces.join(QLatin1Char(','));
    } else {
        // Only the names are used here: Firefox resolves its local domains to loopback, whatever
        // address the entry gives.
        QStringList names;
        for (const QString &entry : hostMap)
            names << entry.section(QLatin1Char('='), 0, 0);
        // Firefox reads user.js when it starts, so the names must be in the file before the
        // process runs.
        TestSupport::writeFile(profile + QStringLiteral("/user.js"), firefoxUserPreferences(names));
        arguments = {"--headless", "--no-remote", "--profile", profile};
    }
    arguments << address;
    process.start(program(kind), arguments);
    return process.waitForStarted(20000);
}

// Does nothing when no browser runs, so open() and the destructor may call it in any state.
// Otherwise it blocks for up to 15 seconds: ten for an orderly end, then five after the kill.
void TestBrowser::close()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
