#pragma once

// Stand-in of the maker's web-services UI library QvWebServicesUI: the sign-in
// user interface over QvWebServices and the observers that hear about every
// change of the login state.
//
// Login shows a small sign-in dialog (name and password, checked against the
// installation's accounts, see qvwebservices/WebServicesManager.h) and returns
// at once; the outcome reaches the observers. For tests the dialog is replaced
// by a script: $QVWEBSERVICES_LOGIN, else [Login] script= of the installation
// file, holding "name:password" (signed in when they match an account, else a
// failed login) or "cancel" (the user gave up). A scripted login finishes on
// the next turn of the event loop, never inside Login itself.
//
// Observers: Notify1 on every change of the signed-in or in-progress state
// that a sign-in brings (started, signed in, failed, cancelled), Notify2 when
// the user signs out; Notify3 and Notify4 are never called by this stand-in.
//
// GUI thread only (the instance exists only in a QApplication process).

#include <cstdint>
#include <vector>

namespace Quorvane::WebServicesUI {

class IWebServicesUIObserver
{
public:
    virtual void Notify1() = 0;
    virtual void Notify2() = 0;
    virtual void Notify3() = 0;
    virtual void Notify4() = 0;

protected:
    // Observers are owned and deleted by whoever registered them.
    ~IWebServicesUIObserver() = default;
};

class LoginDialog;

class WebServicesUIManager
{
public:
    static bool IsInitialized();
    // Creates the instance; does nothing without a QApplication.
    static void Initialize();
    // The instance, or null before Initialize or without a QApplication.
    static WebServicesUIManager *GetInstance();

    void SetCurrentLocale(const char16_t *locale);
    void AddObserver(IWebServicesUIObserver *observer);
    void RemoveObserver(IWebServicesUIObserver *observer);
    // The native window the sign-in dialog belongs to (an X11 window id).
    void SetHostApplicationWindow(std::uintptr_t windowHandle);

    void Login();
    void Logout();
    bool IsLoggedIn() const;
    bool IsLoginInProgress() const;

    // Used by the dialog and the script: check the credentials, end the login
    // in progress when they match, and tell the observers. True when signed in.
    bool submitCredentials(const char16_t *name, const char16_t *password);
    void cancelLogin();

private:
    WebServicesUIManager() = default;
    void notifyLoginChanged();
    void runScript(const char *script);

    std::vector<IWebServicesUIObserver *> m_observers;
    std::uintptr_t m_hostWindow = 0;
    bool m_loginInProgress = false;
    LoginDialog *m_dialog = nullptr;
};

} // namespace Quorvane::WebServicesUI
