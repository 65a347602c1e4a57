// The main window as the hub of its strips: the guide's status line after
// kept, discarded and uploaded recordings, signed in and not; the sign-in
// state reaching the steps strip and the uploads window; the links of the
// strips, the uploads window and the upload notice opening what they name;
// and the wait for the upload address of a recording kept while signed in.
// Recordings go the window's own road (stop, the capture's report, the
// preview answered as a user would); uploads go to the stand-in service.
// Serial: the notice of a background upload waits for the window to be
// activated, which other programs on a shared display can take.
#include "ui/main/MainWindow.h"

#include "core/ApplicationSettings.h"
#include "core/Preferences.h"
#include "core/tests/support/RawVideoFixture.h"
#include "testsupport/RecordingBrowser.h"
#include "testsupport/TestSupport.h"
#include "ui/signin/GuideWidget.h"
#include "ui/dialogs/PrefsDialog.h"
#include "ui/recording/RecordingWidget.h"
#include "ui/signin/SessionButton.h"
#include "ui/signin/StepsWidget.h"
#include "ui/tests/support/PreviewDialogDriver.h"
#include "ui/tests/support/WebServicesAccount.h"
#include "upload/UploadManager.h"
#include "upload/UploadNotificationDialog.h"
#include "upload/UploadPackage.h"
#include "upload/UploadsModel.h"
#include "upload/UploadsWindow.h"
#include "upload/WebUrls.h"
#include "upload/tests/support/SessionFolder.h"
#include "upload/tests/support/StandInUploadService.h"
#include "waypoints/Waypoints.h"

#include <qvwebservicesui/WebServicesUIManager.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using P = UploadPackage;

class MainWindowStatusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataDir.isValid());
        ApplicationSettings settings;
        settings.remove(QStringLiteral("Packages"));
        settings.sync();
        Preferences().setLocalDataPath(dataDir.path());
        Preferences().setRecordAudio(false);
        Preferences().setShowUploadNotificationDialog(true);
        Preferences().setShowSignInLaterDialog(false);
        unsetenv("QVWEBSERVICES_LOGIN");
    }

    void TearDown() override
    {
        window.reset();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget))
                box->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApplicationSettings().remove(QStringLiteral("Packages"));
        ApplicationSettings().remove(QStringLiteral("Web/Upload"));
        Preferences().setShowSignInLaterDialog(true);
        unsetenv("QVWEBSERVICES_LOGIN");
    }

    // The window with a screen region as its target, recording space to spare.
    void makeWindow()
    {
        window = std::make_unique<MainWindow>();
        window->recordingWidget->staticRegionSelected(QRect(0, 0, 640, 480));
        window->recordingSpaceQuery = [](const QDir &) { return quint64(100) << 30; };
        window->reportRecordingSpaceAvailable();
    }

    // One recording of 5 s: stopped, reported by the capture, its preview
    // answered. Returns the kept package (null when discarded).
    UploadPackage *record(PreviewDialogDriver::Action action)
    {
        const QString folder = window->makeSessionFolder(QDateTime::currentDateTime());
        EXPECT_FALSE(folder.isEmpty());
        const QString rawVideo = folder + QStringLiteral("/tessaline_capture.rle");
        RawVideoFixture::writeRawVideo(rawVideo, 10, RawVideoFixture::steadyFrames(3));
        const qsizetype before = window->uploads()->packageList().size();
        window->sessionFolderPath = folder;
        window->waypoints->setDirectoryPath(folder);
        window->enterRecordingState();
        window->stopRecording();
        PreviewDialogDriver user(action);
        window->videoCaptureComplete(rawVideo, TimeUtils::PrecisionTimeStamp::fromMicroseconds(1000),
                                     TimeUtils::TimeCode(50, 10), ErrorCodes::RecordingStopped);
        EXPECT_EQ(user.dialogsHandled(), 1);
        const QList<UploadPackage *> &list = window->uploads()->packageList();
        return list.size() > before ? list.last() : nullptr;
    }

    // The window, its user signed in "Later", and one recording kept, its
    // processing held off so that the test decides when it is done.
    UploadPackage *recordKeptAfterSignInLater()
    {
        makeWindow();
        window->signInLater();
        window->uploads()->pauseUploading();
        return record(PreviewDialogDriver::Save);
    }

    // What processing and assembly leave: a package file, ready to upload.
    static void finishProcessing(UploadPackage &package)
    {
        package.setState(P::processingComplete);
        package.setState(P::readyToAssemble);
        package.setPackagePath(package.directoryPath() + QStringLiteral("/package.zip"));
        SessionFolder::writePackageFile(package, 3 * 262144 + 11);
        package.setState(P::assemblyComplete);
        package.setState(P::readyToUpload);
    }

    QString status() const { return window->guideWidget->statusTextLabel()->text(); }
    GuideWidget *guide() const { return window->guideWidget; }
    StepsWidget *steps() const { return window->stepsWidget; }
    QWidget *recordingStrip() const { return window->recordingWidget; }
    QWidget *sessionButton() const { return window->sessionButton; }
    bool signedIn() const
    {
        auto *ui = Quorvane::WebServicesUI::WebServicesUIManager::GetInstance();
        return ui && ui->IsLoggedIn();
    }
    bool waitingForProcessingStart() const { return window->waitingForProcessingStart; }

    // The browser stand-in comes first: the desktop services choose their
    // browser once per process.
    RecordingBrowser browser;
    QTemporaryDir dataDir;
    std::unique_ptr<MainWindow> window;
};

// Discarded, kept, waiting for sign-in, uploading and uploaded: the status
// line says each in turn, and "Begin Another Recording" takes the old strip
// away.
TEST_F(MainWindowStatusTest, TheStatusLineFollowsEachRecordingToItsUpload)
{
    StandInUploadService service;
    ASSERT_TRUE(service.start({QStringLiteral("--slow"), QStringLiteral("300")}));
    ApplicationSettings().setValue(QStringLiteral("Web/Upload"), service.baseUrl());
    Quorvane::WebServicesUI::WebServicesUIManager::GetInstance()->Logout();
    ASSERT_FALSE(signedIn());
    makeWindow();
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->signInLater();
    // Processing stays off, so that the test decides when it is done.
    window->uploads()->pauseUploading();

    EXPECT_EQ(record(PreviewDialogDriver::Discard), nullptr);
    EXPECT_FALSE(guide()->isHidden());
    EXPECT_EQ(status(), QStringLiteral("Recording Deleted. Click above to start again."));
    EXPECT_TRUE(steps()->isHidden());

    QTest::mouseClick(guide()->beginPushButton(), Qt::LeftButton);
    EXPECT_TRUE(guide()->isHidden());
    EXPECT_FALSE(recordingStrip()->isHidden());
    EXPECT_TRUE(steps()->isHidden());

    UploadPackage *package = record(PreviewDialogDriver::Save);
    ASSERT_NE(package, nullptr);
    EXPECT_FALSE(steps()->isHidden());
    EXPECT_EQ(status(), QStringLiteral("Processing \"Driven recording\""));

    finishProcessing(*package);
    EXPECT_EQ(status(), QStringLiteral("Pending: <a href=\"#\" style=\"color:#aad2e8;text-decoration:none;\">Sign "
                                       "In</a> to upload"));

    // The link in the status line signs in.
    setenv("QVWEBSERVICES_LOGIN", "tester:test password", 1);
    emit guide()->statusTextLabel()->linkActivated(QStringLiteral("#"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn(); }, 30000));
    // The strip of the kept recording stays; the recording strip does not come back over it.
    EXPECT_FALSE(steps()->isHidden());
    EXPECT_TRUE(recordingStrip()->isHidden());

    window->uploads()->resumeUploading();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Uploading \"Driven recording\""); }, 60000))
        << status().toStdString() << " " << package->uploadErrorCode() << "\n"
        << service.events().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return package->state() == P::uploadComplete; }, 120000))
        << P::stateName(package->state()).toStdString();
    EXPECT_EQ(status(), QStringLiteral("Recording Uploaded. Click above to start again."));
    EXPECT_EQ(steps()->titleText()->text(), QStringLiteral("<b>Congrats - Vidorra Uploaded!</b>"));

    // Deleting the recording from the uploads window says so in the status line.
    window->removePackage(package);
    EXPECT_TRUE(QTest::qWaitFor([&] { return steps()->isHidden(); }, 30000));
    EXPECT_EQ(status(), QStringLiteral("Recording Deleted. Click above to start again."));
}

// Signing in and out reaches the strip's share button and the uploads
// window's sign-in links.
TEST_F(MainWindowStatusTest, SignInStateReachesTheStripAndTheUploadsWindow)
{
    WebServicesAccount account;
    account.signOut();
    UploadPackage *package = recordKeptAfterSignInLater();
    ASSERT_NE(package, nullptr);
    package->setSharingOption(P::public_);
    package->setTessalineUrl(QUrl(QStringLiteral("https://v.example/v/7")));
    package->setState(P::uploadComplete);

    QToolButton *share = steps()->shareButton();
    UploadsModel *uploadsModel = window->uploadsList()->tableModel();
    EXPECT_FALSE(share->isEnabled());
    EXPECT_FALSE(uploadsModel->isSignedIn());

    ASSERT_TRUE(account.signIn());
    EXPECT_TRUE(QTest::qWaitFor([&] { return share->isEnabled(); }, 10000));
    EXPECT_TRUE(uploadsModel->isSignedIn());
    EXPECT_FALSE(steps()->isHidden()) << "the kept recording's strip stays";

    account.signOut();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !share->isEnabled(); }, 10000));
    EXPECT_FALSE(uploadsModel->isSignedIn());
}

// Each link opens what it names: the page after an upload in the browser,
// the network settings, and the sign-in of the steps strip and of the
// uploads window's "Sign in required".
TEST_F(MainWindowStatusTest, TheLinksOfTheStripsAndWindowsOpenWhatTheyName)
{
    ASSERT_TRUE(browser.isValid());
    WebServicesAccount account;
    account.signOut();
    UploadPackage *package = recordKeptAfterSignInLater();
    ASSERT_NE(package, nullptr);
    const QString afterUpload = QString::fromLatin1(WebUrls::instance()->url(WebUrls::MyVidorrasAfterUpload).toEncoded());
    EXPECT_TRUE(afterUpload.contains(QStringLiteral("thanks"))) << afterUpload.toStdString();

    // "My Vidorras" of the strip: the page after an upload (signed out, directly).
    emit steps()->linkText()->linkActivated(QStringLiteral("#myVidorras"));
    ASSERT_TRUE(browser.waitForAddresses(1));
    EXPECT_EQ(browser.addresses().value(0), afterUpload);

    // The network settings open on their tab.
    int openedTab = -1;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *prefs = qobject_cast<PrefsDialog *>(QApplication::activeModalWidget())) {
            openedTab = prefs->findChild<QTabWidget *>()->currentIndex();
            prefs->reject();
        }
    });
    answer.start(50);
    emit steps()->linkText()->linkActivated(QStringLiteral("#network"));
    answer.stop();
    EXPECT_EQ(openedTab, int(PrefsDialog::NetworkTab));

    // The strip's sign-in link signs in.
    setenv("QVWEBSERVICES_LOGIN", "tester:test password", 1);
    emit steps()->linkText()->linkActivated(QStringLiteral("#signIn"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn(); }, 30000));
    account.signOut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->uploadsList()->tableModel()->isSignedIn(); }, 10000));

    // "Sign in required" in the uploads window signs in.
    finishProcessing(*package);
    UploadsWindow *uploads = window->uploadsList();
    const QModelIndex link = uploads->tableModel()->index(0, UploadsModel::StatusColumn);
    ASSERT_TRUE(uploads->tableModel()->data(link, UploadsModel::LinkRole).toBool());
    emit uploads->table()->clicked(link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn(); }, 30000));
    account.signOut();
}

// An upload that finished while the recorder was in the background is
// announced when the user comes back to it; the notice's "My Vidorras" opens
// the page after an upload.
TEST_F(MainWindowStatusTest, AnUploadFinishedInTheBackgroundIsAnnouncedOnComingBack)
{
    ASSERT_TRUE(browser.isValid());
    WebServicesAccount account;
    account.signOut();
    makeWindow();
    const QString afterUpload = QString::fromLatin1(WebUrls::instance()->url(WebUrls::MyVidorrasAfterUpload).toEncoded());
    UploadPackage *uploaded = window->uploads()->createPackage();
    SessionFolder session;
    session.fill(*uploaded);
    uploaded->setTitle(QStringLiteral("Bracket"));
    uploaded->setState(P::uploadComplete);
    uploaded->setUserNotification(P::foreground);
    ASSERT_TRUE(window->uploads()->addPackage(uploaded));
    window->uploads()->sendPackageUserNotifications();
    EXPECT_EQ(window->uploadNotice(), nullptr) << "not announced while the recorder is away";

    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 30000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::applicationState() == Qt::ApplicationActive; }, 30000));
    // The programs of other tests on the same display may have kept the
    // application active all along: then the coming back is the toolkit's
    // event alone.
    if (!window->uploadNotice()) {
        QEvent activate(QEvent::ApplicationActivate);
        QCoreApplication::sendEvent(qApp, &activate);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->uploadNotice() && window->uploadNotice()->isVisible(); }, 30000))
        << "the notice follows the activation";
    EXPECT_EQ(window->uploadNotice()->currentPackage(), uploaded);
    emit window->uploadNotice()->linkText()->linkActivated(QStringLiteral("#myVidorras"));
    ASSERT_TRUE(browser.waitForAddresses(1));
    EXPECT_EQ(browser.addresses().value(0), afterUpload);
    window->uploadNotice()->close();
}

// Signed in, a kept recording waits with the wait cursor for its upload
// address before it is processed; the address's arrival lets processing
// begin.
TEST_F(MainWindowStatusTest, SignedInProcessingWaitsForTheUploadAddress)
{
    StandInUploadService service;
    ASSERT_TRUE(service.start({QStringLiteral("--slow"), QStringLiteral("1500")}));
    ApplicationSettings().setValue(QStringLiteral("Web/Upload"), service.baseUrl());
    ASSERT_TRUE(signedIn());
    makeWindow();
    UploadPackage *package = record(PreviewDialogDriver::Save);
    ASSERT_NE(package, nullptr);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(waitingForProcessingStart());
    QTest::qWait(300);
    EXPECT_EQ(package->state(), P::readyToProcess) << "not processed before the address is in";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !waitingForProcessingStart(); }, 60000));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(package->uploadUrl().isValid());
    EXPECT_TRUE(QTest::qWaitFor([&] { return package->state() != P::readyToProcess; }, 30000))
        << P::stateName(package->state()).toStdString();
}

// The panel is 300 pixels wide in every layout, with "More" open too, and
// exactly as high as the strips it shows.
TEST_F(MainWindowStatusTest, ThePanelIsThreeHundredPixelsWideAndAsHighAsItsStrips)
{
    WebServicesAccount account;
    account.signOut();
    makeWindow();
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto expectPanel = [&](const char *layout) {
        SCOPED_TRACE(layout);
        QCoreApplication::sendPostedEvents();
        window->layout()->activate();
        int strips = 0;
        for (QWidget *strip : {static_cast<QWidget *>(guide()), recordingStrip(), static_cast<QWidget *>(steps())})
            strips += strip->isHidden() ? 0 : strip->height();
        EXPECT_EQ(window->width(), 300);
        EXPECT_GT(strips, 0);
        EXPECT_EQ(window->height(), strips) << "no empty area under the strips";
    };
    expectPanel("sign-in page");
    window->signInLater();
    expectPanel("recording strip");
    static_cast<RecordingWidget *>(recordingStrip())->moreButtonClicked();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sessionButton()->isVisible(); }, 10000));
    expectPanel("recording strip with More open");
    window->uploads()->pauseUploading();
    ASSERT_NE(record(PreviewDialogDriver::Save), nullptr);
    expectPanel("a kept recording");
}
