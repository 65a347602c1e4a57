#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;
class UploadPackage;

// The strip the main window shows in place of the recording widget when
// there is nothing to record yet or a recording has just ended. Two pages:
// the sign-in page (sign in now, or later) and the recording page (begin
// another recording, and how the last one is getting on towards the web
// site). The main window picks the page and appends its menu buttons to the
// layouts "GuideWidgetSignInHBoxLayout" and "GuideWidgetRecordingHBoxLayout".
//
// GUI thread only.
class GuideWidget : public QWidget
{
    Q_OBJECT

public:
    explicit GuideWidget(QWidget *parent = nullptr);
    ~GuideWidget() override;

    // The sign-in page is the one shown.
    bool isShowingSignIn() const;

    // For the main window's tests and screenshots.
    QPushButton *signInPushButton() const { return signInButton; }
    QPushButton *laterPushButton() const { return laterButton; }
    QPushButton *beginPushButton() const { return beginButton; }
    QLabel *statusTextLabel() const { return statusLabel; }

    // A title as the status line shows it: from 20 characters on, its first
    // 16 and "...".
    static QString shortenedTitle(const QString &title);

signals:
    void signIn();
    void signInLater();
    void beginRecording();

public slots:
    void showSignIn();
    void showSigningIn();
    void showRecordingCompleted();
    void showRecordingDeleted();
    void updateStatusText(UploadPackage *package);
    void signInLaterClicked();

private:
    QWidget *buildSignInPage();
    QWidget *buildRecordingPage();

    QStackedLayout *stack = nullptr;
    QWidget *signInPage = nullptr;
    QWidget *recordingPage = nullptr;
    QPushButton *signInButton = nullptr;
    QPushButton *laterButton = nullptr;
    QLabel *signInMessage = nullptr;
    QPushButton *beginButton = nullptr;
    QLabel *statusLabel = nullptr;

    QString largeButtonStyle;
    QString smallButtonStyle;
    QString messageStyle;
    QString signInLinkStyle;
    QString deletedStyle;
    QString errorStyle;
};
