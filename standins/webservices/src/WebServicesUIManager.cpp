/*
 * Drives signing in for the process through one shared object, which exists once Initialize has
 * run under a QApplication. Login starts an attempt and hands it either to a script, run later
 * from the event loop, or to a dialog. An accepted name and password end it in submitCredentials,
 * a refused script or a cancellation in cancelLogin; both clear m_loginInProgress before telling
 * the observers. Whether somebody is signed in is not stored here but asked of WebServicesManager.
 */
#include "qvwebservicesui/WebServicesUIManager.h"

#include "LoginDialog.h"
#include "qvwebservices/WebServicesManager.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace Quorvane::WebServicesUI {

namespace {

WebServicesUIManager *instance = nullptr;

// The environment variable wins over the Login/script entry of the configuration file. An empty
// result makes Login open the dialog.
QString scriptText()
{
    const QByteArray fromEnvironment = qgetenv("QVWEBSERVICES_LOGIN");
    if (!fromEnvironment.isEmpty())
        return QString::fromUtf8(fromEnvironment);
    const QString path = QString::fromStdString(WebServices::installationConfigurationPath());
    if (path.isEmpty())
        return QString();
    return QSettings(path, QSettings::IniFormat).value(QStringLiteral("Login/script")).toString();
}

} // namespace

bool WebServicesUIManager::IsInitialized()
{
    return instance != nullptr;
}

void WebServicesUIManager::Initialize()
{
    // The dialog is a widget, so a plain QCoreApplication is not enough: GetInstance then keeps
    // returning null. A repeated call keeps the first object and its observers.
    if (instance || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Lives until the process ends: observers may be called late.
    instance = new WebServicesUIManager;
}

WebServicesUIManager *WebServicesUIManager::GetInstance()
{
    return instance;
}

void WebServicesUIManager::SetCurrentLocale(const char16_t *)
{
    // The stand-in's texts are English only.
}

void WebServicesUIManager::AddObserver(IWebServicesUIObserver *observer)
{
    // Null and duplicates are dropped, so an observer added twice is still told once per change.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void WebServicesUIManager::RemoveObserver(IWebServicesUIObserver *observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void WebServicesUIManager::SetHostApplicationWindow(std::uintptr_t windowHandle)
{
    m_hostWindow = windowHandle;
}

void WebServicesUIManager::Login()
{
    if (m_loginInProgress || IsLoggedIn())
        return;
    // Set before the observers are told, so that one asking IsLoginInProgress gets true and one
    // calling Login again returns at once.
    m_loginInProgress = true;
    notifyLoginChanged();

    const QString script = scriptText();
    if (!script.isEmpty()) {
        const QByteArray text = script.toUtf8();
        // Queued so that Login returns with the attempt still in progress, as it does with the
        // dialog. The lambda holds its own copy of the text because the locals are gone when it
        // runs.
        QTimer::singleShot(0, qApp, [this, text] { runScript(text.constData()); });
        return;
    }
    auto *dialog = new LoginDialog(this);
    m_dialog = dialog;
    // A later Login may already have put another dialog in m_dialog, so the pointer is cleared
    // only if it still names this one.
    QObject::connect(dialog, &QObject::destroyed, qApp, [this, dialog] {
        if (m_dialog == dialog)
            m_dialog = nullptr;
    });
    if (m_hostWindow) {
        dialog->winId(); // creates the native window that gets the parent
        if (QWindow *host = QWindow::fromWinId(WId(m_hostWindow))) {
            // The QWindow from fromWinId is a wrapper made for this dialog, so it goes when the
            // dialog does.
            QObject::connect(dialog, &QObject::destroyed, host, &QObject::deleteLater);
            dialog->windowHandle()->setTransientParent(host);
        }
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void WebServicesUIManager::runScript(const char *script)
{
    const QString text = QString::fromUtf8(script);
    if (!m_loginInProgress)
        return;
    // The first colon splits: "a:b:c" gives the name "a" and the password "b:c". "alice" (-1) and
    // ":x" (0) have no name part and count as a cancellation.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (text == QLatin1String("cancel") || colon <= 0) {
        cancelLogin();
        return;
    }
    const QString name = text.left(colon);
    const QString password = text.mid(colon + 1);
    if (!submitCredentials(reinterpret_cast<const char16_t *>(name.utf16()),
                           reinterpret_cast<const char16_t *>(password.utf16())))
        cancelLogin();
}

// A refusal leaves the attempt in progress, so the dialog can ask again; runScript cancels
// instead.
bool WebServicesUIManager::submitCredentials(const char16_t *name, const char16_t *password)
{
    if (!m_loginInProgress)
        return false;
    if (!WebServices::WebServicesManager::GetInstance()->Login(name, password))
        return false;
    m_loginInProgress = false;
    notifyLoginChanged();
    return true;
}

void WebServicesUIManager::cancelLogin()
{
    if (!m_loginInProgress)
        return;
    // Cleared before the dialog is closed: should closing lead back here, the nested call returns
    // at the check above and the observers are told once.
    m_loginInProgress = false;
    if (m_dialog) {
        LoginDialog *dialog = m_dialog;
        m_dialog = nullptr;
        dialog->close();
    }
    notifyLoginChanged();
}

void WebServicesUIManager::Logout()
{
    // Read before signing out, since afterwards the answer would be false and Notify2 would never
    // be sent.
    const bool wasSignedIn = IsLoggedIn();
    WebServices::WebServicesManager::GetInstance()->Logout();
    if (!wasSignedIn)
        return;
    const std::vector<IWebServicesUIObserver *> observers = m_observers;
    for (IWebServicesUIObserver *observer : observers)
        observer->Notify2();
}

bool WebServicesUIManager::IsLoggedIn() const
{
    return WebServices::WebServicesManager::GetInstance()->IsLoggedIn();
}

bool WebServicesUIManager::IsLoginInProgress() const
{
    return m_loginInProgress;
}

// Notify1 marks both the start and the end of an attempt and carries no detail; observers query
// IsLoginInProgress and IsLoggedIn to tell them apart.
void WebServicesUIManager::notifyLoginChanged()
{
    // A copy: an observer may remove itself while being told.
    const std::vector<IWebServicesUIObserver *> observers = m_observers;
    for (IWebServicesUIObserver *observer : observers)
        observer->Notify1();
}

} // namespace Quorvane::WebServicesUI
