/*
 * Writes a configuration file with one account, points the environment at it, configures the
 * library with the consumer pair read back, and then starts the UI manager, in that order. Sign-in
 * runs by a script held in a second variable. Both variables belong to the whole process, so two
 * of these objects would disturb each other; the destructor clears them.
 */
#include "WebServicesAccount.h"

#include "ui/signin/ConfigureWebServices.h"

#include <qvwebservices/WebServicesManager.h>
#include <qvwebservicesui/WebServicesUIManager.h>

#include <QFile>
#include <QTest>

#include <cstdlib>

using namespace Quorvane;

WebServicesAccount::WebServicesAccount(const QString &name, const QString &password)
    : m_name(name)
    , m_password(password)
{
    QFile config(configPath());
    if (config.open(QIODevice::WriteOnly))
        config.write("[Consumer]\nkey=" + QByteArray::fromStdString(WebServices::generateConsumerText())
                     + "\nsecret=" + QByteArray::fromStdString(WebServices::generateConsumerText()) + "\n[Accounts]\n"
                     + name.toUtf8() + '='
                     + QByteArray::fromStdString(WebServices::hashAccountPassword(password.toStdString())) + "\n");
    // Closing flushes the buffered text to disk before the consumer pair is read back.
    config.close();
    setenv("QVWEBSERVICES_CONFIG", configPath().toLocal8Bit().constData(), 1);
    std::u16string key, secret;
    WebServices::readInstallationConsumer(key, secret);
    configureWebServices(0, key.c_str(), secret.c_str(), u"VIDORRA", u"");
    WebServicesUI::WebServicesUIManager::Initialize();
}

WebServicesAccount::~WebServicesAccount()
{
    signOut();
    unsetenv("QVWEBSERVICES_CONFIG");
    unsetenv("QVWEBSERVICES_LOGIN");
}

void WebServicesAccount::startSignIn(const QString &script)
{
    auto *ui = WebServicesUI::WebServicesUIManager::GetInstance();
    if (!ui)
        return;
    setenv("QVWEBSERVICES_LOGIN", script.toUtf8().constData(), 1);
    ui->Login();
}

bool WebServicesAccount::signIn()
{
    auto *ui = WebServicesUI::WebServicesUIManager::GetInstance();
    if (!ui)
        return false;
    // With the default arguments the script is "tester:test password". The wait keeps the event
    // loop turning, and its own result is dropped: after a time-out, too, IsLoggedIn() decides.
    startSignIn(m_name + QLatin1Char(':') + m_password);
    (void)QTest::qWaitFor([ui] { return !ui->IsLoginInProgress(); }, 30000);
    unsetenv("QVWEBSERVICES_LOGIN");
    return ui->IsLoggedIn();
}

void WebServicesAccount::signOut()
{
    if (auto *ui = WebServicesUI::WebServicesUIManager::GetInstance())
        ui->Logout();
}
