// The session button against the web-services stand-in: signed out it only
// offers the link, signed in its press opens the menu every second time, and
// a login-state notification refreshes it. Screenshots of both looks.
#include "ui/signin/SessionButton.h"

#include "ui/tests/support/WebServicesAccount.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void saveScreenshot(QWidget &widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(VIDORRA_TEST_ARTIFACTS));
    widget.grab().save(QStringLiteral(VIDORRA_TEST_ARTIFACTS "/session-button-%1.png").arg(name));
}

// Presses the button; when its menu opens, runs chooser on it (which must
// close it). Returns whether the menu opened.
bool pressAndHandleMenu(SessionButton &button, const std::function<void(QMenu *)> &chooser)
{
    bool opened = false;
    QObject context;
    std::function<void()> poll;
    int attempts = 0;
    poll = [&] {
        QMenu *menu = button.sessionMenu();
        if (menu->isVisible()) {
            opened = true;
            chooser(menu);
            return;
        }
        if (++attempts < 40)
            QTimer::singleShot(25, &context, poll);
    };
    QTimer::singleShot(25, &context, poll);
    QTest::mousePress(&button, Qt::LeftButton);
    QTest::mouseRelease(&button, Qt::LeftButton);
    // Let the poll run out when no menu came.
    (void)QTest::qWaitFor([&] { return opened || attempts >= 40; }, 5000);
    return opened;
}

} // namespace

TEST(SessionButtonTest, SignedOutOnlyTheLinkSignsIn)
{
    WebServicesAccount account;
    SessionButton button;
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_FALSE(button.isSignedIn());
    EXPECT_TRUE(button.signInLinkLabel()->isVisible());
    saveScreenshot(button, QStringLiteral("signed-out"));

    QSignalSpy signIn(&button, &SessionButton::signIn);
    EXPECT_FALSE(pressAndHandleMenu(button, [](QMenu *menu) { menu->close(); }));
    EXPECT_EQ(signIn.size(), 0);
    emit button.signInLinkLabel()->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(signIn.size(), 1);
}

TEST(SessionButtonTest, SignedInEveryOtherPressOpensTheMenu)
{
    WebServicesAccount account(QStringLiteral("J\u00fcrgen"));
    ASSERT_TRUE(account.signIn());
    SessionButton button;
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_TRUE(button.isSignedIn());
    EXPECT_EQ(button.accountName(), QStringLiteral("J\u00fcrgen"));
    EXPECT_FALSE(button.signInLinkLabel()->isVisible());
    saveScreenshot(button, QStringLiteral("signed-in"));

    QSignalSpy signOut(&button, &SessionButton::signOut);
    QSignalSpy myRecordings(&button, &SessionButton::openMyTessalines);
    // First press: the menu with both entries; "Sign Out" is chosen.
    QStringList entries;
    EXPECT_TRUE(pressAndHandleMenu(button, [&](QMenu *menu) {
        for (QAction *action : menu->actions())
            if (action->isVisible())
                entries << action->text();
        button.grab().save(QStringLiteral(VIDORRA_TEST_ARTIFACTS "/session-button-menu-open.png"));
        menu->grab().save(QStringLiteral(VIDORRA_TEST_ARTIFACTS "/session-button-menu.png"));
        button.signOutAction()->trigger();
        menu->close();
    }));
    EXPECT_EQ(entries, (QStringList{QStringLiteral("My Vidorras"), QStringLiteral("Sign Out")}));
    EXPECT_EQ(signOut.size(), 1);
    // The press after a closed menu only hides its entries; the next opens it.
    EXPECT_FALSE(pressAndHandleMenu(button, [](QMenu *menu) { menu->close(); }));
    EXPECT_TRUE(pressAndHandleMenu(button, [&](QMenu *menu) {
        button.myTessalinesAction()->trigger();
        menu->close();
    }));
    EXPECT_EQ(myRecordings.size(), 1);

    // A notification hides the entries again: the next press opens the menu.
    button.signInStateChanged(1);
    EXPECT_TRUE(pressAndHandleMenu(button, [](QMenu *menu) { menu->close(); }));

    // Signed out elsewhere: the next notification shows the signed-out look.
    account.signOut();
    button.signInStateChanged(1);
    EXPECT_FALSE(button.isSignedIn());
    EXPECT_TRUE(button.accountName().isEmpty());
}
