/*
 * Collects a name and password and hands them to the manager, which decides whether they match.
 * The constructor routes Sign In to submit and Cancel to reject. After a mismatch submit leaves
 * the dialog open for another try; after a match it accepts. Both endings reach one handler on
 * finished, which reads m_signedIn to tell a success from an abandoned login.
 */
#include "LoginDialog.h"

#include "qvwebservicesui/WebServicesUIManager.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Quorvane::WebServicesUI {

LoginDialog::LoginDialog(WebServicesUIManager *manager)
    : m_manager(manager)
    , m_name(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_message(new QLabel(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Sign In"));
    setObjectName(QStringLiteral("QvWebServicesLoginDialog"));
    m_name->setObjectName(QStringLiteral("name"));
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(tr("Name:"), m_name);
    form->addRow(tr("Password:"), m_password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *signIn = buttons->addButton(tr("Sign In"), QDialogButtonBox::AcceptRole);
    signIn->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::submit);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // finished is emitted after accept as well as reject, so submit must set m_signedIn before it
    // calls accept; otherwise a successful sign-in would also be cancelled here.
    connect(this, &QDialog::finished, this, [this] {
        if (!m_signedIn)
            m_manager->cancelLogin();
    });
}

void LoginDialog::submit()
{
    // Only the name is trimmed; spaces in a password count.
    const QString name = m_name->text().trimmed();
    const QString password = m_password->text();
    if (name.isEmpty() || password.isEmpty()) {
        m_message->setText(tr("Enter your name and password."));
        return;
    }
    // The utf16 pointers belong to the local strings and hold only while name and password live
    // unchanged.
    if (m_manager->submitCredentials(reinterpret_cast<const char16_t *>(name.utf16()),
                                     reinterpret_cast<const char16_t *>(password.utf16()))) {
        m_signedIn = true;
        accept();
        return;
    }
    m_password->clear();
    m_message->setText(tr("The name or password is not correct."));
}

} // namespace Quorvane::WebServicesUI
