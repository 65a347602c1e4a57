#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace Quorvane::WebServicesUI {

class WebServicesUIManager;

// The stand-in's sign-in dialog: name, password, Sign In and Cancel. A wrong
// name or password keeps the dialog open with a message; Cancel or closing it
// ends the login in progress. Deletes itself when closed. GUI thread.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(WebServicesUIManager *manager);

private:
    void submit();

    WebServicesUIManager *m_manager;
    QLineEdit *m_name;
    QLineEdit *m_password;
    QLabel *m_message;
    bool m_signedIn = false;
};

} // namespace Quorvane::WebServicesUI
