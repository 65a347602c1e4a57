// The main window's sign-in state against the web-services stand-in: the
// layout at start with and without a stored login, signing in and out
// (with the confirmation and its "Don't show this again"), the late callback
// of the library after the window is gone, and the proxy preference applied
// to the whole application.
#include "ui/main/MainWindow.h"

#include "core/ApplicationSettings.h"
#include "core/Preferences.h"
#include "testsupport/MessageBoxAnswerer.h"
#include "testsupport/RecordingBrowser.h"
#include "ui/signin/GuideWidget.h"
#include "ui/signin/LoginStateEmitter.h"
#include "ui/recording/RecordingWidget.h"
#include "ui/signin/SessionButton.h"
#include "ui/tests/support/WebServicesAccount.h"
#include "upload/WebUrls.h"

#include <qvwebservicesui/WebServicesUIManager.h>

#include <QAction>
#include <QDir>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Each test builds a real MainWindow, moves the login through the window's own controls or through
// the account helper, and then compares the library's state, the window's widgets and the stored
// preferences. Test bodies reach the widgets through the fixture's static accessors, because a
// TEST_F body is a derived class and would not inherit a friendship granted to the fixture. Login,
// preferences, environment and proxy outlive a single window, so the tests set up what they depend
// on and put back several of the values they change. The proxy test needs no window and stands
// outside the fixture.
class MainWindowSignInTest : public ::testing::Test
{
protected:
    // The stored preference outlives each Preferences object, and the sign-out test turns it off
    // midway, so every test starts with the question enabled.
    void SetUp() override { Preferences().setShowSignOutDialog(true); }

    static GuideWidget *guide(MainWindow &window) { return window.guideWidget; }
    static SessionButton *session(MainWindow &window) { return window.sessionButton; }
    static QAction *signInAction(MainWindow &window) { return window.signInAction; }
    static QAction *signOutAction(MainWindow &window) { return window.signOutAction; }
    static QWidget *recording(MainWindow &window) { return window.recordingWidget; }

    // The signed-in layout: the recording strip with the session button, and
    // "Sign Out" in the menu.
    static void expectSignedInLayout(MainWindow &window, const QString &name)
    {
        EXPECT_TRUE(guide(window)->isHidden());
        EXPECT_FALSE(recording(window)->isHidden());
        // isHidden() reports only the widget's own state, so this holds while the "More" panel
        // around the button is still closed; isVisible() would also need every parent to be shown.
        EXPECT_FALSE(session(window)->isHidden());
        EXPECT_TRUE(session(window)->isSignedIn());
        EXPECT_EQ(session(window)->accountName(), name);
        EXPECT_FALSE(signInAction(window)->isVisible());
        EXPECT_TRUE(signOutAction(window)->isVisible());
    }

    static void saveScreenshot(MainWindow &window, const QString &name)
    {
        // Saving an image does not create missing folders. Neither result is checked, so a failed
        // screenshot does not fail the test.
        QDir().mkpath(QStringLiteral(VIDORRA_TEST_ARTIFACTS));
        window.grab().save(QStringLiteral(VIDORRA_TEST_ARTIFACTS "/main-window-%1.png").arg(name));
    }

    WebServicesAccount account;
};

TEST_F(MainWindowSignInTest, AStoredLoginOpensTheSignedInLayout)
{
    // The login has to exist before the window is constructed, since the test is about what the
    // window finds at start.
    ASSERT_TRUE(account.signIn());
    MainWindow window;
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    expectSignedInLayout(window, QStringLiteral("tester"));
    saveScreenshot(window, QStringLiteral("signed-in"));
    // The session button sits in the strip's "More" panel, beside the space left.
    static_cast<RecordingWidget *>(recording(window))->moreButtonClicked();
    EXPECT_TRUE(QTest::qWaitFor([&] { return session(window)->isVisible(); }, 10000));
    saveScreenshot(window, QStringLiteral("signed-in-more"));
}

TEST_F(MainWindowSignInTest, SignInFromTheGuideThenSignOutWithTheConfirmation)
{
    MainWindow window;
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Signed out: the guide's sign-in page, nothing to record yet.
    EXPECT_FALSE(guide(window)->isHidden());
    EXPECT_TRUE(guide(window)->isShowingSignIn());
    EXPECT_TRUE(recording(window)->isHidden());
    EXPECT_TRUE(session(window)->isHidden());
    EXPECT_TRUE(signInAction(window)->isVisible());
    EXPECT_TRUE(signInAction(window)->isEnabled());
    EXPECT_FALSE(signOutAction(window)->isVisible());
    saveScreenshot(window, QStringLiteral("signed-out"));

    // A sign-in the user gives up: the guide is ready again.
    setenv("QVWEBSERVICES_LOGIN", "cancel", 1);
    QTest::mouseClick(guide(window)->signInPushButton(), Qt::LeftButton);
    // The click is delivered synchronously, so this sees the attempt under way, before the event
    // loop below lets it end and enables the button again.
    EXPECT_FALSE(guide(window)->signInPushButton()->isEnabled()) << "signing in";
    ASSERT_TRUE(QTest::qWaitFor([&] { return guide(window)->signInPushButton()->isEnabled(); }, 30000));
    EXPECT_TRUE(signInAction(window)->isVisible());

    // The scripted sign-in through the window's own action.
    setenv("QVWEBSERVICES_LOGIN", "tester:test password", 1);
    signInAction(window)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session(window)->isSignedIn(); }, 30000));
    // The environment belongs to the whole process, so the scripted login would otherwise carry
    // over into the steps below and into later tests.
    unsetenv("QVWEBSERVICES_LOGIN");
    expectSignedInLayout(window, QStringLiteral("tester"));

    auto *ui = Quorvane::WebServicesUI::WebServicesUIManager::GetInstance();
    // The order of the rows matters, because each starts from the login and preference the one
    // before left. Cancel leaves the user signed in and the question on, despite the tick; OK with
    // the tick signs out and stores false; the third row therefore expects no box and an immediate
    // sign-out.
    const struct
    {
        const char *name;
        QMessageBox::StandardButton button;
        bool tick;
        bool asked;
        bool signedInAfter;
        bool askNextTime;
    } steps[] = {
        {"cancel keeps the login, even when ticked", QMessageBox::Cancel, true, true, true, true},
        {"OK with the tick signs out and stops asking", QMessageBox::Ok, true, true, false, false},
        {"no question any more", QMessageBox::Ok, false, false, false, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        // Only the third step signs in again: the first begins with the scripted login, and its
        // Cancel keeps that login for the second.
        if (!ui->IsLoggedIn()) {
            ASSERT_TRUE(account.signIn());
        }
        const MessageBoxAnswerer::Options once = MessageBoxAnswerer::Once;
        // Has to be in place before signOut(), which asks its question and gets the answer within
        // the call.
        MessageBoxAnswerer answer(step.button, step.tick ? once | MessageBoxAnswerer::TickDontShowAgain : once);
        window.signOut();
        // An expected box has been answered by now; when none is expected, 300 ms give an unwanted
        // one time to appear and be counted.
        QTest::qWait(step.asked ? 0 : 300);
        EXPECT_EQ(answer.titles.size(), step.asked ? 1 : 0);
        if (step.asked) {
            // value(0) yields an empty default when no box came, so the test reports a mismatch
            // instead of reading past the end of the list.
            EXPECT_EQ(answer.titles.value(0), QStringLiteral("Confirm Sign Out"));
            EXPECT_EQ(answer.sizes.value(0), QSize(300, 200));
            EXPECT_EQ(answer.cutParts.value(0), QStringList()) << "everything in the box fits it";
        }
        EXPECT_EQ(ui->IsLoggedIn(), step.signedInAfter);
        EXPECT_EQ(Preferences().showSignOutDialog(), step.askNextTime);
        // The library's own state is checked at once above, while the window may follow only after
        // its events are processed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return session(window)->isSignedIn() == step.signedInAfter; }, 30000));
        EXPECT_EQ(signOutAction(window)->isVisible(), step.signedInAfter);
        EXPECT_EQ(signInAction(window)->isVisible(), !step.signedInAfter);
    }
    Preferences().setShowSignOutDialog(true);
}

TEST_F(MainWindowSignInTest, LaterShowsTheRecordingStripWithoutSignIn)
{
    // Turned off so that the click below needs no answerer. SetUp() resets only the sign-out
    // question, so this test restores the preference itself.
    Preferences().setShowSignInLaterDialog(false);
    MainWindow window;
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(guide(window)->laterPushButton(), Qt::LeftButton);
    EXPECT_TRUE(guide(window)->isHidden());
    EXPECT_FALSE(recording(window)->isHidden());
    EXPECT_FALSE(session(window)->isHidden());
    EXPECT_FALSE(session(window)->isSignedIn());
    saveScreenshot(window, QStringLiteral("later"));
    Preferences().setShowSignInLaterDialog(true);
}

TEST_F(MainWindowSignInTest, ALateCallbackAfterTheWindowIsGoneDoesNothing)
{
    {
        // The inner scope destroys the window at its closing brace; the emitter exists while the
        // window lives and is gone afterwards.
        MainWindow window;
        ASSERT_NE(LoginStateEmitter::instance(), nullptr);
    }
    EXPECT_EQ(LoginStateEmitter::instance(), nullptr);
    // The library tells its observers about both changes; none of them may
    // reach the window's deleted observer (the address sanitizer watches).
    EXPECT_TRUE(account.signIn());
    account.signOut();

    // A second window registers afresh and hears the changes again.
    MainWindow window;
    QSignalSpy changes(LoginStateEmitter::instance(), &LoginStateEmitter::loginStateChanged);
    EXPECT_TRUE(account.signIn());
    // A lower bound, so additional notifications do not fail the test.
    EXPECT_GE(changes.size(), 2); // started, signed in
}

TEST_F(MainWindowSignInTest, MyVidorrasOpensThroughTheSignInService)
{
    RecordingBrowser browser;
    ASSERT_TRUE(browser.isValid());
    MainWindow window;
    // Not signed in: the page opens directly.
    emit session(window)->openMyTessalines();
    ASSERT_TRUE(browser.waitForAddresses(1));
    // Both sides are compared in percent-encoded form, which is plain ASCII, so the Latin-1
    // conversion loses nothing.
    EXPECT_EQ(browser.addresses().constFirst(),
              QString::fromLatin1(WebUrls::instance()->url(WebUrls::MyVidorras).toEncoded()));
}

TEST(MainWindowProxyTest, TheProxyPreferenceAppliesToTheWholeApplication)
{
    // The type, host and port are compared only in rows where system is false; in the others they
    // are just fillers.
    const struct
    {
        const char *name;
        QVariant mode; // "Options/networkProxy"; invalid: missing
        bool system;
        QNetworkProxy::ProxyType type;
        QString host;
        quint16 port;
    } cases[] = {
        {"missing: the system's", QVariant(), true, QNetworkProxy::NoProxy, QString(), 0},
        {"none forces no proxy", QStringLiteral("none"), false, QNetworkProxy::NoProxy, QString(), 0},
        {"manual", QStringLiteral("manual"), false, QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128},
        {"unknown text: the system's", QStringLiteral("sometimes"), true, QNetworkProxy::NoProxy, QString(), 0},
        {"system", QStringLiteral("system"), true, QNetworkProxy::NoProxy, QString(), 0},
    };
    Preferences preferences;
    QNetworkProxy manual(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128);
    // The manual proxy stays stored for every case, so the "none" row also shows that the mode
    // decides, not the presence of an address.
    preferences.setNetworkProxySettings(manual);
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ApplicationSettings settings;
        if (testCase.mode.isValid())
            settings.setValue(QStringLiteral("Options/networkProxy"), testCase.mode);
        else
            settings.remove(QStringLiteral("Options/networkProxy"));
        settings.sync();
        // A proxy left from the case before must not survive.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("stale"), 1));
        MainWindow::applyProxySettings();
        EXPECT_EQ(QNetworkProxyFactory::usesSystemConfiguration(), testCase.system);
        // With the system configuration the proxy is looked up for each request, so there is no
        // fixed one to compare.
        if (!testCase.system) {
            const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
            EXPECT_EQ(proxy.type(), testCase.type);
            EXPECT_EQ(proxy.hostName(), testCase.host);
            EXPECT_EQ(proxy.port(), testCase.port);
        }
    }
    // The last case leaves the system configuration on, and both settings are global to the
    // process, so they are cleared for the tests that follow.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}
