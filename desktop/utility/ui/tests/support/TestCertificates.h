#pragma once

#include <QString>
#include <QTemporaryDir>

// A certificate authority made for one test run and a server certificate it
// signed for 127.0.0.1 and localhost, made with openssl. Nothing outside the
// test trusts them.
class TestCertificates
{
public:
    TestCertificates();

    bool isValid() const { return valid; }
    QString authority() const { return folder.filePath(QStringLiteral("ca.pem")); }
    QString certificate() const { return folder.filePath(QStringLiteral("server.pem")); }
    QString key() const { return folder.filePath(QStringLiteral("server.key")); }

private:
    QTemporaryDir folder;
    bool valid = false;
};
