/*
 * Runs the upload service as a child process and prepares what both sides need: a shared
 * configuration file, a signed-in account and, for HTTPS, certificates. The constructor writes the
 * file and signs in, start() launches the program and learns its address from the first output
 * line, and events() and completedFile() read the lines that follow. Output collects in m_output,
 * which start() clears, so events belong to the latest run. Certificates are made once per process
 * and shared by all instances.
 */
#include "StandInUploadService.h"

#include <qvwebservices/WebServicesManager.h>
#include <qvwebservicesui/WebServicesUIManager.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdlib>

namespace {

// Runs one openssl command to its end and blocks for up to 60 seconds. A program that cannot be
// started, a crash and a nonzero exit code all count as failure.
bool runOpenssl(const QStringList &arguments)
{
    QProcess process;
    // Puts error output into the same stream, so readAll() in the warning includes openssl's
    // messages.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))), process.readAll().constData());
        return false;
    }
    return true;
}

QString certificateFolder()
{
    // Under the home folder that the test program removes as it ends: the
    // program ends without running the destructors of statics.
    static QTemporaryDir folder(QDir::homePath() + QStringLiteral("/certificates-XXXXXX"));
    static const bool made = [] {
        return folder.isValid();
    }();
    // An empty path tells that the folder could not be made.
    return made ? folder.path() : QString();
}

} // namespace

QString StandInUploadService::program()
{
    // The path is a macro set when the test is built.
    return QStringLiteral(UPLOADSERVICE_PROGRAM);
}

// Fills folder with two CAs, ca and foreign-ca, a server certificate from each (ca-server,
// foreign-ca-server), and other-name-server, signed by ca. start() picks among them by these file
// names. The first failing step ends it with false.
bool StandInUploadService::makeCertificates(const QString &folder)
{
    const auto path = [&folder](const char *name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    QFile extensions(path("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    // TLS clients compare the host they connect to with these names, and an address needs an IP
    // entry, not a DNS one.
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // Closing flushes the text to disk before openssl reads the file in its own process.
    extensions.close();
    // -nodes leaves the keys unencrypted; otherwise openssl would ask for a passphrase.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Both rounds issue equally valid certificates for 127.0.0.1. The issuer is the difference, so
    // a client that knows just ca.pem accepts ca-server and refuses foreign-ca-server.
    for (const char *ca : {"ca", "foreign-ca"}) {
        const QString name = QLatin1String(ca);
        // With -x509, req writes a self-signed certificate instead of a request, which makes it
        // the CA.
        if (!runOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                        + QStringList{QStringLiteral("-keyout"), folder + QLatin1Char('/') + name + QStringLiteral(".key"),
                                      QStringLiteral("-out"), folder + QLatin1Char('/') + name + QStringLiteral(".pem"),
                                      QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                      QStringLiteral("/CN=Vidorra test ") + name}))
            return false;
        const QString server = folder + QLatin1Char('/') + name + QStringLiteral("-server");
        if (!runOpenssl(QStringList{QStringLiteral("req")} + ecKey
                        + QStringList{QStringLiteral("-keyout"), server + QStringLiteral(".key"), QStringLiteral("-out"),
                                      server + QStringLiteral(".csr"), QStringLiteral("-subj"),
                                      QStringLiteral("/CN=127.0.0.1")}))
            return false;
        // The host names come from -extfile at signing time, since the request made above carries
        // none.
        if (!runOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         server + QStringLiteral(".csr"), QStringLiteral("-CA"),
                         folder + QLatin1Char('/') + name + QStringLiteral(".pem"), QStringLiteral("-CAkey"),
                         folder + QLatin1Char('/') + name + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                         QStringLiteral("-out"), server + QStringLiteral(".pem"), QStringLiteral("-days"),
                         QStringLiteral("2"), QStringLiteral("-extfile"), path("server.ext")}))
            return false;
    }
    // A certificate of the test CA for another host: only the name is wrong.
    QFile otherExtensions(path("other-name.ext"));
    if (!otherExtensions.open(QIODevice::WriteOnly))
        return false;
    otherExtensions.write("subjectAltName=DNS:other-host.example\n");
    otherExtensions.close();
    const QString otherName = folder + QStringLiteral("/other-name-server");
    // The && skips the signing when the request could not be made.
    return runOpenssl(QStringList{QStringLiteral("req")} + ecKey
                      + QStringList{QStringLiteral("-keyout"), otherName + QStringLiteral(".key"), QStringLiteral("-out"),
                                    otherName + QStringLiteral(".csr"), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=other-host.example")})
        && runOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                       otherName + QStringLiteral(".csr"), QStringLiteral("-CA"), path("ca.pem"), QStringLiteral("-CAkey"),
                       path("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                       otherName + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-extfile"), path("other-name.ext")});
}

bool StandInUploadService::certificatesMade()
{
    // Made at the first call and remembered, failure included, so a later call does not try again.
    static const bool made = makeCertificates(certificateFolder());
    return made;
}

QList<QSslCertificate> StandInUploadService::testCa()
{
    if (!certificatesMade())
        return {};
    return QSslCertificate::fromPath(certificateFolder() + QStringLiteral("/ca.pem"));
}

// The order matters: the file is complete and the environment variable set before the library
// reads the installation, and the configuration is in place before the sign-in starts.
StandInUploadService::StandInUploadService()
{
    // Each instance has its own random pair, so signatures made for one do not fit another's
    // configuration.
    const QString key = QString::fromStdString(Quorvane::WebServices::generateConsumerText());
    const QString secret = QString::fromStdString(Quorvane::WebServices::generateConsumerText());
    QFile config(configPath());
    // The account line holds a hash of the password, while the sign-in below supplies the password
    // itself.
    if (config.open(QIODevice::WriteOnly))
        config.write("[Consumer]\nkey=" + key.toLatin1() + "\nsecret=" + secret.toLatin1() + "\n[Accounts]\ntester="
                     + QByteArray::fromStdString(Quorvane::WebServices::hashAccountPassword("test password")) + "\n");
    config.close();
    // Applies to the whole process, and child processes started later inherit it.
    setenv("QVWEBSERVICES_CONFIG", configPath().toLocal8Bit().constData(), 1);

    using namespace Quorvane;
    std::u16string installedKey, installedSecret;
    WebServices::readInstallationConsumer(installedKey, installedSecret);
    WebServices::WebServicesConfiguration configuration;
    configuration.SetServer(WebServices::ProductionServer);
    configuration.SetConsumerKey(installedKey.c_str());
    configuration.SetConsumerSecret(installedSecret.c_str());
    configuration.SetProductLineCode(u"VIDORRA");
    configuration.SetOrvimUserId(u"");
    WebServices::WebServicesManager::GetInstance()->SetConfiguration(configuration);
    WebServicesUI::WebServicesUIManager::Initialize();
    // The manager is a process-wide singleton, so the account may still be signed in from an
    // earlier instance; the sign-in is then skipped.
    if (auto *ui = WebServicesUI::WebServicesUIManager::GetInstance(); ui && !ui->IsLoggedIn()) {
        // Set for the duration of this sign-in and removed afterwards, so later code does not find
        // it.
        setenv("QVWEBSERVICES_LOGIN", "tester:test password", 1);
        ui->Login();
        // qWaitFor keeps the event loop running, which the sign-in needs in order to progress.
        // After 10 seconds there is a warning, and construction goes on.
        if (!QTest::qWaitFor([ui] { return !ui->IsLoginInProgress(); }, 10000))
            qWarning("the scripted sign-in did not finish");
        unsetenv("QVWEBSERVICES_LOGIN");
    }
}

StandInUploadService::~StandInUploadService()
{
    // Ends the child while its configuration and storage folder still exist; the members go after
    // this body.
    stop();
}

bool StandInUploadService::start(const QStringList &options, bool https, bool foreignCa, bool otherHostName)
{
    // A running service is stopped first, so start() also restarts. Configuration and storage stay
    // the same, so files stored earlier remain.
    stop();
    QStringList arguments{QStringLiteral("--config"), configPath(), QStringLiteral("--storage"), storage()};
    if (https) {
        if (!certificatesMade())
            return false;
        // foreignCa takes precedence when both flags are set, and without https neither has an
        // effect.
        const QString prefix = certificateFolder()
            + (foreignCa ? QStringLiteral("/foreign-ca-server")
                         : otherHostName ? QStringLiteral("/other-name-server") : QStringLiteral("/ca-server"));
        arguments << QStringLiteral("--cert") << prefix + QStringLiteral(".pem") << QStringLiteral("--key")
                  << prefix + QStringLiteral(".key");
    }
    arguments << options;
    m_output.clear();
    // Error output goes straight to the test's own, which leaves standard output to the event
    // lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program(), arguments);
    if (!m_process.waitForStarted(30000))
        return false;
    // Waits for a whole line, or for the process to end, so that a service which exits at once
    // does not cost the full 30 seconds.
    const bool listening = QTest::qWaitFor(
        [this] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains('\n') || m_process.state() != QProcess::Running;
        },
        30000);
    const QByteArray firstLine = m_output.left(m_output.indexOf('\n'));
    if (!listening || !firstLine.startsWith("listening "))
        return false;
    m_baseUrl = QString::fromLatin1(firstLine.mid(10)).trimmed();
    return true;
}

// Asks the process to end and kills it if it is still there after 10 seconds. Does nothing when no
// process runs, so it can be called repeatedly.
void StandInUploadService::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
}

QString StandInUploadService::configWithAnotherSecret() const
{
    QFile original(configPath());
    if (!original.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = original.readAll();
    const qsizetype secretAt = text.indexOf("secret=");
    if (secretAt < 0)
        return {};
    // "secret=" has 7 characters, so this is the secret's first one. An A becomes B and anything
    // else becomes A: the result differs in every case and keeps its length.
    const qsizetype at = secretAt + 7;
    text[at] = text[at] == 'A' ? 'B' : 'A';
    const QString path = configPath() + QStringLiteral(".other");
    QFile other(path);
    // A short write counts as a failure too.
    if (!other.open(QIODevice::WriteOnly) || other.write(text) != text.size())
        return {};
    return path;
}

QStringList StandInUploadService::events()
{
    // The service writes an event before its reply, so the events a reply
    // that has arrived speaks of are in the pipe, though the event loop may
    // not have read them yet.
    while (m_process.waitForReadyRead(0)) {
    }
    // Appended and not replaced, because start() may have read some lines already; the list begins
    // with the "listening" line.
    m_output += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Takes the first "complete" line and what follows its last space: "complete my id /tmp/a.zip"
// gives "/tmp/a.zip". The stored path itself must therefore hold no space.
QString StandInUploadService::completedFile()
{
    for (const QString &line : events())
        if (line.startsWith(QLatin1String("complete ")))
            return line.mid(line.lastIndexOf(QLatin1Char(' ')) + 1); // the id may hold spaces
    return QString();
}
