// The main window's tray icon in a real tray host (the test environment's
// trayer): it is embedded there, a click on it through the X server shows and
// hides the window, its menu offers what fits the window's state, and its
// actions and clicks drive a real recording whose state the icon follows.
#include "ui/main/MainWindow.h"

#include "core/Preferences.h"
#include "testsupport/TestSupport.h"
#include "ui/recording/RecordingWidget.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The parent of an X window; 0 when it cannot be read.
quint32 parentWindow(quint32 window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    quint32 parent = 0;
    if (!xcb_connection_has_error(connection)) {
        if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr)) {
            if (tree->parent != tree->root)
                parent = tree->parent;
            std::free(tree);
        }
    }
    xcb_disconnect(connection);
    return parent;
}

// The widget in which Qt draws the tray icon.
QWidget *trayIconWidget()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return widget;
    }
    return nullptr;
}

QImage image(const QIcon &icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

QAction *action(QMenu *menu, const QString &text)
{
    for (QAction *candidate : menu->actions()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace

TEST(TrayIconSerialTest, LivesInTheTrayHost)
{
    ASSERT_TRUE(TestSupport::hasDisplay());
    ASSERT_TRUE(TestSupport::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30000))
        << "the tray host runs";
    QTemporaryDir data;
    Preferences().setLocalDataPath(data.path());
    Preferences().setRecordAudio(false);

    MainWindow window;
    window.showWindow();
    auto *tray = window.findChild<QSystemTrayIcon *>();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isVisible());
    ASSERT_TRUE(TestSupport::waitUntil(
        [] { return trayIconWidget() && parentWindow(quint32(trayIconWidget()->winId())) != 0; }, 30000))
        << "the icon's window is embedded in the tray host";
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Vidorra"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vidorra"));
    EXPECT_EQ(image(tray->icon()), image(QApplication::windowIcon()));

    // A click on the icon, through the X server, hides the window and shows it again.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.isVisible(); }, 30000));
    // Where the tray host placed it only the X server knows: the click is
    // aimed relative to the icon's own window.
    const quint32 iconWindow = quint32(trayIconWidget()->winId());
    const QPoint centre = trayIconWidget()->rect().center();
    const auto click = [&] {
        ASSERT_EQ(TestSupport::runProgram(QStringLiteral("xdotool"),
                                          {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                           QString::number(iconWindow), QString::number(centre.x()),
                                           QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")}),
                  0);
    };
    click();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !window.isVisible(); }, 30000));
    QTest::qWait(600); // not a double click
    click();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window.isVisible(); }, 30000));

    // The first close leaves a message on the tray icon; a click on it shows
    // the window again. Later closes only hide the window.
    const auto balloon = [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0 && widget->isVisible())
                return widget;
        }
        return static_cast<QWidget *>(nullptr);
    };
    window.close();
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return balloon() != nullptr; }, 30000));
    QStringList balloonTexts;
    for (const QLabel *label : balloon()->findChildren<QLabel *>())
        balloonTexts << label->text();
    EXPECT_TRUE(balloonTexts.contains(
        QStringLiteral("Vidorra is still running. Right-click on the system tray icon for a menu of options.")))
        << balloonTexts.join(QLatin1Char('|')).toStdString();
    QTest::mouseClick(balloon(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window.isVisible(); }, 30000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return balloon() == nullptr; }, 30000));
    window.close();
    EXPECT_FALSE(window.isVisible());
    QTest::qWait(300);
    EXPECT_EQ(balloon(), nullptr);
    window.showWindow();

    QMenu *menu = tray->contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction *entry : menu->actions()) {
        if (!entry->isSeparator())
            texts << entry->text();
    }
    EXPECT_EQ(texts, (QStringList{"Record", "Pause", "Resume", "Stop", "Open Vidorra", "Hide Vidorra", "Vidorra Uploads",
                                  "Exit"}));

    // While a modal dialog is open the menu offers nothing that acts.
    {
        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        ASSERT_TRUE(TestSupport::waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 30000));
        window.systemTrayActivated(QSystemTrayIcon::Context);
        for (const char *text : {"Record", "Pause", "Resume", "Stop", "Hide Vidorra", "Vidorra Uploads"})
            EXPECT_FALSE(action(menu, QString::fromLatin1(text))->isEnabled()) << text;
        EXPECT_TRUE(action(menu, "Exit")->isEnabled());

        // A right click on the icon, through the X server, opens that menu
        // although the dialog keeps the mouse from the program's other windows.
        ASSERT_FALSE(menu->isVisible());
        ASSERT_EQ(TestSupport::runProgram(QStringLiteral("xdotool"),
                                          {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                           QString::number(iconWindow), QString::number(centre.x()),
                                           QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("3")}),
                  0);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return menu->isVisible(); }, 30000))
            << "the menu opens with the dialog open";
        for (const char *text : {"Record", "Hide Vidorra", "Vidorra Uploads"})
            EXPECT_FALSE(action(menu, QString::fromLatin1(text))->isEnabled()) << text;
        EXPECT_TRUE(action(menu, "Exit")->isEnabled());
        menu->hide();
    }

    // Idle, the default entry opens or hides the window.
    window.systemTrayActivated(QSystemTrayIcon::Context);
    EXPECT_TRUE(action(menu, "Record")->isVisible());
    EXPECT_TRUE(action(menu, "Record")->isEnabled());
    EXPECT_FALSE(action(menu, "Pause")->isVisible());
    EXPECT_FALSE(action(menu, "Resume")->isVisible());
    EXPECT_FALSE(action(menu, "Stop")->isEnabled());
    EXPECT_EQ(menu->defaultAction(), action(menu, "Hide Vidorra"));
    window.systemTrayMenuAboutToShow();
    EXPECT_FALSE(action(menu, "Open Vidorra")->isVisible());
    EXPECT_TRUE(action(menu, "Hide Vidorra")->isVisible());
    action(menu, "Hide Vidorra")->trigger();
    EXPECT_FALSE(window.isVisible());
    window.systemTrayActivated(QSystemTrayIcon::Context);
    EXPECT_EQ(menu->defaultAction(), action(menu, "Open Vidorra"));
    window.systemTrayMenuAboutToShow();
    EXPECT_TRUE(action(menu, "Open Vidorra")->isVisible());
    action(menu, "Open Vidorra")->trigger();
    EXPECT_TRUE(window.isVisible());
}

TEST(TrayIconSerialTest, MenuAndClicksDriveTheRecording)
{
    ASSERT_TRUE(TestSupport::hasDisplay());
    QTemporaryDir data;
    Preferences().setLocalDataPath(data.path());
    Preferences().setRecordAudio(false);

    using State = MainWindow::RecordingState;
    MainWindow window;
    window.showWindow();
    auto *widget = window.findChild<RecordingWidget *>();
    ASSERT_NE(widget, nullptr);
    widget->staticRegionSelected(QRect(0, 0, 640, 480));
    auto *tray = window.findChild<QSystemTrayIcon *>();
    ASSERT_NE(tray, nullptr);
    QMenu *menu = tray->contextMenu();
    const QImage recordImage = image(QIcon(QStringLiteral(":/Tessaline/icons/record32x32.png")));
    const QImage pauseImage = image(QIcon(QStringLiteral(":/Tessaline/icons/pause32x32.png")));
    ASSERT_FALSE(recordImage.isNull());
    const auto expectState = [&](State state, const QImage &icon, const char *status) {
        EXPECT_EQ(window.recordingState(), state);
        EXPECT_EQ(image(tray->icon()), icon) << status;
        const QString suffix = *status ? QStringLiteral(" - ") + QString::fromLatin1(status) : QString();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Vidorra") + suffix);
    };

    window.systemTrayActivated(QSystemTrayIcon::Context);
    action(menu, "Record")->trigger();
    ASSERT_EQ(window.recordingState(), State::Recording);
    expectState(State::Recording, recordImage, "Recording");
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Vidorra - Recording"));

    window.systemTrayActivated(QSystemTrayIcon::Context);
    EXPECT_FALSE(action(menu, "Record")->isVisible());
    EXPECT_TRUE(action(menu, "Pause")->isVisible());
    EXPECT_FALSE(action(menu, "Resume")->isVisible());
    EXPECT_TRUE(action(menu, "Stop")->isEnabled());
    EXPECT_EQ(menu->defaultAction(), action(menu, "Pause"));
    action(menu, "Pause")->trigger();
    expectState(State::Paused, pauseImage, "Paused");
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Vidorra - Paused"));

    window.systemTrayActivated(QSystemTrayIcon::Context);
    EXPECT_FALSE(action(menu, "Pause")->isVisible());
    EXPECT_TRUE(action(menu, "Resume")->isVisible());
    EXPECT_EQ(menu->defaultAction(), action(menu, "Resume"));
    action(menu, "Resume")->trigger();
    expectState(State::Recording, recordImage, "Recording");

    // A single click pauses and resumes; during an automatic pause it makes
    // the pause the user's own, and the next click resumes.
    window.systemTrayActivated(QSystemTrayIcon::Trigger);
    expectState(State::Paused, pauseImage, "Paused");
    window.systemTrayActivated(QSystemTrayIcon::Trigger);
    expectState(State::Recording, recordImage, "Recording");
    window.pauseRecording(true);
    expectState(State::PausedAutomatically, pauseImage, "Paused (Automatic)");
    window.systemTrayActivated(QSystemTrayIcon::Context);
    EXPECT_TRUE(action(menu, "Pause")->isVisible()) << "an automatic pause can be made the user's";
    window.systemTrayActivated(QSystemTrayIcon::Trigger);
    expectState(State::Paused, pauseImage, "Paused");
    window.systemTrayActivated(QSystemTrayIcon::Trigger);
    expectState(State::Recording, recordImage, "Recording");

    window.systemTrayActivated(QSystemTrayIcon::Context);
    action(menu, "Stop")->trigger();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window.recordingState() == State::Idle; }, 30000));
    expectState(State::Idle, image(QApplication::windowIcon()), "");
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Vidorra"));

    // The recording was too short and went; its message box goes too.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(top))
            box->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
