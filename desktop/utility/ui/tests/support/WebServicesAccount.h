#pragma once

#include <QString>
#include <QTemporaryDir>

// A web-services installation for a test: the installation file with a fresh
// consumer key and secret and one account, the library configured with it,
// and sign-in and sign-out through the UI library's scripted mode (the real
// observers hear of every change). GUI thread of the test.
class WebServicesAccount
{
public:
    explicit WebServicesAccount(const QString &name = QStringLiteral("tester"),
                                const QString &password = QStringLiteral("test password"));
    ~WebServicesAccount();

    QString name() const { return m_name; }
    QString configPath() const { return m_folder.filePath(QStringLiteral("QvWebServices.conf")); }

    // The scripted sign-in, finished (true when signed in afterwards).
    bool signIn();
    // Starts the scripted sign-in and returns at once (in progress).
    void startSignIn(const QString &script);
    void signOut();

private:
    QTemporaryDir m_folder;
    QString m_name;
    QString m_password;
};
