/*
 * Builds the window's main menu, tray menu, tray icon and menu buttons, and derives what they show
 * from the recording state. Setup has an order: the main menu, guide rows and recording row come
 * before the buttons, and the tray menu comes before the tray icon. Afterwards the tray and title
 * methods read recording, paused and pausedAutomatically without changing them; clicks go out as
 * calls to the window's recording, show and hide methods. The preferences dialog is run from here
 * too, with the global hot keys released while it is open.
 */
#include "ui/MainWindow.h"

#include "capture/ApplicationWatcher.h"
#include "core/ErrorLog.h"
#include "platform/X11WindowSystem.h"
#include "upload/UploadManager.h"
#include "upload/UploadNotificationDialog.h"
#include "upload/UploadsWindow.h"
#include "upload/WebUrls.h"
#include "ui/AboutBox.h"
#include "ui/GuideWidget.h"
#include "ui/LoginStateEmitter.h"
#include "ui/SessionButton.h"
#include "ui/Hotkeys.h"
#include "ui/PrefsDialog.h"
#include "ui/PreviewDialog.h"
#include "ui/RecordingWidget.h"
#include "ui/StepsWidget.h"
#include "ui/ToolButtonProxyStyle.h"
#include "ui/TrayNotifier.h"
#include "upload/UploadPackage.h"
#include "upload/WebSignInService.h"
#include "waypoints/Server.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A vertical gradient of the panel's buttons.
QString gradient(const char *top, const char *bottom)
{
    // Both colours are filled in by one arg call, so gradient("#4b4f52", "#3a3e41") ends in "stop:
    // 0 #4b4f52, stop: 1 #3a3e41)", the first colour on top.
    return QStringLiteral("qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2)")
        .arg(QLatin1String(top), QLatin1String(bottom));
}

} // namespace

// ---- Menus, tray and window status --------------------------------------

QMenu *MainWindow::createMenu()
{
    // Owned by the window and kept in a member, because createMenuButtons later hands this same
    // menu to the buttons.
    mainMenu = new QMenu(QString(), this);
    // Entries whose dialogs and services are not part of the window yet stay
    // disabled until those are.
    settingsAction = mainMenu->addAction(tr("&Settings"), this, [this] { openPreferences(0); });
    // The lambda drops the checked flag that the action's signal carries, so openUploads runs with
    // its default null package.
    mainMenu->addAction(tr("&Uploads..."), this, [this] { openUploads(); });
    mainMenu->addSeparator();
    mainMenu->addAction(tr("&Take Screenshot"), this, [this] { takeScreenshot(false); });
    mainMenu->addSeparator();
    // The service itself is the receiver here, so it has to exist before the menu is built.
    mainMenu->addAction(tr("Manage Vidorras"), webSignInService, &WebSignInService::openMyTessalines);
    mainMenu->addAction(tr("Explore Vidorra"), this, &MainWindow::openWebsite);
    mainMenu->addSeparator();
    mainMenu->addAction(tr("&Hide"), this, &MainWindow::hideWindow);
    mainMenu->addSeparator();
    helpMenu = mainMenu->addMenu(tr("Help"));
    helpMenu->addAction(tr("Online Help"), this, &MainWindow::openWebsite);
    helpMenu->addAction(tr("Vidorra &FAQ"), this, &MainWindow::openFAQ);
    helpMenu->addAction(tr("Submit &Feedback"), this, &MainWindow::openFeedback);
    helpMenu->addSeparator();
    helpMenu->addAction(tr("Check for &Update"), this, &MainWindow::checkForUpdateNow);
    helpMenu->addAction(tr("About &Vidorra..."), this, &MainWindow::about);
    mainMenu->addSeparator();
    signInAction = mainMenu->addAction(tr("Sign In"), this, [this] { signIn(); });
    signOutAction = mainMenu->addAction(tr("Sign Out"), this, &MainWindow::signOut);
    // Sign In and Sign Out are both created up front and kept in members, starting in the
    // signed-out state with just Sign In visible.
    signOutAction->setVisible(false);
    mainMenu->addAction(tr("&Exit"), this, &MainWindow::exitApplication);
    return mainMenu;
}

void MainWindow::createTrayMenu()
{
    trayMenu = new QMenu(this);
    trayRecordAction = trayMenu->addAction(recordIcon, tr("Record"), this,
                                           [this] { requestStartRecording(0, RequestOrigin::TrayRecord); });
    // False marks the pause as the user's own request rather than an automatic one.
    trayPauseAction = trayMenu->addAction(pauseIcon, tr("Pause"), this, [this] { pauseRecording(false); });
    trayResumeAction = trayMenu->addAction(recordIcon, tr("Resume"), this,
                                           [this] { requestResumeRecording(false, RequestOrigin::TrayResume); });
    trayStopAction = trayMenu->addAction(stopIcon, tr("Stop"), this,
                                         [this] { stopRecording(ErrorCodes::RecordingStopped); });
    trayMenu->addSeparator();
    trayOpenAction = trayMenu->addAction(tr("Open Vidorra"), this, &MainWindow::showWindow);
    trayHideAction = trayMenu->addAction(tr("Hide Vidorra"), this, &MainWindow::hideWindow);
    trayUploadsAction = trayMenu->addAction(tr("Vidorra Uploads"), this, [this] { openUploads(); });
    trayMenu->addSeparator();
    trayMenu->addAction(tr("Exit"), this, &MainWindow::exitApplication);
    // Open and Hide depend on whether the window is showing at the moment the menu pops up, so
    // they are chosen then; the recording entries are set in systemTrayActivated.
    connect(trayMenu, &QMenu::aboutToShow, this, &MainWindow::systemTrayMenuAboutToShow);
}

void MainWindow::createTrayIcon()
{
    idleTrayIcon = applicationIcon;
    trayIcon = new QSystemTrayIcon(idleTrayIcon, this);
    // The tray icon doesn't take ownership of the menu; the window stays its parent.
    // createTrayMenu must have run first, or there would be no menu to attach.
    trayIcon->setContextMenu(trayMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::systemTrayActivated);
    // The notifier passes on clicks of the tray's balloons and of the desktop
    // notifications that stand in for them without a tray.
    trayNotifier = new TrayNotifier(trayIcon, this);
    connect(trayNotifier, &TrayNotifier::messageClicked, this, &MainWindow::systemTrayMessageClicked);
    trayIcon->show();
}

void MainWindow::createMenuButtons()
{
    mainWindowStyleSheet = QStringLiteral("QMainWindow { border: none; margin: 0px; padding: 0px; min-width: 300px;"
                                          " max-width: 300px; height: 70px; background-color: #3a3e41; }");
    setStyleSheet(mainWindowStyleSheet);
    // Used for both the normal and the disabled state, so a disabled button keeps its look.
    const QString plain = gradient("#4b4f52", "#3a3e41");
    // The rule with :hover:!pressed is more specific than plain :hover, so it wins while the mouse
    // merely rests on the button. Once the button is pressed, just the last rule matches, and the
    // brighter gradient shows.
    toolButtonStyleSheet =
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 0px; width: 25px; height: 50px;"
                       " margin: 0px; padding: 0px; }"
                       "QToolButton:disabled { background: %1; }"
                       "QToolButton::menu-indicator { image: url(none.jpg); }"
                       "QToolButton:hover:!pressed { background: %2; }"
                       "QToolButton:hover { background: %3; }")
            .arg(plain, gradient("#08619e", "#033f68"), gradient("#1382cf", "#08619e"));
    // A reference to the pointer, so that the new button is stored in the member array and not in
    // a loop copy.
    for (QToolButton *&button : menuButtons) {
        button = new QToolButton(this);
        auto *style = new ToolButtonProxyStyle;
        // setStyle leaves ownership with the caller; parenting the style to its button deletes the
        // two together.
        style->setParent(button);
        button->setStyle(style);
        button->setStyleSheet(toolButtonStyleSheet);
        button->setIcon(menuGlyph);
        button->setIconSize(QSize(25, 25));
        button->setMenu(mainMenu);
        button->setMinimumSize(25, 50);
        button->setMaximumSize(25, 50);
        button->setToolTip(tr("Menu"));
    }
    // Each button sits in a row of the guide or recording widget, found by
    // the layout's name; a row that is not there leaves its button out.
    const char *rows[] = {"GuideWidgetSignInHBoxLayout", "GuideWidgetRecordingHBoxLayout",
                          "RecordingWidgetHBoxLayout"};
    for (int index = 0; index < 3; ++index) {
        // Adding the button to a row also reparents it to that row's widget. One without a row
        // remains a direct child of the window and would appear over its corner, hence the hide.
        if (auto *row = findChild<QBoxLayout *>(QLatin1String(rows[index])))
            row->addWidget(menuButtons[index]);
        else
            menuButtons[index]->hide();
    }
}

void MainWindow::updateTrayIcon()
{
    // Recording state can change while there is no tray icon; then there is nothing to update.
    if (!trayIcon)
        return;
    const QString name = QGuiApplication::applicationDisplayName();
    if (!recording) {
        trayIcon->setIcon(idleTrayIcon);
        trayIcon->setToolTip(name);
    } else if (paused) {
        // An automatic pause looks the same here as the user's; the window title is what tells
        // them apart.
        trayIcon->setIcon(pauseIcon);
        trayIcon->setToolTip(tr("%1 - Paused").arg(name));
    } else {
        trayIcon->setIcon(recordIcon);
        trayIcon->setToolTip(tr("%1 - Recording").arg(name));
    }
}

void MainWindow::updateWindowTitle()
{
    const QString title = tr("Vidorra");
    if (!recording) {
        setWindowTitle(title);
        return;
    }
    // The paused flags count just while recording: an automatic pause gives "Vidorra - Paused
    // (Automatic)".
    const QString state = !paused ? tr("Recording") : pausedAutomatically ? tr("Paused (Automatic)") : tr("Paused");
    setWindowTitle(tr("%1 - %2").arg(title, state));
}

void MainWindow::systemTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    const bool modal = QApplication::activeModalWidget() != nullptr;
    // A minimized window still counts as visible to Qt, so it needs the second test to be treated
    // as not shown.
    const bool shown = isVisible() && !isMinimized();
    switch (reason) {
    case QSystemTrayIcon::Context: {
        trayRecordAction->setVisible(!recording);
        trayRecordAction->setEnabled(!modal && !recording && isReadyToRecord);
        // An automatic pause is offered Pause, not Resume, so the user can make it their own.
        // While recording, this and resumeVisible are exact opposites: with paused and
        // pausedAutomatically both true, Pause shows and Resume is hidden.
        const bool pauseVisible = recording && (!paused || pausedAutomatically);
        trayPauseAction->setVisible(pauseVisible);
        trayPauseAction->setEnabled(pauseVisible && !modal);
        const bool resumeVisible = recording && paused && !pausedAutomatically;
        trayResumeAction->setVisible(resumeVisible);
        trayResumeAction->setEnabled(resumeVisible && !modal);
        // Stop is greyed out rather than hidden when idle, unlike the three entries above.
        trayStopAction->setEnabled(recording && !modal);
        // The default entry follows what a single click would do: pause or resume while recording,
        // otherwise hide or open.
        if (recording)
            trayMenu->setDefaultAction(resumeVisible ? trayResumeAction : trayPauseAction);
        else
            trayMenu->setDefaultAction(shown ? trayHideAction : trayOpenAction);
        trayHideAction->setEnabled(!modal);
        trayUploadsAction->setEnabled(!modal);
        break;
    }
    case QSystemTrayIcon::DoubleClick:
        showWindow();
        break;
    case QSystemTrayIcon::Trigger:
        if (!recording) {
            if (shown)
                hideWindow();
            else
                showWindow();
        } else if (!paused || pausedAutomatically) {
            // What the Pause and Resume entries do, whatever state the menu
            // was last shown in: a click turns an automatic pause into the
            // user's own.
            pauseRecording(false);
        } else {
            requestResumeRecording(false, RequestOrigin::TrayResume);
        }
        break;
    default:
        break;
    }
}

void MainWindow::systemTrayMenuAboutToShow()
{
    const bool shown = isVisible() && !isMinimized();
    trayOpenAction->setVisible(!shown);
    trayHideAction->setVisible(shown);
}

void MainWindow::systemTrayMessageClicked()
{
    showWindow();
}

void MainWindow::about()
{
    // exec blocks in a nested event loop. Until the box closes, it is the active modal widget, so
    // hideWindow and openPreferences do nothing.
    AboutBox box(this);
    box.exec();
}

void MainWindow::openPreferences(int tab)
{
    // Checked before the hot keys are released, so a refused call leaves them registered.
    if (QApplication::activeModalWidget())
        return;
    // The rows' availability probe would find this program's own keys taken.
    Hotkeys::instance()->unregisterAll();
    bool accepted = false;
    bool proxyChanged = false;
    {
        // The inner scope destroys the dialog before the hot keys are registered again; its
        // results are copied out first because they are needed afterwards.
        PrefsDialog dialog(this);
        dialog.setCurrentTab(tab);
        accepted = dialog.exec() == QDialog::Accepted;
        proxyChanged = dialog.networkProxyChanged;
    }
    // Runs after a cancel as well, since the keys were released in either case; placed below the
    // accepted test, a cancel would leave the program without hot keys.
    registerHotkeys();
    if (recordingWidget)
        recordingWidget->updateHotkeyTexts();
    if (!accepted)
        return;
    emit preferencesChanged();
    recordAudioChanged();
    if (proxyChanged) {
        // Applied before the signal goes out, so directly connected receivers run after
        // applyProxySettings has returned.
        applyProxySettings();
        emit proxySettingsChanged();
    }
}

void MainWindow::openNetworkPreferences()
{
    openPreferences(PrefsDialog::NetworkTab);
}
