/*
 * Connects the main window to the web services library and switches its panels as sign-in and
 * recording progress. Start-up code obtains the shared UI manager, registers an observer,
 * configures the services and asks for an earlier login to be restored. User requests from the
 * guide and the session button go to that manager, and signInStateChanged then rereads its state
 * to update the panels and actions. The manager pointer may be null, which leaves the window
 * usable without sign-in, so methods test it before use. The update checks at the end keep clear
 * of recording and shutdown.
 */
#include "ui/main/MainWindow.h"

#include "capture/AudioCaptureThread.h"
#include "capture/CaptureThread.h"
#include "capture/InputCaptureThread.h"
#include "core/Preferences.h"
#include "platform/X11WindowSystem.h"
#include "postprocess/PostProcessThread.h"
#include "upload/UpdateChecker.h"
#include "upload/UploadManager.h"
#include "upload/UploadNotificationDialog.h"
#include "upload/UploadsWindow.h"
#include "ui/signin/ConfigureWebServices.h"
#include "ui/dialogs/DontShowAgainQuestion.h"
#include "ui/signin/GuideWidget.h"
#include "ui/signin/LoginStateEmitter.h"
#include "ui/signin/SessionButton.h"
#include "ui/signin/VidorraWebServicesUIObserver.h"
#include "ui/desktop/Hotkeys.h"
#include "ui/dialogs/PrefsDialog.h"
#include "ui/preview/PreviewDialog.h"
#include "ui/recording/RecordingWidget.h"
#include "ui/signin/StepsWidget.h"
#include "upload/UploadPackage.h"
#include "upload/WebSignInService.h"
#include "waypoints/Server.h"

#include <QApplication>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QLayout>
#include <QVBoxLayout>

#include <qvwebservices/WebServicesManager.h>
#include <qvwebservicesui/WebServicesUIManager.h>

// ---- Sign-in state and web services ---------------------------------------

void MainWindow::applyProxySettings()
{
    Preferences preferences;
    // Starts as an explicit direct connection, so the NoProxy case needs no work of its own.
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    bool useSystem = false;
    switch (preferences.networkProxy()) {
    case Preferences::NoProxy:
        break;
    case Preferences::ManualProxy:
        proxy = preferences.networkProxySettings();
        break;
    default:
        useSystem = true;
        break;
    }
    // The order matters: in Qt an application proxy replaces the system lookup, so
    // setApplicationProxy is skipped when the system configuration was chosen.
    QNetworkProxyFactory::setUseSystemConfiguration(useSystem);
    if (!useSystem)
        QNetworkProxy::setApplicationProxy(proxy);
}

void MainWindow::initWebServices()
{
    using namespace Quorvane;
    if (!WebServicesUI::WebServicesUIManager::IsInitialized())
        WebServicesUI::WebServicesUIManager::Initialize();
    webServicesUIManager = WebServicesUI::WebServicesUIManager::GetInstance();
    // The member stays null on this path, and that is what later turns signIn, signOut and
    // signInStateChanged into no-ops.
    if (!webServicesUIManager) {
        writeLog(QStringLiteral("Web services: no sign-in in this run"));
        return;
    }
    webServicesUIManager->SetCurrentLocale(u"en-US");
    webServicesObserver = new VidorraWebServicesUIObserver;
    // Registered before RestoreLogin below, so the observer is already in place when an earlier
    // login is brought back.
    webServicesUIManager->AddObserver(webServicesObserver);
    // The installation's key and secret: never part of the program.
    std::u16string consumerKey, consumerSecret;
    if (!WebServices::readInstallationConsumer(consumerKey, consumerSecret))
        writeLog(QStringLiteral("Web services: the installation holds no consumer key and secret"));
    configureWebServices(WebServices::ProductionServer, consumerKey.c_str(), consumerSecret.c_str(), u"VIDORRA",
                         u"");
    // Runs after configureWebServices, so the restore works with the server and consumer key set
    // there.
    if (WebServices::WebServicesManager *manager = WebServices::WebServicesManager::GetInstance())
        manager->RestoreLogin();
}

void MainWindow::createGuideWidget(QLayout *column)
{
    guideWidget = new GuideWidget;
    column->addWidget(guideWidget);
    // The lambda lets signIn use its default argument, as the method itself takes a widget
    // pointer.
    connect(guideWidget, &GuideWidget::signIn, this, [this] { signIn(); });
    connect(guideWidget, &GuideWidget::signInLater, this, &MainWindow::signInLater);
    connect(guideWidget, &GuideWidget::beginRecording, this, &MainWindow::beginAnotherRecording);
    guideWidget->showSignIn();
}

// Call this once webSignInService and loginStateEmitter exist, because connect makes no connection
// for a null object.
void MainWindow::createSessionButton()
{
    sessionButton = new SessionButton(this);
    sessionButton->hide();
    // The row is found by its object name, so renaming it in the layout would leave the button
    // outside any layout, though still a child of the window.
    if (auto *row = findChild<QBoxLayout *>(QStringLiteral("RecordingTimeAndSessionQHBoxLayout")))
        row->addWidget(sessionButton, 2);
    connect(sessionButton, &SessionButton::signIn, this, [this] { signIn(); });
    connect(sessionButton, &SessionButton::signOut, this, &MainWindow::signOut);
    connect(sessionButton, &SessionButton::openMyTessalines, webSignInService, &WebSignInService::openMyTessalines);
    connect(loginStateEmitter, &LoginStateEmitter::loginStateChanged, sessionButton,
            &SessionButton::signInStateChanged);
}

void MainWindow::showRecordingLayout()
{
    if (guideWidget)
        guideWidget->hide();
    if (sessionButton)
        sessionButton->show();
    if (recordingWidget)
        recordingWidget->show();
}

void MainWindow::showGuideAfterRecording(bool kept)
{
    if (recordingWidget)
        recordingWidget->hide();
    if (sessionButton)
        sessionButton->show();
    if (!guideWidget)
        return;
    // The page is chosen before the guide is shown, so the previous page does not appear first.
    if (kept)
        guideWidget->showRecordingCompleted();
    else
        guideWidget->showRecordingDeleted();
    guideWidget->show();
}

void MainWindow::updateSignInActions()
{
    // A login under way counts as something to sign out of: with signedIn false and inProgress
    // true, sign-in is hidden and sign-out is shown. Without a manager both are false, so only
    // sign-in shows.
    const bool signedIn = webServicesUIManager && webServicesUIManager->IsLoggedIn();
    const bool inProgress = webServicesUIManager && webServicesUIManager->IsLoginInProgress();
    if (signInAction)
        signInAction->setVisible(!signedIn && !inProgress);
    if (signOutAction)
        signOutAction->setVisible(signedIn || inProgress);
}

void MainWindow::signIn(QWidget *)
{
    if (!webServicesUIManager)
        return;
    // The window handle is passed before Login so that the library knows its host window when the
    // login starts.
    webServicesUIManager->SetHostApplicationWindow(std::uintptr_t(winId()));
    webServicesUIManager->Login();
}

void MainWindow::signInLater()
{
    showRecordingLayout();
}

void MainWindow::signOut()
{
    if (!webServicesUIManager)
        return;
    // Only a completed login is confirmed; one still in progress goes straight to Logout.
    if (webServicesUIManager->IsLoggedIn() && Preferences().showSignOutDialog()) {
        const DontShowAgainQuestion::Answer answer = DontShowAgainQuestion::ask(
            this, QMessageBox::Warning, tr("Confirm Sign Out"),
            tr("You will not be able to upload new\nrecordings to the Vidorra website\nuntil you sign in."),
            QMessageBox::Ok | QMessageBox::Cancel);
        // Cancel returns before the preference is stored, so ticking "don't show again" and
        // cancelling does not silence the question.
        if (answer.button != QMessageBox::Ok)
            return;
        if (answer.dontShowAgain)
            Preferences().setShowSignOutDialog(false);
    }
    webServicesUIManager->Logout();
}

// The argument is ignored and the state is read afresh from the manager, so the panels follow its
// current state rather than the value delivered with the signal.
void MainWindow::signInStateChanged(int)
{
    if (!webServicesUIManager)
        return;
    const bool signedIn = webServicesUIManager->IsLoggedIn();
    const bool inProgress = webServicesUIManager->IsLoginInProgress();
    if (stepsWidget)
        stepsWidget->signInStateChanged(signedIn);
    if (uploadsWindow)
        uploadsWindow->signInStateChanged(signedIn);
    // A kept recording's strip stays in place; otherwise the user can record.
    if (signedIn && (!stepsWidget || stepsWidget->isHidden()))
        showRecordingLayout();
    // Signed out, the upload address that processing waits for will not come.
    if (!signedIn && !inProgress && waitingForProcessingStart)
        beginProcessing();
    // Only the sign-in page is switched, so a guide showing the result of a recording keeps its
    // page.
    if (guideWidget && guideWidget->isShowingSignIn()) {
        if (inProgress)
            guideWidget->showSigningIn();
        else
            guideWidget->showSignIn();
    }
    updateSignInActions();
}

void MainWindow::checkForUpdate()
{
    // Passes false, unlike checkForUpdateNow, which passes true and runs even during a recording.
    if (!recording && !exiting && updateChecker)
        updateChecker->checkForUpdate(false);
}

void MainWindow::checkForUpdateNow()
{
    if (updateChecker)
        updateChecker->checkForUpdate(true);
}

void MainWindow::updateFound()
{
    // The conditions are tested again here because a recording, a modal dialog or shutdown may
    // have begun since the check started.
    if (recording || exiting || !isVisible() || QApplication::activeModalWidget() || !updateChecker)
        return;
    updateChecker->showUpdateMessage(this);
}
