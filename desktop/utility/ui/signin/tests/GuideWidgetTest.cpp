// The guide widget: its pages, the upload status line for every package state,
// the postponed sign-in with its "Don't show this again" question, and
// screenshots of its states for reviewers.
#include "ui/signin/GuideWidget.h"

#include "core/Preferences.h"
#include "testsupport/MessageBoxAnswerer.h"
#include "ui/tests/support/WebServicesAccount.h"
#include "upload/UploadPackage.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Creates the folder first, since saving does not create it. The name "deleted" gives
// guide-widget-deleted.png. The result of the save is not checked, so a picture that can't be
// written does not fail a test.
void saveScreenshot(QWidget &widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(VIDORRA_TEST_ARTIFACTS));
    widget.grab().save(QStringLiteral(VIDORRA_TEST_ARTIFACTS "/guide-widget-%1.png").arg(name));
}

} // namespace

// Takes one widget through its pages in sequence, so each check also depends on what the earlier
// pages left behind, above all the disabled sign-in button.
TEST(GuideWidgetTest, PagesAndTheirButtons)
{
    GuideWidget guide;
    guide.showSignIn();
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));
    // The main window appends its menu buttons to these rows.
    EXPECT_NE(guide.findChild<QLayout *>(QStringLiteral("GuideWidgetSignInHBoxLayout")), nullptr);
    EXPECT_NE(guide.findChild<QLayout *>(QStringLiteral("GuideWidgetRecordingHBoxLayout")), nullptr);
    EXPECT_TRUE(guide.isShowingSignIn());
    saveScreenshot(guide, QStringLiteral("sign-in"));

    QSignalSpy signIn(&guide, &GuideWidget::signIn);
    QSignalSpy begin(&guide, &GuideWidget::beginRecording);
    // Signing in is a state of the sign-in page, not a page of its own: the page stays and its
    // button is disabled with a new text.
    guide.showSigningIn();
    EXPECT_TRUE(guide.isShowingSignIn());
    EXPECT_FALSE(guide.signInPushButton()->isEnabled());
    EXPECT_EQ(guide.signInPushButton()->text(), QStringLiteral("Signing In..."));
    saveScreenshot(guide, QStringLiteral("signing-in"));
    guide.showRecordingCompleted();
    // Still disabled until the sign-in page is shown afresh.
    EXPECT_FALSE(guide.signInPushButton()->isEnabled());
    guide.showSignIn();
    EXPECT_TRUE(guide.signInPushButton()->isEnabled());
    QTest::mouseClick(guide.signInPushButton(), Qt::LeftButton);
    EXPECT_EQ(signIn.size(), 1);

    guide.showRecordingDeleted();
    EXPECT_FALSE(guide.isShowingSignIn());
    EXPECT_EQ(guide.statusTextLabel()->text(), QStringLiteral("Recording Deleted. Click above to start again."));
    saveScreenshot(guide, QStringLiteral("deleted"));
    QTest::mouseClick(guide.beginPushButton(), Qt::LeftButton);
    EXPECT_EQ(begin.size(), 1);
}

// Runs one label through a table of package states. The rows share the widget, so their order
// matters wherever a row expects the text to stay.
TEST(GuideWidgetTest, StatusTextFollowsThePackage)
{
    // With nobody signed in, a package waiting for upload without a user name would show the
    // sign-in link, as the next test checks. The readyToUpload row therefore sets a user name.
    WebServicesAccount account; // nobody signed in
    GuideWidget guide;
    guide.showRecordingCompleted();
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));
    QLabel *status = guide.statusTextLabel();
    const QString initial = status->text();
    guide.updateStatusText(nullptr);
    EXPECT_EQ(status->text(), initial);

    using P = UploadPackage;
    // The first two rows pin the length limit: a title of 19 characters is shown whole, and one of
    // 20 is cut to the 16 of "Gearbox assembly" plus three dots. An empty expected text means the
    // row before decides: the space row follows the readyToUpload row, so it expects Uploading
    // "Pump" again.
    const struct
    {
        const char *name;
        QString title;
        P::State state;
        QString userName;
        QString expected; // empty: the text before stays
        const char *colour;
    } cases[] = {
        {"processing, 19 characters whole", QStringLiteral("Gearbox assembly v2"), P::processing, QString(),
         QStringLiteral("Processing \"Gearbox assembly v2\""), "#c8ccce"},
        {"assembling, 20 characters shortened", QStringLiteral("Gearbox assembly v23"), P::assembling, QString(),
         QStringLiteral("Processing \"Gearbox assembly...\""), "#c8ccce"},
        {"processed", QStringLiteral("Pump"), P::processingComplete, QString(), QStringLiteral("Processed \"Pump\""),
         "#c8ccce"},
        {"processing failed", QStringLiteral("Pump"), P::processingFailed, QString(),
         QStringLiteral("An error occured during processing"), "#f4917f"},
        {"assembly failed", QStringLiteral("Pump"), P::assemblyFailed, QString(),
         QStringLiteral("An error occured during processing"), "#f4917f"},
        {"markup in a title stays text", QStringLiteral("<b>Bold</b> & co"), P::uploading, QStringLiteral("tester"),
         QStringLiteral("Uploading \"<b>Bold</b> & co\""), "#c8ccce"},
        {"ready to upload for a known user", QStringLiteral("Pump"), P::readyToUpload, QStringLiteral("tester"),
         QStringLiteral("Uploading \"Pump\""), "#c8ccce"},
        {"space: text unchanged", QStringLiteral("Pump"), P::processingNeedsMoreSpace, QString(), QString(),
         "#c8ccce"},
        {"upload failed", QStringLiteral("Pump"), P::uploadFailed, QString(),
         QStringLiteral("An error occured during uploading"), "#f4917f"},
        {"uploaded", QStringLiteral("Pump"), P::uploadComplete, QString(),
         QStringLiteral("Recording Uploaded. Click above to start again."), "#c8ccce"},
        {"missing files: text unchanged", QStringLiteral("Pump"), P::missingFiles, QString(), QString(), "#c8ccce"},
    };
    QString previous = status->text();
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new package for each row keeps one row's title, user or state from leaking into the
        // next.
        UploadPackage package;
        package.setTitle(testCase.title);
        package.setUserName(testCase.userName);
        package.setState(testCase.state);
        guide.updateStatusText(&package);
        const QString expected = testCase.expected.isEmpty() ? previous : testCase.expected;
        EXPECT_EQ(status->text(), expected);
        // Plain text format is what makes the markup in a title appear as typed instead of turning
        // bold.
        EXPECT_EQ(status->textFormat(), Qt::PlainText);
        EXPECT_TRUE(status->styleSheet().contains(QLatin1String(testCase.colour)));
        previous = status->text();
    }
    saveScreenshot(guide, QStringLiteral("uploaded"));
}

// The package has no user name and nobody is signed in, so its upload can't start and the status
// line offers a link to sign in.
TEST(GuideWidgetTest, PendingUploadLinksToSignInOnce)
{
    WebServicesAccount account;
    GuideWidget guide;
    guide.showRecordingCompleted();
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));
    QSignalSpy signIn(&guide, &GuideWidget::signIn);
    UploadPackage package;
    package.setTitle(QStringLiteral("Pump"));
    package.setState(UploadPackage::readyToUpload);
    // Updating three times and then expecting a single signal shows that repeated updates don't
    // add another connection to the link each time.
    for (int i = 0; i < 3; ++i)
        guide.updateStatusText(&package);
    QLabel *status = guide.statusTextLabel();
    EXPECT_TRUE(status->text().startsWith(QLatin1String("Pending: <a href=\"#\"")));
    EXPECT_TRUE(status->styleSheet().contains(QLatin1String("#fdae47")));
    saveScreenshot(guide, QStringLiteral("pending-sign-in"));
    // Emits the label's signal directly, which avoids having to find the link's position inside
    // the rendered text.
    emit status->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(signIn.size(), 1);

    // Signed in, the same package is on its way.
    ASSERT_TRUE(account.signIn());
    guide.updateStatusText(&package);
    EXPECT_EQ(status->text(), QStringLiteral("Uploading \"Pump\""));
}

// The preference is stored outside the widget, so the test sets it at the start and puts it back
// at the end.
TEST(GuideWidgetTest, LaterAsksUntilTheUserTicksDontShowAgain)
{
    Preferences().setShowSignInLaterDialog(true);
    GuideWidget guide;
    guide.showSignIn();
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));
    QSignalSpy later(&guide, &GuideWidget::signInLater);

    // The steps build on one another: laterCount is the running total of signals, 0, 1, 2, 3, and
    // showAfter is what the next step starts from. A tick counts only together with OK, so the
    // first step leaves the preference on, and the third turns it off.
    const struct
    {
        const char *name;
        QMessageBox::StandardButton button;
        bool tick;
        bool asked;
        int laterCount;
        bool showAfter;
    } steps[] = {
        {"ticked but cancelled: nothing changes", QMessageBox::Cancel, true, true, 0, true},
        {"OK without the tick postpones", QMessageBox::Ok, false, true, 1, true},
        {"OK with the tick postpones and stops asking", QMessageBox::Ok, true, true, 2, false},
        {"no question any more", QMessageBox::Ok, false, false, 3, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const MessageBoxAnswerer::Options once = MessageBoxAnswerer::Once;
        // Set up before the click, so that it is in place when the question opens. It lives for
        // one step only.
        MessageBoxAnswerer answer(step.button, step.tick ? once | MessageBoxAnswerer::TickDontShowAgain : once);
        QTest::mouseClick(guide.laterPushButton(), Qt::LeftButton);
        // When no question is expected, the wait of 300 ms gives an unwanted one time to appear,
        // so that the zero count below means something.
        QTest::qWait(step.asked ? 0 : 300);
        EXPECT_EQ(answer.titles.size(), step.asked ? 1 : 0);
        if (step.asked) {
            EXPECT_EQ(answer.titles.value(0), QStringLiteral("Cancel Sign In"));
            EXPECT_EQ(answer.sizes.value(0), QSize(300, 200));
            EXPECT_EQ(answer.cutParts.value(0), QStringList()) << "everything in the box fits it";
            EXPECT_EQ(answer.texts.value(0),
                      QStringLiteral("You will not be able to upload new\nrecordings to the Vidorra website\nuntil you "
                                     "sign in."));
        }
        EXPECT_EQ(later.size(), step.laterCount);
        // Read through a new Preferences object, which checks the stored value and not the
        // widget's idea of it.
        EXPECT_EQ(Preferences().showSignInLaterDialog(), step.showAfter);
    }
    Preferences().setShowSignInLaterDialog(true);
}
