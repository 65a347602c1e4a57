#pragma once

#include "upload/UploadPackage.h"

#include <QIcon>
#include <QPointer>
#include <QTime>
#include <QUrl>
#include <QWidget>

class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;

// The strip of the main window that follows the latest recording from
// capture through processing and upload to its page on the web site: two
// progress bars and a percentage while the recording is processed or
// uploaded, a red message when it (or its upload) was deleted, a green one
// with a link to its page once uploaded, and a share button whose menu
// copies the link, mails it or opens one of three share sites.
//
// The main window feeds it the recording events, the upload manager's
// package events and the sign-in state, and answers its signals.
//
// Addresses and titles come from the service and the user: the page address
// in the link label is escaped, only http and https addresses reach the
// browser, and every value of a share site's query is percent-encoded.
//
// GUI thread only.
class StepsWidget : public QWidget
{
    Q_OBJECT

public:
    enum Step {
        none = 0,
        readyToRecordStep = 1,
        recordingStep = 2,
        pausedStep = 3,
        pausedAutomaticallyStep = 4,
        stoppedStep = 5,
        completedStep = 6,
        recordingDeletedStep = 7,
        processingStep = 8,
        uploadingStep = 9,
        uploadedStep = 10,
        processingFailedStep = 11,
        uploadFailedStep = 12,
    };
    enum ShareSite { Twitter, Facebook, LinkedIn };

    explicit StepsWidget(QWidget *parent = nullptr);

    Step step() const { return currentStep; }
    UploadPackage *package() const { return currentPackage; }
    // The address a share site's page is opened at for a package.
    static QUrl shareUrl(ShareSite site, const UploadPackage &package);

    // For the main window's tests and screenshots.
    QLabel *titleText() const { return titleLabel; }
    QLabel *linkText() const { return linkLabel; }
    QWidget *messagePanel() const;
    QWidget *progressPanel() const { return progressBox; }
    QProgressBar *processingBar() const { return processingProgress; }
    QProgressBar *uploadBar() const { return uploadProgress; }
    QLabel *percentText() const { return percentLabel; }
    QToolButton *shareButton() const { return shareToolButton; }
    QMenu *shareMenu() const { return menu; }

signals:
    void emailPackageLink(UploadPackage *package);
    void openMyTessalines();
    void shareWithUsers(UploadPackage *package);
    void showNetworkSettings();
    void showPackageDetails(UploadPackage *package);
    void updateStatusText(UploadPackage *package);
    void signIn();

public slots:
    void readyToRecord();
    void recordingStarted();
    void recordingPaused(bool automatically);
    void recordingResumed();
    void recordingStopped();
    void recordingCompleted();
    void recordingDeleted();
    void reset();
    void setPackage(UploadPackage *package);
    void packageChanged(UploadPackage *package);
    void packageRemoved(UploadPackage *package);
    void signInStateChanged(bool signedIn);
    void setSignedIn(bool signedIn);
    void uploadingPaused();
    void uploadingResumed();
    void setUploadingPaused(bool paused);
    void setRecordingDuration(const QTime &duration);
    void hotkeysChanged();
    void preferencesChanged();
    void details();
    void linkActivated(const QString &link);
    void linkHovered(const QString &link);
    void onCopyLink();
    void onShareViaEmail();
    void onShareViaTwitter();
    void onShareViaFacebook();
    void onShareViaLinkedIn();

private:
    void createUi();
    // Sets the stage; on a change runs the refresh and the status update.
    void setStep(Step step);
    void clearPackage();
    void refresh();
    void updateStatus();
    void share(ShareSite site);
    void showMessage(const QColor &background);

    Step currentStep = none;
    QPointer<UploadPackage> currentPackage;
    QUrl packageAddress;
    QUrl recordingsAddress;
    bool signedIn = false;
    bool uploadsPaused = false;
    QTime recordingDuration;
    QIcon shareIcon;
    QIcon shareDisabledIcon;

    QGroupBox *messageBox = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *linkLabel = nullptr;
    QWidget *progressBox = nullptr;
    QProgressBar *processingProgress = nullptr;
    QProgressBar *uploadProgress = nullptr;
    QToolButton *detailsButton = nullptr;
    QLabel *percentLabel = nullptr;
    QToolButton *shareToolButton = nullptr;
    QMenu *menu = nullptr;
};
