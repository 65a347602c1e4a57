#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The stand-in upload service as a child process on a free loopback port, with
// the web-services installation file that it and the recorder share and a
// signed-in test account. HTTPS uses a test CA made with openssl here; only
// the test that asks for it adds the CA to its TLS configuration.
// GUI thread of the test.
class StandInUploadService
{
public:
    // Makes the installation file and signs in "tester" (scripted sign-in).
    StandInUploadService();
    ~StandInUploadService();

    // Starts the server with extra options; https serves with the test CA's
    // certificate, foreignCa with one of another CA, otherHostName with one of
    // the test CA for another host's name. False when it did not start.
    bool start(const QStringList &options = {}, bool https = false, bool foreignCa = false,
               bool otherHostName = false);
    void stop();

    QString baseUrl() const { return m_baseUrl; }
    QString storage() const { return m_folder.filePath(QStringLiteral("storage")); }
    QString configPath() const { return m_folder.filePath(QStringLiteral("QvWebServices.conf")); }
    // A copy of the installation file whose consumer secret differs in one
    // character, for a service that must refuse this installation's
    // signatures; empty when it could not be written.
    QString configWithAnotherSecret() const;

    // Every event line the server wrote so far.
    QStringList events();
    // The path of the file a completed upload was stored at (empty if none).
    QString completedFile();

    // The test CA (for QSslConfiguration::addCaCertificates in one test).
    static QList<QSslCertificate> testCa();

    static QString program();

private:
    static bool makeCertificates(const QString &folder);
    static bool certificatesMade();

    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_baseUrl;
    QByteArray m_output;
};
