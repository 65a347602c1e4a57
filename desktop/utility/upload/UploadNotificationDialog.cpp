/*
 * Presents the links that follow a successful upload and turns clicks on them into actions.
 * updateTexts rebuilds the labels from the current package; it runs at construction, when
 * setPackage brings a different package and when packageRemoved drops the current one. The links
 * it writes carry either a web address or a word starting with "#", and linkActivated and
 * linkHovered compare against those same words, so both sides must be changed together. Closing
 * stores the window position, which the next show reads back.
 */
#include "upload/UploadNotificationDialog.h"

#include "resources/UploadResources.h"
#include "core/ApplicationSettings.h"
#include "core/Preferences.h"
#include "core/WindowSystemResources.h"
#include "upload/UploadPackage.h"
#include "upload/WebUrls.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QShowEvent>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

const QString PositionKey = QStringLiteral("UploadNotificationDialog/position");

// The address a recording's link stands for: the short one when the service
// gave one. Only a web address counts; anything else is no address at all.
QUrl pageAddress(const UploadPackage &package)
{
    const QUrl address = package.tessalineShortUrl().isEmpty() ? package.tessalineUrl() : package.tessalineShortUrl();
    return WebUrls::isBrowserUrl(address) ? address : QUrl();
}

// Percent-encoding takes care of spaces and quotes, and the HTML escaping then turns "&" into
// "&amp;", so the result can stand inside a double-quoted href.
QString escapedAddress(const QUrl &address)
{
    return address.toString(QUrl::FullyEncoded).toHtmlEscaped();
}

} // namespace

UploadNotificationDialog::UploadNotificationDialog(QWidget *parent) : QDialog(parent)
{
    initUploadResources();
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    titleLabel = new QLabel(this);
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setTextFormat(Qt::RichText);
    QFont large = titleLabel->font();
    // A font sized in pixels reports a point size of -1, so the enlargement has to use whichever
    // unit is set. Fractions are cut off: 9 points become 11.25 and then 11.
    if (large.pointSizeF() > 0)
        large.setPointSize(int(large.pointSizeF() * 1.25));
    else
        large.setPixelSize(int(large.pixelSize() * 1.25));
    titleLabel->setFont(large);

    linkLabel = new QLabel(this);
    linkLabel->setAlignment(Qt::AlignHCenter);
    linkLabel->setTextFormat(Qt::RichText);
    // With this off, a click arrives as linkActivated instead of going straight to the desktop,
    // which is what lets the slot filter addresses and handle the "#" words.
    linkLabel->setOpenExternalLinks(false);
    linkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(linkLabel, &QLabel::linkActivated, this, &UploadNotificationDialog::linkActivated);
    connect(linkLabel, &QLabel::linkHovered, this, &UploadNotificationDialog::linkHovered);

    messageLabel = new QLabel(this);
    messageLabel->setAlignment(Qt::AlignHCenter);
    // The recording's title is the user's text: never markup.
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setFont(large);
    messageLabel->setWordWrap(true);

    groupBox = new QGroupBox(this);
    groupBox->setFlat(true);
    groupBox->setMinimumWidth(360);
    groupBox->setMaximumWidth(480);
    auto *groupLayout = new QVBoxLayout(groupBox);
    const int spacing = groupLayout->spacing();
    groupLayout->addSpacing(2 * spacing);
    groupLayout->addWidget(titleLabel);
    groupLayout->addSpacing(spacing);
    groupLayout->addWidget(messageLabel);
    groupLayout->addSpacing(spacing);
    groupLayout->addWidget(linkLabel);
    groupLayout->addSpacing(2 * spacing);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    dontShowAgainCheckBox = new QCheckBox(tr("Don't show this again"), this);
    // The tick is read directly in closeEvent. With its signals blocked, the box cannot make the
    // button box report a click when the user toggles it.
    dontShowAgainCheckBox->blockSignals(true);
    buttons->addButton(dontShowAgainCheckBox, QDialogButtonBox::ResetRole);
    buttons->setContentsMargins(10, 4, 10, 10);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(groupBox);
    layout->addWidget(buttons);
    // The window follows its size hint, so it grows and shrinks with the label texts and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    updateTexts();
}

void UploadNotificationDialog::setPackage(UploadPackage *newPackage)
{
    // Handing in the package already shown does nothing, not even a refresh of the labels. A null
    // package is accepted and leads to the general texts.
    if (newPackage == package)
        return;
    package = newPackage;
    updateTexts();
}

void UploadNotificationDialog::packageRemoved(UploadPackage *removed)
{
    // Has to be called while the package still exists: once it is destroyed, the QPointer reads
    // null, the comparison fails and the dialog stays open.
    if (!removed || removed != package)
        return;
    package = nullptr;
    updateTexts();
    done(QDialog::Rejected);
}

// The prefix goes in as markup, since one caller passes a "<br>", so it must never hold user or
// service text. The three-argument arg() replaces all places in one pass, so a "%1" inside a value
// is not replaced again.
QString UploadNotificationDialog::composedLink(const QString &prefix) const
{
    QString shown = WebUrls::instance()->url(WebUrls::MyVidorrasAfterUpload)
                        .toString(QUrl::RemoveScheme | QUrl::RemoveQuery);
    if (shown.startsWith(QLatin1String("//")))
        shown.remove(0, 2);
    return QStringLiteral("%1 <a href=\"%2\">%3</a>")
        .arg(prefix, QStringLiteral("#myVidorras"), shown.toHtmlEscaped());
}

void UploadNotificationDialog::updateTexts()
{
    QUrl address;
    QString title;
    bool isPrivate = false;
    bool hasSharePage = false;
    if (package) {
        address = pageAddress(*package);
        title = package->title();
        isPrivate = package->sharingOption() == UploadPackage::private_;
        hasSharePage = !package->shareTessalineUrl().isEmpty();
    }
    setWindowTitle(tr("Vidorra Upload Successful"));
    titleLabel->setText(tr("<b>Upload Successful</b>"));
    // The order decides: a private recording gets a sharing link even if it has a web address, and
    // the share page is preferred over the general one. A public address comes next, and the last
    // branch also serves a missing package or an address that pageAddress rejected.
    if (isPrivate && hasSharePage)
        linkLabel->setText(tr("<a href=\"#shareWithUsers\">Add users and groups to this private Vidorra</a>"));
    else if (isPrivate)
        linkLabel->setText(composedLink(tr("Add users to this private Vidorra here:<br>")));
    else if (!address.isEmpty())
        linkLabel->setText(tr("The link to this recording can now be shared.<br><a href=\"%1\">View and Edit on the "
                              "Vidorra Website</a><a href=\"#copyLink\"><img "
                              "src=\":/Tessaline/icons/copy16x16.png\"/></a><br><a href=\"#emailLink\">E-mail the "
                              "Link</a>")
                               .arg(escapedAddress(address)));
    else
        linkLabel->setText(composedLink(tr("View and publish here:")));
    messageLabel->setText(tr("\"%1\"").arg(title));
    groupBox->setStyleSheet(QStringLiteral("QGroupBox { border:0; background:#B6D7A8; }"));
}

void UploadNotificationDialog::linkActivated(const QString &link)
{
    if (!link.startsWith(QLatin1Char('#'))) {
        // Only web addresses reach the browser.
        WebUrls::openInBrowser(QUrl(link, QUrl::StrictMode));
        return;
    }
    if (link == QLatin1String("#myVidorras")) {
        emit openMyTessalines();
        return;
    }
    // The package may have been destroyed while the dialog was open, leaving old links on the
    // label; the actions below then do nothing.
    if (!package)
        return;
    if (link == QLatin1String("#copyLink"))
        QGuiApplication::clipboard()->setText(pageAddress(*package).toString());
    else if (link == QLatin1String("#emailLink"))
        emit emailPackageLink(package);
    else if (link == QLatin1String("#shareWithUsers"))
        emit shareWithUsers(package);
}

void UploadNotificationDialog::linkHovered(const QString &link)
{
    const bool external = !link.isEmpty() && !link.startsWith(QLatin1Char('#'));
    // Over a web link the label keeps its standard menu, which can copy the address. Over a "#"
    // word, or no link, the custom policy replaces that menu with a signal, so an internal word is
    // not offered for copying.
    linkLabel->setContextMenuPolicy(external ? Qt::DefaultContextMenu : Qt::CustomContextMenu);
    if (link == QLatin1String("#copyLink"))
        QToolTip::showText(QCursor::pos(), tr("Copy link to clipboard"), linkLabel);
    else
        QToolTip::hideText();
}

void UploadNotificationDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        // A spontaneous show, such as coming back from minimized, leaves the window where it is.
        // The point (0, 0) doubles as "nothing stored", and a position that no longer fits a
        // screen is ignored in favour of the default placement.
        const QPoint position = ApplicationSettings().value(PositionKey, QPoint(0, 0)).toPoint();
        if (position != QPoint(0, 0) && WindowSystemResources::frameFitsScreenAt(this, position))
            move(position);
    }
    QDialog::showEvent(event);
}

void UploadNotificationDialog::closeEvent(QCloseEvent *event)
{
    ApplicationSettings().setValue(PositionKey, pos());
    if (dontShowAgainCheckBox->isChecked())
        Preferences().setShowUploadNotificationDialog(false);
    QDialog::closeEvent(event);
}
