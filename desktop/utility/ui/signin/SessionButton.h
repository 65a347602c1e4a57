#pragma once

#include <QPixmap>
#include <QString>
#include <QToolButton>

class QAction;
class QLabel;
class QMenu;

// The main window's small sign-in control. Signed out: a grey user glyph and
// a "Sign In" link. Signed in: the account name, a user icon and an arrow; a
// press opens a menu with "My Vidorras" and "Sign Out". The state and the
// name come from the web-services libraries, read again on every login-state
// notification; the button never signs in itself.
//
// A press while the menu's actions are visible (the press after a closed
// menu) only hides them again; the press after that opens the menu.
//
// GUI thread only.
class SessionButton : public QToolButton
{
    Q_OBJECT

public:
    explicit SessionButton(QWidget *parent = nullptr);

    bool isSignedIn() const { return signedIn; }
    QString accountName() const;
    // The menu and its actions, for the main window's tests.
    QMenu *sessionMenu() const { return menu; }
    QAction *myTessalinesAction() const { return myTessalines; }
    QAction *signOutAction() const { return signOutItem; }
    QLabel *signInLinkLabel() const { return signInLink; }

signals:
    void signIn();
    void signOut();
    void openMyTessalines();

public slots:
    void signInStateChanged(int state);
    void popupMenuPressed();
    void menuAboutToShow();
    void menuAboutToHide();

private:
    void refresh();

    bool signedIn = false;
    bool menuOpen = false;
    QString signedInStyle;
    QString signedOutStyle;
    QPixmap userPixmap;
    QPixmap signedOutPixmap;
    QPixmap arrowDown;
    QPixmap arrowUp;
    QLabel *iconLabel = nullptr;
    QLabel *signInLink = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *arrowLabel = nullptr;
    QMenu *menu = nullptr;
    QAction *myTessalines = nullptr;
    QAction *signOutItem = nullptr;
};
