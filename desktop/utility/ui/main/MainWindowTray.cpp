/*
 * Builds the window's main menu, the tray icon with its own menu and the strip's menu buttons, and
 * keeps icon, tooltip, title and entries in step with the recording. The flags recording, paused
 * and pausedAutomatically, shared with the rest of the window, decide what is shown, and clicks
 * lead back to the window's own start, pause, resume, stop, show and hide methods. createMenu()
 * has to run before createMenuButtons(), and createTrayMenu() before createTrayIcon(), because the
 * later call hands on the menu made by the earlier one. The tray menu is brought up to date in two
 * steps: systemTrayActivated() sets the recording entries, and systemTrayMenuAboutToShow() swaps
 * Open and Hide.
 */
#include "ui/main/MainWindow.h"

#include "capture/ApplicationWatcher.h"
#include "core/ErrorLog.h"
#include "platform/X11WindowSystem.h"
#include "upload/UploadManager.h"
#include "upload/UploadNotificationDialog.h"
#include "upload/UploadsWindow.h"
#include "upload/WebUrls.h"
#include "ui/dialogs/AboutBox.h"
#include "ui/signin/GuideWidget.h"
#include "ui/signin/LoginStateEmitter.h"
#include "ui/signin/SessionButton.h"
#include "ui/desktop/Hotkeys.h"
#include "ui/dialogs/PrefsDialog.h"
#include "ui/preview/PreviewDialog.h"
#include "ui/recording/RecordingWidget.h"
#include "ui/signin/StepsWidget.h"
#include "ui/main/ToolButtonProxyStyle.h"
#include "ui/desktop/TrayNotifier.h"
#include "upload/UploadPackage.h"
#include "upload/WebSignInService.h"
#include "waypoints/Server.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

namespace {

// While a modal dialog is open the toolkit keeps the mouse from every other
// window of the program, the tray icon's included, so a right click on the
// icon would show no menu at all, not even Exit. The button presses reach
// this filter before that: a right click on the icon's window opens the menu
// (whose entries then say what can be done) and goes no further.
class ModalTrayClickFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    using Handler = std::function<bool(quint32 window, int button, const QPoint &globalPosition)>;

    // The parent owns the filter, and Qt drops a native event filter from the application when it
    // is destroyed, so no explicit removal is needed.
    ModalTrayClickFilter(QObject *parent, Handler handler) : QObject(parent), handler(std::move(handler))
    {
        // The toolkit takes the pointer through the X input extension where
        // the server has it: its events carry the extension's opcode.
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t *connection = x11->connection();
            static const char name[] = "XInputExtension";
            // The length sent leaves out the terminating zero: sizeof name is 16, so 15 characters
            // go to the server. The call waits for the server's answer.
            if (xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
                    connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr)) {
                // The server hands out extension opcodes at run time, so the number has to be
                // asked for. Without the extension inputOpcode stays -1, which switches off the
                // second branch of nativeEventFilter().
                if (reply->present)
                    inputOpcode = reply->major_opcode;
                // Replies of the xcb library are allocated with malloc and belong to the caller.
                std::free(reply);
            }
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    // Returning true swallows the event before the toolkit sees it; false lets it take its normal
    // way. The handler makes that choice for button presses, and all other events pass.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit only marks events sent by another client, so it is masked off: 0x84 becomes
        // 4, a button press.
        const int type = event->response_type & 0x7f;
        if (type == XCB_BUTTON_PRESS) {
            const auto *press = static_cast<const xcb_button_press_event_t *>(message);
            return handler(press->event, press->detail, QPoint(press->root_x, press->root_y));
        }
        // All extensions share this one event type, so the opcode and then the extension's own
        // event type must match before the remaining fields can be read as a device event.
        if (type == XCB_GE_GENERIC && inputOpcode >= 0) {
            const auto *generic = static_cast<const InputDeviceEvent *>(message);
            if (generic->extension != inputOpcode || generic->eventType != inputButtonPress)
                return false;
            // The shift drops the fraction: 0x00648000, which is 100.5, gives pixel 100.
            return handler(generic->event, int(generic->detail),
                           QPoint(generic->rootX >> 16, generic->rootY >> 16));
        }
        return false;
    }

private:
    // The leading fields of the input extension's device events (version
    // 2), as the connection hands them over; the positions are 16.16 fixed
    // point.
    struct InputDeviceEvent
    {
        // The order and widths of these fields mirror the event in memory, so none may be moved,
        // resized or left out, even those that are not read.
        quint8 responseType;
        quint8 extension;
        quint16 sequence;
        quint32 length;
        quint16 eventType;
        quint16 deviceId;
        quint32 time;
        quint32 detail;
        quint32 root;
        quint32 event;
        quint32 child;
        // The xcb library inserts this number after the first 32 bytes of an event, so rootX lies
        // at byte 36. Without this field both positions would be read four bytes too early.
        quint32 fullSequence;
        qint32 rootX;
        qint32 rootY;
    };
    static constexpr quint16 inputButtonPress = 4;

    Handler handler;
    // Negative means that the extension is not there; a real opcode is never below zero.
    int inputOpcode = -1;
};

// The window in which the toolkit draws the tray icon (an embedded one);
// null when the tray is not drawn by the program itself.
QWidget *trayIconWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The class is private to the toolkit and cannot be named in a cast, so it is recognised
        // by its class name.
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return widget;
    }
    return nullptr;
}

// A vertical gradient of the panel's buttons.
QString gradient(const char *top, const char *bottom)
{
    return QStringLiteral("qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2)")
        .arg(QLatin1String(top), QLatin1String(bottom));
}

} // namespace

// ---- Menus, tray and window status --------------------------------------

QMenu *MainWindow::createMenu()
{
    mainMenu = new QMenu(QString(), this);
    // Entries whose dialogs and services are not part of the window yet stay
    // disabled until those are.
    settingsAction = mainMenu->addAction(tr("&Settings"), this, [this] { openPreferences(0); });
    mainMenu->addAction(tr("&Uploads..."), this, [this] { openUploads(); });
    mainMenu->addSeparator();
    mainMenu->addAction(tr("&Take Screenshot"), this, [this] { takeScreenshot(false); });
    mainMenu->addSeparator();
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
    // Both entries exist from the start and only their visibility differs; the menu begins in the
    // signed-out state.
    signInAction = mainMenu->addAction(tr("Sign In"), this, [this] { signIn(); });
    signOutAction = mainMenu->addAction(tr("Sign Out"), this, &MainWindow::signOut);
    signOutAction->setVisible(false);
    mainMenu->addAction(tr("&Exit"), this, &MainWindow::exitApplication);
    return mainMenu;
}

// The entries are made once and kept in members, so that later updates only show, hide or enable
// them. Record and Resume pass on their origin, which marks the request as coming from the tray.
void MainWindow::createTrayMenu()
{
    trayMenu = new QMenu(this);
    trayRecordAction = trayMenu->addAction(recordIcon, tr("Record"), this,
                                           [this] { requestStartRecording(0, RequestOrigin::TrayRecord); });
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
    // This fires each time the menu opens, whether the toolkit or the modal click filter opens it.
    connect(trayMenu, &QMenu::aboutToShow, this, &MainWindow::systemTrayMenuAboutToShow);
}

void MainWindow::createTrayIcon()
{
    idleTrayIcon = applicationIcon;
    trayIcon = new QSystemTrayIcon(idleTrayIcon, this);
    trayIcon->setContextMenu(trayMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::systemTrayActivated);
    // The notifier passes on clicks of the tray's balloons and of the desktop
    // notifications that stand in for them without a tray.
    trayNotifier = new TrayNotifier(trayIcon, this);
    connect(trayNotifier, &TrayNotifier::messageClicked, this, &MainWindow::systemTrayMessageClicked);
    new ModalTrayClickFilter(this, [this](quint32 window, int button, const QPoint &globalPosition) {
        // X numbers the mouse buttons 1 left, 2 middle, 3 right. Without a modal dialog the
        // toolkit handles the click itself, so the filter keeps out of the way.
        constexpr int rightButton = 3;
        if (button != rightButton || !QApplication::activeModalWidget() || !trayMenu)
            return false;
        const QWidget *icon = trayIconWindow();
        // internalWinId() only reports an existing native window, whereas winId() would create
        // one. With no icon window the press is left to the toolkit.
        if (!icon || quint32(icon->internalWinId()) != window)
            return false;
        // The swallowed press never makes the toolkit emit activated(), so the entries are updated
        // by hand before the menu appears. popup() returns at once, so the event filter does not
        // block.
        systemTrayActivated(QSystemTrayIcon::Context);
        trayMenu->popup(globalPosition);
        return true;
    });
    trayIcon->show();
}

void MainWindow::createMenuButtons()
{
    mainWindowStyleSheet = QStringLiteral("QMainWindow { border: none; margin: 0px; padding: 0px; min-width: 300px;"
                                          " max-width: 300px; height: 70px; background-color: #3a3e41; }");
    setStyleSheet(mainWindowStyleSheet);
    const QString plain = gradient("#4b4f52", "#3a3e41");
    // While the pointer merely hovers, the more specific :hover:!pressed rule wins and gives %2.
    // Once the button is held down that rule no longer matches, and :hover gives %3.
    toolButtonStyleSheet =
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 0px; width: 25px; height: 50px;"
                       " margin: 0px; padding: 0px; }"
                       "QToolButton:disabled { background: %1; }"
                       "QToolButton::menu-indicator { image: url(none.jpg); }"
                       "QToolButton:hover:!pressed { background: %2; }"
                       "QToolButton:hover { background: %3; }")
            .arg(plain, gradient("#08619e", "#033f68"), gradient("#1382cf", "#08619e"));
    // The loop variable is a reference to the pointer, so each new button is stored in the array
    // itself.
    for (QToolButton *&button : menuButtons) {
        button = new QToolButton(this);
        auto *style = new ToolButtonProxyStyle;
        // setStyle() does not take ownership, so the style is parented to its button and goes with
        // it.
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
    // Index n pairs rows[n] with menuButtons[n], so the two arrays and the bound of 3 have to
    // change together. The guide and recording widgets must already be in place, or findChild()
    // finds no row.
    for (int index = 0; index < 3; ++index) {
        if (auto *row = findChild<QBoxLayout *>(QLatin1String(rows[index])))
            row->addWidget(menuButtons[index]);
        else
            menuButtons[index]->hide();
    }
}

void MainWindow::updateTrayIcon()
{
    // Nothing to update until createTrayIcon() has run.
    if (!trayIcon)
        return;
    const QString name = QGuiApplication::applicationDisplayName();
    if (!recording) {
        trayIcon->setIcon(idleTrayIcon);
        trayIcon->setToolTip(name);
    } else if (paused) {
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
    // For example, paused and pausedAutomatically both set give "Paused (Automatic)"; with paused
    // unset, pausedAutomatically is not looked at.
    const QString state = !paused ? tr("Recording") : pausedAutomatically ? tr("Paused (Automatic)") : tr("Paused");
    setWindowTitle(tr("%1 - %2").arg(title, state));
}

// Handles the ways of using the icon: a context request only prepares the menu's entries, while a
// click or double click acts at once.
void MainWindow::systemTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // An open modal dialog greys out the recording entries, Hide and Uploads, but leaves Open and
    // Exit usable.
    const bool modal = QApplication::activeModalWidget() != nullptr;
    const bool shown = isVisible() && !isMinimized();
    switch (reason) {
    case QSystemTrayIcon::Context: {
        trayRecordAction->setVisible(!recording);
        trayRecordAction->setEnabled(!modal && !recording && isReadyToRecord);
        // While recording, exactly one of Pause and Resume is visible. An automatic pause counts
        // as still running: with paused and pausedAutomatically both true, pauseVisible is true
        // and resumeVisible false.
        const bool pauseVisible = recording && (!paused || pausedAutomatically);
        trayPauseAction->setVisible(pauseVisible);
        trayPauseAction->setEnabled(pauseVisible && !modal);
        const bool resumeVisible = recording && paused && !pausedAutomatically;
        trayResumeAction->setVisible(resumeVisible);
        trayResumeAction->setEnabled(resumeVisible && !modal);
        trayStopAction->setEnabled(recording && !modal);
        // The default entry matches what a plain click on the icon does in the same state, as the
        // Trigger case shows.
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
    // A minimised window still counts as visible to Qt, so it is ruled out separately and gets
    // Open rather than Hide.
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
    AboutBox box(this);
    box.exec();
}

// Runs the dialog to its end in a nested event loop, then restores the hotkeys and, if the dialog
// was accepted, announces the changes. Does nothing while another modal dialog is open.
void MainWindow::openPreferences(int tab)
{
    if (QApplication::activeModalWidget())
        return;
    // The rows' availability probe would find this program's own keys taken.
    Hotkeys::instance()->unregisterAll();
    bool accepted = false;
    bool proxyChanged = false;
    {
        // The inner block destroys the dialog before the hotkeys are registered again, so its
        // results are copied out first.
        PrefsDialog dialog(this);
        dialog.setCurrentTab(tab);
        accepted = dialog.exec() == QDialog::Accepted;
        proxyChanged = dialog.networkProxyChanged;
    }
    // Needed after a cancel too, since the keys were released before the dialog opened; hence it
    // comes ahead of the check of accepted.
    registerHotkeys();
    if (recordingWidget)
        recordingWidget->updateHotkeyTexts();
    if (!accepted)
        return;
    emit preferencesChanged();
    recordAudioChanged();
    if (proxyChanged) {
        // The proxy is applied before the signal, so directly connected receivers run with the new
        // settings in force.
        applyProxySettings();
        emit proxySettingsChanged();
    }
}

void MainWindow::openNetworkPreferences()
{
    openPreferences(PrefsDialog::NetworkTab);
}
