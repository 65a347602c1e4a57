// The main window's uploads window and upload notification: the main menu's
// and the tray menu's entries open the window on the upload manager's
// packages, a deletion confirmed there removes the package through the main
// window, and a finished upload is announced in the notification dialog
// unless the user asked not to see it again.
#include "ui/main/MainWindow.h"

#include "core/ApplicationSettings.h"
#include "core/Preferences.h"
#include "platform/X11WindowSystem.h"
#include "testsupport/MessageBoxAnswerer.h"
#include "testsupport/TestSupport.h"
#include "upload/UploadManager.h"
#include "upload/UploadNotificationDialog.h"
#include "upload/UploadPackage.h"
#include "upload/UploadsModel.h"
#include "upload/UploadsWindow.h"
#include "upload/tests/support/SessionFolder.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using P = UploadPackage;

QAction *actionNamed(MainWindow &window, const char *text)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == QLatin1String(text))
            return action;
    return nullptr;
}

void screenshot(QWidget &widget, const char *name)
{
    QDir().mkpath(QStringLiteral(VIDORRA_TEST_ARTIFACTS));
    widget.grab().save(QStringLiteral(VIDORRA_TEST_ARTIFACTS "/") + QLatin1String(name) + QStringLiteral(".png"));
}

class MainWindowUploadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ApplicationSettings settings;
        settings.remove(QStringLiteral("Packages"));
        settings.remove(QStringLiteral("UploadsWindow"));
        Preferences().setShowUploadNotificationDialog(true);
    }

    UploadPackage *addPackage(MainWindow &window, P::State state, const QString &title)
    {
        UploadPackage *package = window.uploads()->createPackage();
        session.fill(*package);
        package->setTitle(title);
        package->setState(state);
        EXPECT_TRUE(window.uploads()->addPackage(package));
        return package;
    }

    SessionFolder session;
};

} // namespace

TEST_F(MainWindowUploadsTest, TheMenusOpenTheUploadsWindowAndItsDeletionReachesTheManager)
{
    MainWindow window;
    UploadPackage *package = addPackage(window, P::uploadFailed, QStringLiteral("Gearbox"));
    UploadsWindow *uploads = window.uploadsList();
    ASSERT_NE(uploads, nullptr);
    EXPECT_FALSE(uploads->isVisible());
    EXPECT_EQ(uploads->tableModel()->rowCount(), 1);

    QAction *menuEntry = actionNamed(window, "&Uploads...");
    QAction *trayEntry = actionNamed(window, "Vidorra Uploads");
    ASSERT_NE(menuEntry, nullptr);
    ASSERT_NE(trayEntry, nullptr);
    EXPECT_TRUE(menuEntry->isEnabled());
    menuEntry->trigger();
    EXPECT_TRUE(uploads->isVisible());
    uploads->close();
    EXPECT_FALSE(uploads->isVisible());
    trayEntry->trigger();
    EXPECT_TRUE(uploads->isVisible());

    // Opened on a package, the window selects it.
    window.openUploads(package);
    EXPECT_EQ(uploads->tableModel()->packageAt(uploads->table()->currentIndex()), package);

    // A confirmed deletion goes through the main window to the manager.
    auto *answer = new QTimer(uploads);
    QObject::connect(answer, &QTimer::timeout, uploads, [uploads, answer] {
        if (QMessageBox *box = uploads->deletionQuestion(); box && box->isVisible()) {
            answer->stop();
            box->button(QMessageBox::Yes)->click();
        }
    });
    answer->start(50);
    uploads->deleteClicked();
    EXPECT_TRUE(window.uploads()->packageList().isEmpty());
    EXPECT_EQ(uploads->tableModel()->rowCount(), 0);

    // Hiding the main window closes the uploads window too.
    window.showWindow();
    EXPECT_TRUE(window.hideWindow());
    EXPECT_FALSE(uploads->isVisible());
}

TEST_F(MainWindowUploadsTest, AFinishedUploadIsAnnouncedInTheNotificationDialog)
{
    MainWindow window;
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::applicationState() == Qt::ApplicationActive; }, 30000));

    UploadPackage *package = addPackage(window, P::uploadComplete, QStringLiteral("<b>Gear</b>box"));
    package->setSharingOption(P::public_);
    package->setTessalineUrl(QUrl(QStringLiteral("https://v.example/v/1")));
    package->setUserNotification(P::foreground);
    window.uploads()->sendPackageUserNotifications();

    UploadNotificationDialog *notice = window.uploadNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->currentPackage(), package);
    EXPECT_EQ(notice->messageText()->text(), QStringLiteral("\"<b>Gear</b>box\""));
    EXPECT_EQ(package->userNotification(), P::none);
    screenshot(*notice, "main-window-upload-notification");

    // "Don't show this again": the next finished upload is not announced.
    notice->dontShowAgain()->setChecked(true);
    notice->close();
    EXPECT_FALSE(Preferences().showUploadNotificationDialog());
    UploadPackage *next = addPackage(window, P::uploadComplete, QStringLiteral("Bracket"));
    next->setUserNotification(P::foreground);
    window.activateWindow();
    (void)QTest::qWaitFor([] { return QApplication::applicationState() == Qt::ApplicationActive; }, 10000);
    window.uploads()->sendPackageUserNotifications();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(notice->currentPackage(), package);
    EXPECT_EQ(next->userNotification(), P::none);
}

// Exit while an upload waits for the service: the user confirms first, unless
// uploading is paused or the question was turned off; "No" keeps the program
// running, "Yes" with the tick exits and stops asking.
TEST_F(MainWindowUploadsTest, ExitWithAnUploadUnderWayAsksFirst)
{
    const MessageBoxAnswerer::Options once = MessageBoxAnswerer::Once;
    const struct
    {
        const char *name;
        bool uploadPending;
        bool uploadingPaused;
        bool confirm;
        QMessageBox::StandardButton answer;
        MessageBoxAnswerer::Options options;
        bool asked;
        bool exits;
        bool confirmAfter;
    } cases[] = {
        {"no keeps the program running, ticked or not", true, false, true, QMessageBox::No,
         once | MessageBoxAnswerer::TickDontShowAgain, true, false, true},
        {"yes exits", true, false, true, QMessageBox::Yes, once, true, true, true},
        {"yes with the tick exits and stops asking", true, false, true, QMessageBox::Yes,
         once | MessageBoxAnswerer::TickDontShowAgain, true, true, false},
        {"the question turned off exits at once", true, false, false, QMessageBox::No, once, false, true, false},
        {"paused uploads never ask", true, true, true, QMessageBox::No, once, false, true, true},
        {"nothing pending exits at once", false, false, true, QMessageBox::No, once, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Preferences().setConfirmExitWhileUploading(c.confirm);
        MainWindow window;
        if (c.uploadingPaused)
            window.uploads()->pauseUploading();
        if (c.uploadPending) {
            // Ready to upload, its request to the service under way.
            UploadPackage *package = addPackage(window, P::readyToUpload, QStringLiteral("Gearbox"));
            SessionFolder::writePackageFile(*package, 4096);
            package->setRequestPending(true);
        }
        ASSERT_EQ(window.uploads()->isUploadPending(), c.uploadPending && !c.uploadingPaused);
        window.hideWindow();

        MessageBoxAnswerer answerer(c.answer, c.options);
        QTimer::singleShot(0, &window, &MainWindow::exitApplication);
        EXPECT_EQ(TestSupport::eventLoopQuitWithin(c.exits ? 30000 : 5000), c.exits);
        EXPECT_EQ(answerer.titles, c.asked ? QStringList{QStringLiteral("Confirm Exit")} : QStringList());
        if (c.asked) {
            EXPECT_EQ(answerer.sizes.value(0), QSize(300, 200));
            EXPECT_EQ(answerer.cutParts.value(0), QStringList()) << "everything in the box fits it";
            EXPECT_EQ(answerer.texts.value(0),
                      QStringLiteral("If you exit, your uploads will be paused\nand will not continue until you "
                                     "restart\nthe program.\n\nAre you sure you want to exit?"));
        }
        EXPECT_EQ(Preferences().confirmExitWhileUploading(), c.confirmAfter);
        // The question brings the window up; the program stays with it.
        EXPECT_EQ(window.isVisible(), c.asked && !c.exits);
    }
    Preferences().setConfirmExitWhileUploading(true);
}

// A request to end the program from outside (a later start with "-stop",
// the launcher's Exit) while the exit question is open ends the program: the
// question counts as cancelled, its "Don't show this again" untouched.
TEST_F(MainWindowUploadsTest, AnExitFromOutsideEndsTheProgramWhileTheExitQuestionIsOpen)
{
    Preferences().setConfirmExitWhileUploading(true);
    MainWindow window;
    UploadPackage *package = addPackage(window, P::readyToUpload, QStringLiteral("Gearbox"));
    SessionFolder::writePackageFile(*package, 4096);
    package->setRequestPending(true);
    ASSERT_TRUE(window.uploads()->isUploadPending());
    window.winId();

    // The user's own exit opens the question; while it waits for an
    // answer, the exit message arrives through the display.
    QStringList asked;
    bool posted = false;
    QTimer outside;
    QObject::connect(&outside, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || posted)
            return;
        asked << box->windowTitle();
        EXPECT_EQ(box->size(), QSize(300, 200)) << "the question's fixed size";
        if (auto *tick = box->findChild<QCheckBox *>())
            tick->setChecked(true);
        posted = X11WindowSystem().postMessage(
            WindowSystem::WindowId(window.winId()),
            WindowMessage{WindowMessage::Exit, WindowMessage::ExitGuardWParam, WindowMessage::ExitGuardLParam});
    });
    outside.start(50);
    QTimer::singleShot(0, &window, &MainWindow::exitApplication);
    EXPECT_TRUE(TestSupport::eventLoopQuitWithin(30000));
    EXPECT_TRUE(posted);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Confirm Exit")});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(Preferences().confirmExitWhileUploading()) << "a cancelled question changes nothing";
}
