// The uploads window over the real upload manager and the stand-in upload
// service: the table follows a package through processing, upload, pause,
// failure, retry and deletion (Qt's model tester watches every change), the
// window's buttons drive the manager, and titles are shown as text.
#include "upload/UploadsWindow.h"

#include "core/ApplicationSettings.h"
#include "support/SessionFolder.h"
#include "support/StandInUploadService.h"
#include "upload/UploadManager.h"
#include "upload/UploadsModel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using P = UploadPackage;
using M = UploadsModel;

// Teardown runs backwards through the members: the tester goes before the window whose model it
// watches, the window before the manager it is attached to, and the session folder and the service
// go last. A new member that refers to one of these belongs below it.
class UploadsWindowTest : public ::testing::Test
{
protected:
    // Settings outlive a single test, so a package queue or a window layout left by an earlier
    // test would otherwise show up in this one. Local copies are kept so that the tests can still
    // look for the package file after an upload.
    void SetUp() override
    {
        ApplicationSettings settings;
        settings.remove(QStringLiteral("Packages"));
        settings.remove(QStringLiteral("UploadsWindow"));
        settings.setValue(QStringLiteral("Options/keepLocalCopies"), true);
    }

    // One service per test program run: the address table is read once.
    bool startService(const QStringList &options)
    {
        // The address is known only once the service has started, so the setting is written after
        // that. Tests that upload call this before openWindow, so that the address is in place
        // before a manager exists.
        service = std::make_unique<StandInUploadService>();
        if (!service->start(options))
            return false;
        ApplicationSettings().setValue(QStringLiteral("Web/Upload"), service->baseUrl());
        return true;
    }

    // The manager, its window wired as the main window wires them, and the
    // model tester.
    void openWindow()
    {
        manager = std::make_unique<UploadManager>();
        // The window starts with the manager's own pause state, so both agree before any signal
        // has passed between them.
        window = std::make_unique<UploadsWindow>(nullptr, manager->isUploadingPaused());
        window->attach(manager.get());
        tester = std::make_unique<QAbstractItemModelTester>(window->tableModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The window only asks for a removal, and the manager carries it out. Without this
        // connection a confirmed deletion would change neither the queue nor the table.
        QObject::connect(window.get(), &UploadsWindow::removePackage, manager.get(), &UploadManager::removePackage);
        window->show();
        // A failed ASSERT leaves only this helper. The calling test is marked as failed but
        // carries on with its next line.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Fills the package from the fixture's session folder and then sets title and state, so that
    // the test's own values stand whatever the filling wrote. There is just one such folder per
    // test, so a second package that needs its own files must bring its own SessionFolder.
    UploadPackage *addPackage(P::State state, const QString &title)
    {
        UploadPackage *package = manager->createPackage();
        session.fill(*package);
        package->setTitle(title);
        package->setState(state);
        EXPECT_TRUE(manager->addPackage(package));
        return package;
    }

    // The row is looked up anew on every call, because adding and clearing packages moves rows. A
    // package that is no longer in the table gives an invalid index and so an empty string, not a
    // crash.
    QString cell(UploadPackage *package, int column) const
    {
        const QModelIndex index = window->tableModel()->indexOfPackage(package);
        return index.sibling(index.row(), column).data().toString();
    }

    // Events are processed while waiting, which is what lets the upload go on at all. On a timeout
    // the state and the error code are reported as well, since the status text alone can stand for
    // several states. The result is returned so that callers can ASSERT on it and stop.
    bool waitForStatus(UploadPackage *package, const char *status, int timeoutMs = 120000)
    {
        const bool reached = QTest::qWaitFor([&] { return cell(package, M::StatusColumn) == QLatin1String(status); },
                                             timeoutMs);
        if (!reached)
            ADD_FAILURE() << "status " << cell(package, M::StatusColumn).toStdString() << ", state "
                          << P::stateName(package->state()).toStdString() << ", error "
                          << package->uploadErrorCode() << ", waiting for " << status;
        return reached;
    }

    // Pictures are for people to look at. Nothing compares them, and a failed save does not fail
    // the test.
    void screenshot(const char *name)
    {
        QDir().mkpath(QStringLiteral(VIDORRA_TEST_ARTIFACTS));
        window->grab().save(QStringLiteral(VIDORRA_TEST_ARTIFACTS "/") + QLatin1String(name) + QStringLiteral(".png"));
    }

    // Answers the deletion question once it is open.
    void answerDeletion(QMessageBox::StandardButton answer, QString *shownText = nullptr,
                        Qt::TextFormat *format = nullptr)
    {
        // Start this before clicking Delete: the click returns only after the question has been
        // answered, so code placed after it would come too late. The timer keeps firing while the
        // question is open and looks for the box every 50 ms. The output pointers are written from
        // there, so they must stay valid until the click returns.
        auto *timer = new QTimer(window.get());
        QObject::connect(timer, &QTimer::timeout, window.get(), [this, timer, answer, shownText, format] {
            QMessageBox *box = window->deletionQuestion();
            if (!box || !box->isVisible())
                return;
            // Stopped before the button is clicked, so that no later tick can answer the same
            // question twice.
            timer->stop();
            timer->deleteLater();
            // This is the object name Qt gives to the label with the box's main text. If no such
            // label is found, the caller's variables stay as they were, so callers start them with
            // values that would fail their checks.
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                if (shownText)
                    *shownText = label->text();
                if (format)
                    *format = label->textFormat();
            }
            box->button(answer)->click();
        });
        timer->start(50);
    }

    static QToolButton *pauseButton(UploadsWindow &w) { return w.pauseButton; }
    static QToolButton *retryButton(UploadsWindow &w) { return w.retryButton; }
    static QPushButton *deleteButton(UploadsWindow &w) { return w.deleteButton; }
    static QPushButton *clearButton(UploadsWindow &w) { return w.clearButton; }

    std::unique_ptr<StandInUploadService> service;
    SessionFolder session;
    std::unique_ptr<UploadManager> manager;
    std::unique_ptr<UploadsWindow> window;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(UploadsWindowTest, FollowsAPackageThroughProcessingUploadAndPause)
{
    // Slow replies keep the upload going long enough to pause it.
    ASSERT_TRUE(startService({QStringLiteral("--slow"), QStringLiteral("600")}));
    openWindow();
    window->signInStateChanged(true);
    EXPECT_EQ(pauseButton(*window)->text(), QStringLiteral("Pause Processing and Uploading"));
    // There is nothing completed to clear and nothing to retry yet. An idle Clear button is
    // disabled, whereas an idle Retry button is hidden.
    EXPECT_FALSE(clearButton(*window)->isEnabled());
    EXPECT_FALSE(retryButton(*window)->isVisible());

    UploadPackage *package = addPackage(P::readyToProcess, QStringLiteral("Gearbox"));
    EXPECT_EQ(window->tableModel()->rowCount(), 1);
    EXPECT_EQ(cell(package, M::NameColumn), QStringLiteral("Gearbox"));
    EXPECT_EQ(cell(package, M::StatusColumn), QStringLiteral("Pending"));

    package->setState(P::processing);
    package->setProcessingProgress(55);
    EXPECT_EQ(cell(package, M::StatusColumn), QStringLiteral("Processing"));
    EXPECT_EQ(cell(package, M::ProcessedColumn), QStringLiteral("55%"));
    // Recording changes only what is shown. The package stays in the processing state, and the
    // cell reads Paused because the window was told about the recording.
    window->recordingStarted();
    EXPECT_EQ(cell(package, M::StatusColumn), QStringLiteral("Paused"));
    window->recordingStopped();

    package->setState(P::processingComplete);
    package->setState(P::readyToAssemble);
    // The states are set by hand, as no processing runs in this test. The file is written before
    // the package becomes assemblyComplete, because its size is expected in the table from that
    // state on. Here it is 3 * 262144 + 1000 = 787432 bytes, shown as 787 KB.
    const QByteArray content = SessionFolder::writePackageFile(*package, 3 * 262144 + 1000);
    package->setState(P::assemblyComplete);
    EXPECT_EQ(cell(package, M::SizeColumn), M::formatSize(content.size()));
    package->setState(P::readyToUpload);

    // From here the manager is in charge: it picks up the package that is ready and changes its
    // states itself, so the test can only wait for them.
    ASSERT_TRUE(waitForStatus(package, "Uploading"));
    EXPECT_TRUE(cell(package, M::SpeedColumn).endsWith(QLatin1String("/s")));
    screenshot("uploads-window-uploading");

    // The button asks the manager; the window changes when the manager answers.
    QTest::mouseClick(pauseButton(*window), Qt::LeftButton);
    // No waiting is needed: the click is delivered at once, and the manager's answer has reached
    // the window before the click returns.
    EXPECT_TRUE(manager->isUploadingPaused());
    EXPECT_TRUE(window->isPaused());
    EXPECT_EQ(pauseButton(*window)->text(), QStringLiteral("Resume Processing and Uploading"));
    // The upload may have left the uploading state by the time of the pause. The cells are checked
    // only if it has not, since a completed package would rightly show something else.
    if (package->state() == P::uploading) {
        EXPECT_EQ(cell(package, M::StatusColumn), QStringLiteral("Paused"));
        EXPECT_EQ(cell(package, M::SpeedColumn), QString());
        EXPECT_EQ(cell(package, M::EtaColumn), QString());
    }
    screenshot("uploads-window-paused");

    QTest::mouseClick(pauseButton(*window), Qt::LeftButton);
    EXPECT_FALSE(manager->isUploadingPaused());
    EXPECT_EQ(pauseButton(*window)->text(), QStringLiteral("Pause Processing and Uploading"));
    // Waiting for the end also proves that the resumed upload finishes. The stored bytes are then
    // compared with the original, which would reveal a part lost or sent twice around the pause.
    ASSERT_TRUE(waitForStatus(package, "Completed"));
    EXPECT_EQ(cell(package, M::UploadedColumn), QStringLiteral("100%"));
    EXPECT_EQ(cell(package, M::SizeColumn), M::formatSize(content.size()));
    QFile stored(service->completedFile());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes of both
    // arrays.
    EXPECT_TRUE(stored.readAll() == content);
    EXPECT_TRUE(clearButton(*window)->isEnabled());
    screenshot("uploads-window-completed");

    // Clearing takes completed packages out of the manager's queue, and the table follows.
    QTest::mouseClick(clearButton(*window), Qt::LeftButton);
    EXPECT_TRUE(manager->packageList().isEmpty());
    EXPECT_EQ(window->tableModel()->rowCount(), 0);
    EXPECT_TRUE(session.exists(QStringLiteral("package.zip"))); // clearing keeps the files
}

TEST_F(UploadsWindowTest, AFailedUploadIsRetriedAndDeletedAfterConfirmation)
{
    // The first chunk is refused as gone; the next attempt goes through.
    ASSERT_TRUE(startService({QStringLiteral("--refuse"), QStringLiteral("chunk:9000:0:1")}));
    openWindow();
    window->signInStateChanged(true);
    // Markup that a label would render if it guessed the format. The title has to come through
    // unchanged both in the table and in the deletion question.
    const QString title = QStringLiteral("<b>Gear</b> & <a href=\"https://example.org\">box</a>");
    UploadPackage *package = addPackage(P::readyToAssemble, title);
    const QByteArray content = SessionFolder::writePackageFile(*package, 262144 + 10);
    package->setState(P::readyToUpload);

    ASSERT_TRUE(waitForStatus(package, "Failed"));
    // The code given to the service's refusal option must reach the package unchanged.
    EXPECT_EQ(package->uploadErrorCode(), 9000);
    EXPECT_TRUE(retryButton(*window)->isVisible());
    EXPECT_TRUE(retryButton(*window)->isEnabled());
    EXPECT_EQ(cell(package, M::NameColumn), title);
    screenshot("uploads-window-failed");

    // The refusal applied to one attempt only, so this upload completes. With nothing left to
    // retry, the button disappears again.
    QTest::mouseClick(retryButton(*window), Qt::LeftButton);
    ASSERT_TRUE(waitForStatus(package, "Completed"));
    EXPECT_FALSE(retryButton(*window)->isVisible());

    // Nothing selected: nothing to delete.
    EXPECT_FALSE(deleteButton(*window)->isEnabled());
    window->selectPackage(package);
    EXPECT_TRUE(deleteButton(*window)->isEnabled());

    QString shown;
    // Starts as the opposite of what is expected, so the check below passes only if the label was
    // really found and read.
    Qt::TextFormat format = Qt::RichText;
    answerDeletion(QMessageBox::No, &shown, &format);
    QTest::mouseClick(deleteButton(*window), Qt::LeftButton);
    EXPECT_EQ(format, Qt::PlainText);
    // Only the end is compared, which leaves the wording of the question free. The title has to
    // stand there in double quotes with its tags still visible.
    EXPECT_TRUE(shown.endsWith(QLatin1Char('"') + title + QLatin1Char('"'))) << shown.toStdString();
    EXPECT_TRUE(manager->packageList().contains(package));

    // Read while the package is certain to exist, because after a confirmed deletion the pointer
    // must not be used.
    const QString packagePath = package->packagePath();
    answerDeletion(QMessageBox::Yes);
    QTest::mouseClick(deleteButton(*window), Qt::LeftButton);
    EXPECT_TRUE(manager->packageList().isEmpty());
    EXPECT_EQ(window->tableModel()->rowCount(), 0);
    EXPECT_FALSE(QFile::exists(packagePath));
    // The selected row went with the package, so the button must not stay enabled for a selection
    // that no longer exists.
    EXPECT_FALSE(deleteButton(*window)->isEnabled());
}

// The sign-in link is the model's own: a click on it asks for a sign-in, a
// user name that merely looks like a link does nothing.
TEST_F(UploadsWindowTest, OnlyTheSignInLinkAsksForASignIn)
{
    openWindow();
    window->signInStateChanged(false);
    UploadPackage *waiting = addPackage(P::readyToUpload, QStringLiteral("Waiting"));
    QSignalSpy signIn(window.get(), &UploadsWindow::signIn);
    QTableView *table = window->table();
    table->setColumnWidth(M::StatusColumn, 120);
    const QModelIndex status = window->tableModel()->indexOfPackage(waiting).siblingAtColumn(M::StatusColumn);
    EXPECT_EQ(status.data().toString(), M::signInLinkText());
    QTest::mouseMove(table->viewport(), table->visualRect(status).center());
    // Called directly so that the cursor check does not depend on whether the platform delivers
    // the mouse move above as a hover.
    window->entered(status);
    EXPECT_EQ(table->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(status).center());
    ASSERT_EQ(signIn.count(), 1);
    // The signal carries the window itself as its argument.
    EXPECT_EQ(signIn.at(0).at(0).value<QWidget *>(), window.get());
    screenshot("uploads-window-sign-in");

    // Exactly the text of the model's own link, so the two cells cannot be told apart by what they
    // say. Only the link role differs, and both the cursor and the click have to go by that.
    waiting->setUserName(QStringLiteral("<a href=\"#\">Sign in required</a>"));
    window->packageChanged(waiting);
    const QModelIndex id = status.siblingAtColumn(M::IdColumn);
    window->entered(id);
    EXPECT_EQ(table->viewport()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(id).center());
    // Still the one request from the real link: the click on the user name added none.
    EXPECT_EQ(signIn.count(), 1);
}

TEST_F(UploadsWindowTest, SizePositionAndColumnWidthsAreKeptAndBadOnesIgnored)
{
    openWindow();
    window->table()->setColumnWidth(M::NameColumn, 200);
    window->resize(700, 400);
    window->move(100, 120);
    QTest::qWait(100);
    // Read back after a short wait instead of assuming (100, 120), because a window system may
    // place the window a little differently.
    const QPoint position = window->pos();
    // Closing is what stores the layout that the next window reads.
    window->close();
    EXPECT_TRUE(window->isHidden());

    // A column the user collapsed comes back at its default width.
    {
        ApplicationSettings settings;
        QVariantList widths = settings.value(QStringLiteral("UploadsWindow/columnWidths")).toList();
        ASSERT_EQ(widths.size(), 10);
        EXPECT_EQ(widths.at(M::NameColumn).toInt(), 200);
        // 10 pixels is too narrow to be accepted, so the column gets its default of 90. Each
        // column is judged by itself, which is why the name column keeps its 200.
        widths[M::StatusColumn] = 10;
        settings.setValue(QStringLiteral("UploadsWindow/columnWidths"), widths);
    }
    UploadsWindow again(nullptr, false);
    again.setPackageList(&manager->packageList());
    EXPECT_EQ(again.size(), QSize(700, 400));
    EXPECT_EQ(again.pos(), position);
    EXPECT_EQ(again.table()->columnWidth(M::NameColumn), 200);
    EXPECT_EQ(again.table()->columnWidth(M::StatusColumn), 90);

    // A list from a version with other columns, and a position on no screen.
    ApplicationSettings settings;
    // Three widths for ten columns: the whole list is dropped, even the entries that would fit, so
    // the name column is 140 and not 300.
    settings.setValue(QStringLiteral("UploadsWindow/columnWidths"), QVariantList{300, 300, 300});
    settings.setValue(QStringLiteral("UploadsWindow/position"), QPoint(-30000, -30000));
    settings.sync();
    UploadsWindow third(nullptr, false);
    third.setPackageList(&manager->packageList());
    // The size 700 x 400 was stored earlier, but with a position on no screen it is not used
    // either, and the window opens at its default size.
    EXPECT_EQ(third.size(), QSize(660, 320));
    EXPECT_EQ(third.table()->columnWidth(M::NameColumn), 140);
    EXPECT_EQ(third.table()->columnWidth(M::DateColumn), 130);
    EXPECT_EQ(third.table()->columnWidth(M::SpeedColumn), 70);
}

TEST_F(UploadsWindowTest, TheContextMenuOffersWhatThePackageAllows)
{
    openWindow();
    UploadPackage *package = addPackage(P::uploadComplete, QStringLiteral("Gearbox"));
    // Hidden actions are left out, since they are part of the menu without being offered. The map
    // sorts by text, so the lists compared below are alphabetical and say nothing about the order
    // in the menu.
    const auto actions = [](QMenu *menu) {
        QMap<QString, QAction *> byText;
        for (QAction *action : menu->actions())
            if (!action->isSeparator() && action->isVisible())
                byText.insert(action->text(), action);
        return byText;
    };
    // The caller owns the menu it gets back. The second argument tells whether Shift is held.
    std::unique_ptr<QMenu> plain(window->createContextMenu(package, false));
    auto offered = actions(plain.get());
    EXPECT_EQ(offered.keys(), (QStringList{QStringLiteral("Copy Link"), QStringLiteral("E-mail Link"),
                                           QStringLiteral("Open Link")}));
    // Without an address the link actions stay visible but disabled. They become usable once the
    // package has its address.
    EXPECT_FALSE(offered.value(QStringLiteral("Open Link"))->isEnabled());

    package->setTessalineUrl(QUrl(QStringLiteral("https://vidorra.example/v/1")));
    package->setShareTessalineUrl(QUrl(QStringLiteral("https://vidorra.example/v/1?share")));
    package->setState(P::missingFiles);
    // With the folder gone, its action must still be listed but disabled.
    QDir(session.path()).removeRecursively();
    std::unique_ptr<QMenu> shifted(window->createContextMenu(package, true));
    offered = actions(shifted.get());
    EXPECT_TRUE(offered.value(QStringLiteral("Open Link"))->isEnabled());
    EXPECT_TRUE(offered.value(QStringLiteral("Open Link"))->font().bold());
    EXPECT_TRUE(offered.contains(QStringLiteral("Share with Users and Groups")));
    ASSERT_TRUE(offered.contains(QStringLiteral("Open Containing Folder")));
    EXPECT_FALSE(offered.value(QStringLiteral("Open Containing Folder"))->isEnabled());
    EXPECT_TRUE(offered.contains(QStringLiteral("Repair")));
    // A click beside the rows has no package, and then no menu is made at all.
    EXPECT_EQ(window->createContextMenu(nullptr, true), nullptr);
}

// With Shift held, Repair is offered for exactly the recordings that need
// it. Chosen for one whose processing failed (a run the program did not
// survive), it sends the recording back to processing: the crash guard and
// the killed run's state are dropped, the queue on disk says so, and the
// manager reports the repair that makes the main window start processing.
// A recording whose raw video is gone cannot be sent back: it shows its
// missing files and no repair is reported.
TEST_F(UploadsWindowTest, RepairIsOfferedForFailedRecordingsAndSendsThemBackToProcessing)
{
    openWindow();
    // An absent action and a hidden one both give a null pointer, as the user could choose
    // neither.
    const auto repairIn = [](QMenu &menu) -> QAction * {
        for (QAction *action : menu.actions())
            if (action->text() == QLatin1String("Repair") && action->isVisible())
                return action;
        return nullptr;
    };
    UploadPackage *failed = addPackage(P::preparing, QStringLiteral("Flange"));
    // Walks the enumerators by number, so it relies on the states from preparing to missingFiles
    // having consecutive values. A state inserted between them is tested too, and is expected to
    // offer no repair unless it is added to the condition below.
    for (int state = P::preparing; state <= P::missingFiles; ++state) {
        failed->setState(P::State(state));
        SCOPED_TRACE(P::stateName(P::State(state)).toStdString());
        std::unique_ptr<QMenu> menu(window->createContextMenu(failed, true));
        EXPECT_EQ(repairIn(*menu) != nullptr, state == P::processingFailed || state == P::assemblyFailed || state == P::notFound
                               || state == P::missingFiles);
    }

    failed->setState(P::processingFailed);
    failed->setCrashGuard(true);
    failed->setRestoreState({{QStringLiteral("final video processed"), QStringLiteral("0:00:02+00@10")}});
    EXPECT_EQ(cell(failed, M::StatusColumn), QStringLiteral("Error"));
    // The signal is overloaded, so the spy has to name the version that carries the package.
    QSignalSpy repaired(manager.get(), qOverload<UploadPackage *>(&UploadManager::packageRepaired));
    {
        std::unique_ptr<QMenu> menu(window->createContextMenu(failed, true));
        QAction *repair = repairIn(*menu);
        ASSERT_NE(repair, nullptr);
        repair->trigger();
    }
    EXPECT_EQ(failed->state(), P::readyToProcess);
    EXPECT_FALSE(failed->crashGuard());
    EXPECT_TRUE(failed->restoreState().isEmpty());
    EXPECT_EQ(cell(failed, M::StatusColumn), QStringLiteral("Pending"));
    ASSERT_EQ(repaired.count(), 1);
    EXPECT_EQ(repaired.at(0).at(0).value<UploadPackage *>(), failed);
    {
        // A second manager reads the stored queue while the first still runs. This shows that the
        // repair was saved at once and would survive the program being killed right after it.
        UploadManager reloaded;
        ASSERT_EQ(reloaded.packageList().size(), 1);
        EXPECT_EQ(reloaded.packageList().first()->state(), P::readyToProcess);
        EXPECT_FALSE(reloaded.packageList().first()->crashGuard());
    }

    // A folder of its own, because the fixture's folder already belongs to the first package and
    // must stay complete.
    SessionFolder damaged;
    UploadPackage *lost = manager->createPackage();
    damaged.fill(*lost);
    lost->setState(P::processingFailed);
    ASSERT_TRUE(manager->addPackage(lost));
    // Removed only after the package was added, so the loss is first noticed by the repair itself.
    ASSERT_TRUE(damaged.remove(QStringLiteral("tessaline_capture.rle")));
    // The spy still holds the signal of the first repair, and without this the final count would
    // be 1.
    repaired.clear();
    {
        std::unique_ptr<QMenu> menu(window->createContextMenu(lost, true));
        QAction *repair = repairIn(*menu);
        // The state alone decides whether Repair is offered. Whether the files are still there is
        // found out only when it is chosen.
        ASSERT_NE(repair, nullptr);
        repair->trigger();
    }
    EXPECT_EQ(lost->state(), P::missingFiles);
    EXPECT_EQ(cell(lost, M::StatusColumn), QStringLiteral("Error"));
    EXPECT_EQ(repaired.count(), 0);
}
