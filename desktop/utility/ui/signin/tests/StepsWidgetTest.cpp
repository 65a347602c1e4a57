// The steps strip follows a recording and its package, driven by the real
// upload manager against the stand-in upload service; its share menu opens
// exactly percent-encoded addresses (a stand-in xdg-open records them).
#include "ui/signin/StepsWidget.h"

#include "core/ApplicationSettings.h"
#include "testsupport/RecordingBrowser.h"
#include "testsupport/TestSupport.h"
#include "upload/UploadManager.h"
#include "upload/UploadPackage.h"
#include "upload/tests/support/SessionFolder.h"
#include "upload/tests/support/StandInUploadService.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

using P = UploadPackage;
using S = StepsWidget;

// Gives the link targets found in the label's rich text. The tests compare the whole list, so an
// extra link fails as surely as a wrong one.
QStringList linkTargets(const QLabel *label)
{
    return TestSupport::linkTargets(label->text());
}

void screenshot(QWidget &widget, const char *name)
{
    QDir().mkpath(QStringLiteral(VIDORRA_TEST_ARTIFACTS));
    widget.grab().save(QStringLiteral(VIDORRA_TEST_ARTIFACTS "/") + QLatin1String(name) + QStringLiteral(".png"));
}

// Finds an entry by its exact text, including the "&" that marks its shortcut key. The callers use
// the result unchecked, so the text they pass has to follow the menu's wording.
QAction *menuEntry(StepsWidget &steps, const char *text)
{
    for (QAction *action : steps.shareMenu()->actions())
        if (action->text() == QLatin1String(text))
            return action;
    return nullptr;
}

class StepsWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ApplicationSettings settings;
        // A manager loads the stored packages when it is made, so leftovers of an earlier run
        // would be taken up by this one.
        settings.remove(QStringLiteral("Packages"));
        settings.setValue(QStringLiteral("Options/keepLocalCopies"), true);
    }

    // The strip wired to the manager as the main window wires it.
    StepsWidget &stepsWidget()
    {
        // The first call decides when the strip is built; later calls return the same one, so
        // connectSteps() and the test body work on one widget.
        if (!made)
            made = std::make_unique<StepsWidget>();
        return *made;
    }

    // Needs the service address stored beforehand, because it may make the strip. The strip
    // belongs to the fixture and outlives a manager local to a test; Qt drops the connections when
    // that manager goes.
    void connectSteps(UploadManager &manager)
    {
        StepsWidget &steps = stepsWidget();
        QObject::connect(&manager, &UploadManager::packageChanged, &steps, &StepsWidget::packageChanged);
        QObject::connect(&manager, &UploadManager::packageRemoved, &steps, &StepsWidget::packageRemoved);
        QObject::connect(&manager, &UploadManager::uploadingPaused, &steps, &StepsWidget::uploadingPaused);
        QObject::connect(&manager, &UploadManager::uploadingResumed, &steps, &StepsWidget::uploadingResumed);
        // The signals tell only of later changes, so the present paused state is copied once by
        // hand.
        steps.setUploadingPaused(manager.isUploadingPaused());
    }

    RecordingBrowser browser;
    // Made in each test: it reads the web address table, which is built once
    // per process and so only after a test has pointed it at its service.
    std::unique_ptr<StepsWidget> made;
};

} // namespace

TEST_F(StepsWidgetTest, FollowsARecordingAndItsPackageThroughEveryStep)
{
    StandInUploadService service;
    // The test must catch the upload partway, with the bar above 0 but the package not yet
    // complete; a slowed service leaves time for that.
    ASSERT_TRUE(service.start({QStringLiteral("--slow"), QStringLiteral("400")}));
    // Has to come before connectSteps(), which makes the strip and with it the web address table.
    ApplicationSettings().setValue(QStringLiteral("Web/Upload"), service.baseUrl());
    SessionFolder session;
    UploadManager manager;
    connectSteps(manager);
    StepsWidget &steps = stepsWidget();
    steps.signInStateChanged(true);
    steps.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&steps));
    QSignalSpy statusText(&steps, &StepsWidget::updateStatusText);

    steps.readyToRecord();
    EXPECT_EQ(steps.step(), S::readyToRecordStep);
    steps.recordingStarted();
    EXPECT_EQ(steps.step(), S::recordingStep);
    // The argument tells the two pauses apart: true is one the recorder made itself, false one the
    // user asked for.
    steps.recordingPaused(true);
    EXPECT_EQ(steps.step(), S::pausedAutomaticallyStep);
    steps.recordingPaused(false);
    EXPECT_EQ(steps.step(), S::pausedStep);
    steps.recordingResumed();
    steps.recordingStopped();
    EXPECT_EQ(steps.step(), S::stoppedStep);
    steps.recordingCompleted();
    EXPECT_EQ(steps.step(), S::completedStep);

    UploadPackage *package = manager.createPackage();
    session.fill(*package);
    package->setTitle(QStringLiteral("Gearbox"));
    package->setSharingOption(P::public_);
    package->setState(P::readyToProcess);
    ASSERT_TRUE(manager.addPackage(package));
    steps.setPackage(package);
    // A package still waiting in readyToProcess already counts as the processing step. From here
    // on its changes reach the strip through the manager's packageChanged signal.
    EXPECT_EQ(steps.step(), S::processingStep);
    // isHidden() asks for the panel's own flag, so the result does not depend on whether the
    // window around it is showing.
    EXPECT_TRUE(steps.messagePanel()->isHidden());
    EXPECT_FALSE(steps.progressPanel()->isHidden());

    package->setState(P::processing);
    package->setProcessingProgress(40);
    EXPECT_EQ(steps.processingBar()->value(), 40);
    EXPECT_EQ(steps.percentText()->text(), QStringLiteral("40%"));
    screenshot(steps, "steps-processing");

    // Out of space: the stage and bars stay, the status text is still asked for.
    const int asked = statusText.count();
    package->setState(P::processingNeedsMoreSpace);
    EXPECT_EQ(steps.step(), S::processingStep);
    EXPECT_EQ(steps.processingBar()->value(), 40);
    // Only a rise is checked, because one change of state may ask for the status text more than
    // once.
    EXPECT_GT(statusText.count(), asked);
    package->clearNeedsMoreSpace();

    package->setState(P::processingComplete);
    package->setState(P::readyToAssemble);
    // The file, 4 * 262144 + 77 = 1048653 bytes, is in place before the package becomes ready to
    // upload, since the manager may then start reading it.
    SessionFolder::writePackageFile(*package, 4 * 262144 + 77);
    package->setState(P::assemblyComplete);
    package->setState(P::readyToUpload);
    EXPECT_EQ(steps.step(), S::uploadingStep);
    // Waiting runs the event loop, which the upload needs to advance. On a timeout the package's
    // state and error code are printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps.uploadBar()->value() > 0; }, 120000))
        << P::stateName(package->state()).toStdString() << " " << package->uploadErrorCode();
    screenshot(steps, "steps-uploading");

    // Paused uploads keep the bars where they were.
    manager.pauseUploading();
    // Read after the pause, so no upload progress can slip in between. With the bar at 25, say,
    // the package is then set to 26 and the bar must still show 25.
    const int frozen = steps.uploadBar()->value();
    package->setUploadProgress(frozen + 1);
    EXPECT_EQ(steps.uploadBar()->value(), frozen);
    manager.resumeUploading();

    ASSERT_TRUE(QTest::qWaitFor([package] { return package->state() == P::uploadComplete; }, 120000))
        << P::stateName(package->state()).toStdString() << " " << package->uploadErrorCode();
    EXPECT_EQ(steps.step(), S::uploadedStep);
    EXPECT_EQ(steps.titleText()->text(), QStringLiteral("<b>Congrats - Vidorra Uploaded!</b>"));
    EXPECT_FALSE(steps.messagePanel()->isHidden());
    EXPECT_TRUE(steps.progressPanel()->isHidden());
    // The address is compared in its fully encoded form, the way it has to stand in the label's
    // link.
    EXPECT_EQ(linkTargets(steps.linkText()), QStringList{package->tessalineUrl().toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(steps.shareButton()->isEnabled());
    screenshot(steps, "steps-uploaded");

    // The page link opens in the browser; Copy Link takes the short address.
    steps.linkActivated(linkTargets(steps.linkText()).value(0));
    ASSERT_TRUE(browser.waitForAddresses(1));
    EXPECT_EQ(QUrl(browser.addresses().value(0)), package->tessalineUrl());
    menuEntry(steps, "&Copy Link")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), package->tessalineShortUrl().toString());

    // A finished recording stays on show until the next one begins.
    steps.readyToRecord();
    // The same call moved the strip to readyToRecordStep at the start of the test; after an upload
    // it must leave the step alone.
    EXPECT_EQ(steps.step(), S::uploadedStep);
    steps.recordingStarted();
    EXPECT_EQ(steps.step(), S::recordingStep);
    EXPECT_TRUE(steps.messagePanel()->isHidden());
    // The message panel gives way to the bars again, and the upload bar goes back to 0 from the
    // finished upload.
    steps.reset();
    EXPECT_FALSE(steps.progressPanel()->isHidden());
    EXPECT_EQ(steps.uploadBar()->value(), 0);

    // The package being processed is deleted: "Upload Deleted" on red.
    UploadPackage *second = manager.createPackage();
    // A session of its own keeps the second package's files apart from those of the uploaded one.
    SessionFolder other;
    other.fill(*second);
    second->setState(P::processing);
    ASSERT_TRUE(manager.addPackage(second));
    steps.setPackage(second);
    manager.removePackage(second);
    // packageRemoved must make the strip let go of its pointer, or it would keep one to a package
    // the manager has dropped.
    EXPECT_EQ(steps.package(), nullptr);
    EXPECT_EQ(steps.titleText()->text(), QStringLiteral("<b>Upload Deleted</b>"));
    EXPECT_FALSE(steps.messagePanel()->isHidden());
    EXPECT_TRUE(steps.progressPanel()->isHidden());
    screenshot(steps, "steps-upload-deleted");

    steps.recordingDeleted();
    EXPECT_EQ(steps.step(), S::recordingDeletedStep);
    EXPECT_EQ(steps.titleText()->text(), QStringLiteral("<b>Recording Deleted</b>"));
}

// Every value of a share address arrives exactly, whatever the title holds.
TEST_F(StepsWidgetTest, ShareAddressesArePercentEncodedExactly)
{
    // Each title holds something that breaks a careless query: a space, "&" and "=", "#" and "+",
    // or letters of two to four UTF-8 bytes. The last literal is split before "der" because "d"
    // and "e" are hex digits and would be read as part of the \xA4 escape.
    const QString titles[] = {QStringLiteral("Gear box"), QStringLiteral("Nuts & Bolts=2"),
                              QStringLiteral("Part #7 + C++"), QString::fromUtf8("Zahnr\xC3\xA4""der \xE6\xBC\xA2\xF0\x9F\x94\xA7")};
    for (const QString &title : titles) {
        SCOPED_TRACE(title.toStdString());
        UploadPackage package;
        package.setTitle(title);
        package.setDescription(title + QStringLiteral(" & more?"));
        package.setTessalineUrl(QUrl(QStringLiteral("https://v.example/v/1?a=1&b=2")));
        // The expected address of one site, with its query items decoded and in the order they
        // must appear.
        struct Expected {
            S::ShareSite site;
            const char *host;
            const char *path;
            QList<std::pair<QString, QString>> items;
        };
        const QString link = package.tessalineUrl().toString();
        const Expected expected[] = {
            {S::Twitter, "twitter.com", "/share",
             {{QStringLiteral("url"), link},
              {QStringLiteral("text"), QStringLiteral("Check out this Vidorra entitled %1 at ").arg(title)},
              {QStringLiteral("via"), QStringLiteral("QRVN_HUB")}}},
            {S::Facebook, "www.facebook.com", "/sharer.php",
             {{QStringLiteral("s"), QStringLiteral("100")},
              {QStringLiteral("p[url]"), link},
              {QStringLiteral("p[title]"), title},
              {QStringLiteral("p[summary]"), package.description()}}},
            {S::LinkedIn, "www.linkedin.com", "/shareArticle",
             {{QStringLiteral("mini"), QStringLiteral("true")},
              {QStringLiteral("url"), link},
              {QStringLiteral("title"), title},
              {QStringLiteral("summary"), package.description()}}},
        };
        for (const Expected &e : expected) {
            const QUrl url = StepsWidget::shareUrl(e.site, package);
            EXPECT_EQ(url.scheme(), QStringLiteral("https"));
            EXPECT_EQ(url.host(), QLatin1String(e.host));
            EXPECT_EQ(url.path(), QLatin1String(e.path));
            // What a web server reads: split at "&" and "=", then decode
            // every %XX (and a "+" would have become a space).
            const QByteArray query = url.toEncoded(QUrl::FullyEncoded).mid(url.toEncoded().indexOf('?') + 1);
            // A "+" has to arrive as %2B and a "#" as %23: for "Part #7 + C++" a bare "#" would
            // end the query at "Part ", and a bare "+" would be read as a space.
            EXPECT_FALSE(query.contains('+'));
            EXPECT_FALSE(query.contains('#'));
            EXPECT_FALSE(query.contains(' '));
            const QList<QByteArray> pairs = query.split('&');
            // A bare "&" in "Nuts & Bolts=2" would split off a further pair and show up here. The
            // sizes must agree before the loop indexes both lists.
            ASSERT_EQ(pairs.size(), e.items.size()) << query.toStdString();
            for (int i = 0; i < pairs.size(); ++i) {
                const QByteArray key = pairs[i].left(pairs[i].indexOf('='));
                const QByteArray value = pairs[i].mid(pairs[i].indexOf('=') + 1);
                // Keys are decoded as well, since the brackets of "p[url]" may travel as %5B and
                // %5D.
                EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(key)), e.items[i].first);
                EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(value)), e.items[i].second);
            }
        }
    }

    // The menu opens exactly these addresses.
    StepsWidget &steps = stepsWidget();
    UploadPackage package;
    package.setTitle(titles[2]);
    package.setTessalineUrl(QUrl(QStringLiteral("https://v.example/v/1")));
    package.setState(P::uploadComplete);
    steps.setPackage(&package);
    // Each entry starts a browser of its own, and two of them can write in
    // either order: the second is chosen once the first has arrived.
    menuEntry(steps, "&Share via Twitter")->trigger();
    ASSERT_TRUE(browser.waitForAddresses(1));
    menuEntry(steps, "Share via LinkedIn")->trigger();
    ASSERT_TRUE(browser.waitForAddresses(2));
    const std::string opened = browser.addresses().join(QLatin1Char(' ')).toStdString();
    // Strict parsing turns down a badly encoded address, which the default mode would quietly mend
    // and so hide.
    EXPECT_EQ(QUrl(browser.addresses().value(0), QUrl::StrictMode), StepsWidget::shareUrl(S::Twitter, package))
        << opened;
    EXPECT_EQ(QUrl(browser.addresses().value(1), QUrl::StrictMode), StepsWidget::shareUrl(S::LinkedIn, package))
        << opened;
    // The package is a local and goes before the fixture's strip does, so the strip has to forget
    // it first.
    steps.packageRemoved(&package);
}

TEST_F(StepsWidgetTest, PrivateOrSignedOutRecordingsCannotBeShared)
{
    StepsWidget &steps = stepsWidget();
    UploadPackage package;
    package.setTitle(QStringLiteral("Gearbox"));
    package.setSharingOption(P::private_);
    package.setTessalineUrl(QUrl(QStringLiteral("https://v.example/v/1")));
    package.setShareTessalineUrl(QUrl(QStringLiteral("https://v.example/v/1?share")));
    package.setState(P::uploadComplete);
    steps.signInStateChanged(true);
    steps.setPackage(&package);
    // A private recording offers an internal "#" target in place of its page, although both
    // addresses are set.
    EXPECT_EQ(linkTargets(steps.linkText()), QStringList{QStringLiteral("#shareWithUsers")});
    EXPECT_FALSE(steps.shareButton()->isEnabled());
    QSignalSpy share(&steps, &StepsWidget::shareWithUsers);
    // Targets such as this one become a signal for the main window and carry the package along.
    steps.linkActivated(QStringLiteral("#shareWithUsers"));
    ASSERT_EQ(share.count(), 1);
    EXPECT_EQ(share.at(0).at(0).value<UploadPackage *>(), &package);

    package.setSharingOption(P::public_);
    // No manager is connected here, so the strip learns of the new sharing option only through
    // this call.
    steps.packageChanged(&package);
    // Sharing needs both a public recording and a signed-in user. The login state alone switches
    // the button off and on again, without another packageChanged().
    steps.signInStateChanged(false);
    EXPECT_FALSE(steps.shareButton()->isEnabled());
    steps.signInStateChanged(true);
    EXPECT_TRUE(steps.shareButton()->isEnabled());

    // Neither a share address nor a page address: the recordings page.
    UploadPackage bare;
    bare.setState(P::uploadComplete);
    // Clears what the first package left on show before the bare one is set.
    steps.reset();
    steps.setPackage(&bare);
    EXPECT_EQ(linkTargets(steps.linkText()), QStringList{QStringLiteral("#myVidorras")});
    EXPECT_FALSE(steps.shareButton()->isEnabled());
    QSignalSpy recordings(&steps, &StepsWidget::openMyTessalines);
    steps.linkActivated(QStringLiteral("#myVidorras"));
    EXPECT_EQ(recordings.count(), 1);
    // As above: the strip lets go of the local package before it is destroyed.
    steps.packageRemoved(&bare);
}
