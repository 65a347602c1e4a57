#pragma once

#include "upload/UploadPackage.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;

// Tells the user that a recording has been uploaded and offers what to do
// next: open its page, copy or e-mail its link, share a private recording,
// or go to the user's recordings. Made once by the main window and reused;
// it remembers where the user left it ("UploadNotificationDialog/position")
// and "Don't show this again" turns the notice off.
//
// The addresses and the title come from the service and the user: every
// text put into the link label's rich text is escaped, the title is shown as
// plain text, and only http and https links are ever opened.
//
// GUI thread only.
class UploadNotificationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UploadNotificationDialog(QWidget *parent = nullptr);

    UploadPackage *currentPackage() const { return package; }
    QLabel *linkText() const { return linkLabel; }
    QLabel *messageText() const { return messageLabel; }
    QCheckBox *dontShowAgain() const { return dontShowAgainCheckBox; }

signals:
    void openMyTessalines();
    void emailPackageLink(UploadPackage *package);
    void shareWithUsers(UploadPackage *package);

public slots:
    void packageRemoved(UploadPackage *package);
    void setPackage(UploadPackage *package);
    void linkActivated(const QString &link);
    void linkHovered(const QString &link);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateTexts();
    QString composedLink(const QString &prefix) const;

    QPointer<UploadPackage> package;
    QGroupBox *groupBox = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *linkLabel = nullptr;
    QLabel *messageLabel = nullptr;
    QCheckBox *dontShowAgainCheckBox = nullptr;
};
