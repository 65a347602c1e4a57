/*
 * Shows the login state as a tool button: a Sign In link when signed out, the account name with a
 * drop-down menu when signed in. refresh() is the one place that reads the state from the
 * web-services library; the constructor calls it last, and signInStateChanged() calls it again.
 * Presses go to popupMenuPressed(), which relies on the signedIn flag stored by refresh(). Link
 * and menu choices are passed on to signIn, signOut and openMyTessalines.
 */
#include "ui/signin/SessionButton.h"

#include <qvwebservices/WebServicesManager.h>
#include <qvwebservicesui/WebServicesUIManager.h>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

// The button's art is a bundle of the static resource library, whose
// registration object the linker drops unless something refers to it.
static void initSessionButtonResources()
{
    // The macro declares an external function and so must be used outside any namespace. For this
    // reason the function is static and does not sit in the unnamed namespace below.
    Q_INIT_RESOURCE(session);
    Q_INIT_RESOURCE(recordingwidget);
}

namespace {

// Counted in char16_t units with the terminating zero, so a name of up to 259 units fits.
constexpr int userNameCapacity = 260;

const QString labelStyle = QStringLiteral(
    "QLabel { font-family: 'FrutigerNextPro', Arial, sans-serif; font-size: 11px; font-weight: normal;"
    " background: transparent; }");

QPixmap userIcon(const QString &path)
{
    return QPixmap(path).scaledToHeight(24, Qt::SmoothTransformation);
}

QPixmap arrowIcon(const QString &path)
{
    return QIcon(path).pixmap(10, 10);
}

} // namespace

SessionButton::SessionButton(QWidget *parent)
    : QToolButton(parent)
{
    // Must come before the icons are loaded below, as their paths resolve only once the resources
    // are registered.
    initSessionButtonResources();
    setAutoRaise(true);
    setCheckable(true);
    setFixedSize(150, 35);

    signedInStyle = QStringLiteral(
        "QToolButton { border: none; border-radius: 0px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4b4f52, stop:1 #3a3e41); }"
        "QToolButton:disabled { color: rgba(255, 255, 255, 80); }"
        "QToolButton:hover { color: #ffffff;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1382cf, stop:1 #08619e); }"
        "QToolButton:hover:!pressed {"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #08619e, stop:1 #033f68); }");
    signedOutStyle = QString();

    userPixmap = userIcon(QStringLiteral(":/Tessaline/icons/user.png"));
    signedOutPixmap = userIcon(QStringLiteral(":/Tessaline/icons/glyph-user-signed_out.png"));
    arrowDown = arrowIcon(QStringLiteral(":/Tessaline/icons/arrow-down-white.png"));
    arrowUp = arrowIcon(QStringLiteral(":/Tessaline/icons/arrow-up-white.png"));

    auto *row = new QHBoxLayout(this);
    row->setAlignment(Qt::AlignVCenter);
    row->setContentsMargins(5, 0, 10, 0);

    iconLabel = new QLabel(this);
    iconLabel->setStyleSheet(labelStyle);
    row->addWidget(iconLabel);

    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignCenter);
    signInLink = new QLabel(
        tr("<a href=\"#\" style=\"color:#aad2e8;text-decoration:none;\">Sign In</a>"), this);
    signInLink->setContextMenuPolicy(Qt::CustomContextMenu);
    signInLink->setStyleSheet(labelStyle);
    signInLink->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    nameLabel = new QLabel(this);
    nameLabel->setStyleSheet(labelStyle + QStringLiteral("QLabel { color: #afb6bd; }"));
    // Lets a click on the name reach the button beneath and open the menu. The link label must not
    // have this attribute, as it needs the click itself.
    nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(signInLink);
    column->addWidget(nameLabel);
    row->addLayout(column);
    row->addStretch();

    arrowLabel = new QLabel(this);
    arrowLabel->setStyleSheet(QStringLiteral("QLabel { background: transparent; }"));
    arrowLabel->setPixmap(arrowDown);
    row->addWidget(arrowLabel);

    menu = new QMenu(this);
    menu->setStyleSheet(QStringLiteral("QMenu { background-color: #e6e6e6; color: #000000; }"
                                       "QMenu::item:selected { background-color: #aad2e8; }"));
    myTessalines = menu->addAction(tr("My Vidorras"));
    signOutItem = menu->addAction(tr("Sign Out"));
    myTessalines->setVisible(false);
    signOutItem->setVisible(false);
    connect(myTessalines, &QAction::triggered, this, &SessionButton::openMyTessalines);
    connect(signOutItem, &QAction::triggered, this, &SessionButton::signOut);

    connect(this, &QAbstractButton::pressed, this, &SessionButton::popupMenuPressed, Qt::UniqueConnection);
    connect(signInLink, &QLabel::linkActivated, this, &SessionButton::signIn);
    connect(menu, &QMenu::aboutToShow, this, &SessionButton::menuAboutToShow);
    connect(menu, &QMenu::aboutToHide, this, &SessionButton::menuAboutToHide);
    refresh();
}

// Gives the name as of the last refresh(), which is empty when signed out.
QString SessionButton::accountName() const
{
    return nameLabel->text();
}

void SessionButton::signInStateChanged(int)
{
    refresh();
}

void SessionButton::refresh()
{
    using namespace Quorvane;
    const WebServicesUI::WebServicesUIManager *ui = WebServicesUI::WebServicesUIManager::GetInstance();
    signedIn = ui && ui->IsLoggedIn();
    setStyleSheet(signedIn ? signedInStyle : signedOutStyle);

    // Zeroed, so the name reads as empty when signed out or when there is no manager.
    char16_t name[userNameCapacity] = {};
    if (signedIn)
        if (const WebServices::WebServicesManager *manager = WebServices::WebServicesManager::GetInstance())
            manager->GetLoginUserName(name, userNameCapacity);
    name[userNameCapacity - 1] = 0; // whatever the library wrote, the text ends here

    signInLink->setVisible(!signedIn);
    nameLabel->setText(QString::fromUtf16(name));
    nameLabel->setVisible(signedIn);
    iconLabel->setPixmap(signedIn ? userPixmap : signedOutPixmap);
    arrowLabel->setVisible(signedIn);
    myTessalines->setVisible(false);
    signOutItem->setVisible(false);
    update();
}

void SessionButton::popupMenuPressed()
{
    // When signed out a press does nothing here; only the link starts a sign-in.
    if (!signedIn || !isDown())
        return;
    if (myTessalines->isVisible()) {
        myTessalines->setVisible(false);
        signOutItem->setVisible(false);
        arrowLabel->setPixmap(arrowDown);
        return;
    }
    myTessalines->setVisible(true);
    signOutItem->setVisible(true);
    arrowLabel->setPixmap(arrowUp);
    // With a button of 150 x 35, bottom() is 34, so the menu opens at (16, 36) in the button's own
    // coordinates, just below it. exec() runs an event loop until the menu closes, so a chosen
    // action, and even refresh(), can run before the next line.
    menu->exec(mapToGlobal(QPoint(rect().left() + 16, rect().bottom() + 2)));
    // The open menu takes the mouse release, so the button would otherwise stay drawn as pressed.
    setDown(false);
}

void SessionButton::menuAboutToShow()
{
    menuOpen = true;
    arrowLabel->setPixmap(arrowUp);
}

// Runs however the menu closes, be it a choice, Escape or a click outside, so the arrow is turned
// back here and not in the handlers of the menu items.
void SessionButton::menuAboutToHide()
{
    menuOpen = false;
    arrowLabel->setPixmap(arrowDown);
}
