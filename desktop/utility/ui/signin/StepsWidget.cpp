/*
 * Keeps one stage, currentStep, and draws the strip from it and from the tracked package.
 * Recording events set the stage directly, while package events go through packageChanged, which
 * maps the package's state to a stage. A change of stage runs refresh, which picks the message or
 * hides it, and then updateStatus, which moves the bars and sets the share button. currentPackage
 * is a guarded pointer that turns null when the package is destroyed, while packageAddress is a
 * copy that outlives it. Links clicked in the message come back through linkActivated.
 */
#include "ui/signin/StepsWidget.h"

#include "resources/UploadResources.h"
#include "upload/UploadPackage.h"
#include "upload/WebUrls.h"

#include <QClipboard>
#include <QCursor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// Written into each anchor as an inline style, because a label's own style sheet colours its plain
// text but not the links in its rich text.
const char *const LinkStyle = "color:#aad2e8;text-decoration:none;";

const QString ProgressBarStyle = QStringLiteral(
    "QProgressBar { border: 1px solid white; background: #808080; }"
    "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #83b940, stop:1 #5e9e47); }");

// The link a recording is shared by: its short address when it has one.
QString sharedLink(const UploadPackage &package)
{
    // The choice is made on every call, so a short address that arrives late is used from then on.
    // With neither address the result is an empty string.
    return (package.tessalineShortUrl().isEmpty() ? package.tessalineUrl() : package.tessalineShortUrl()).toString();
}

// Puts a caption above a bar that the caller made without a parent; the new panel becomes its
// owner. The range of 0 to 100 lets updateStatus set the package's percentages unscaled. The bar's
// own text is off because percentLabel shows the figure for both bars.
QWidget *labelledBar(const QString &text, QProgressBar *bar, int width, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setFixedWidth(width);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignVCenter);
    auto *label = new QLabel(text, panel);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("color: white; font-size: 10px;"));
    bar->setParent(panel);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedSize(92, 20);
    bar->setStyleSheet(ProgressBarStyle);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    return panel;
}

} // namespace

// The resources are initialised before any ":/" path is used, here or in the style sheets of
// createUi. The widgets must exist before refresh and updateStatus, which write to them without a
// null check. The address of the recordings page is read once and kept for the widget's lifetime.
StepsWidget::StepsWidget(QWidget *parent) : QWidget(parent)
{
    initUploadResources();
    recordingsAddress = WebUrls::instance()->url(WebUrls::MyVidorrasAfterUpload);
    shareIcon = QIcon(QStringLiteral(":/Tessaline/icons/glyph-share-white.png"));
    shareDisabledIcon = QIcon(QStringLiteral(":/Tessaline/icons/glyph-share-disabled.png"));
    createUi();
    refresh();
    updateStatus();
}

// Builds the strip as a 252 pixel area plus a 48 pixel share button, together the fixed width of
// 300. The message box and the progress box are both 252 wide and take turns in that area, so only
// one of them may be visible at a time.
void StepsWidget::createUi()
{
    setFixedSize(300, 60);
    // A plain child widget does not paint its palette's window colour unless it is told to fill
    // its background.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0x51, 0x55, 0x58));
    setPalette(background);

    messageBox = new QGroupBox(this);
    messageBox->setFlat(true);
    messageBox->setFixedSize(252, 60);
    messageBox->setStyleSheet(QStringLiteral("QGroupBox { border: 0; margin: 0; padding: 0; }"));
    titleLabel = new QLabel(messageBox);
    titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    titleLabel->setTextFormat(Qt::RichText);
    titleLabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 12px;"));
    linkLabel = new QLabel(messageBox);
    linkLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    linkLabel->setTextFormat(Qt::RichText);
    // With external opening off, the label emits linkActivated for a click, so web addresses and
    // '#' commands both pass through this widget first.
    linkLabel->setOpenExternalLinks(false);
    linkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Starts with the label's standard context menu suppressed; linkHovered turns it on while the
    // mouse is over a real address.
    linkLabel->setContextMenuPolicy(Qt::CustomContextMenu);
    linkLabel->setStyleSheet(QStringLiteral("color: #e3e3eb; font-size: 11px;"));
    auto *messageLayout = new QVBoxLayout(messageBox);
    messageLayout->setContentsMargins(4, 4, 4, 4);
    messageLayout->setSpacing(2);
    messageLayout->addWidget(titleLabel);
    messageLayout->addWidget(linkLabel);
    connect(linkLabel, &QLabel::linkActivated, this, &StepsWidget::linkActivated);
    connect(linkLabel, &QLabel::linkHovered, this, &StepsWidget::linkHovered);
    messageBox->hide();

    progressBox = new QWidget(this);
    progressBox->setFixedSize(252, 60);
    auto *progressLayout = new QHBoxLayout(progressBox);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(0);
    progressLayout->addSpacing(16);
    // Both bars are made without a parent, since labelledBar moves them into their panels.
    processingProgress = new QProgressBar;
    uploadProgress = new QProgressBar;
    progressLayout->addWidget(labelledBar(tr("Processing"), processingProgress, 94, progressBox));
    progressLayout->addWidget(labelledBar(tr("Uploading"), uploadProgress, 96, progressBox));
    auto *detailsPanel = new QWidget(progressBox);
    detailsPanel->setFixedWidth(48);
    auto *detailsLayout = new QVBoxLayout(detailsPanel);
    detailsLayout->setContentsMargins(0, 3, 0, 0);
    detailsLayout->setSpacing(8);
    detailsButton = new QToolButton(detailsPanel);
    detailsButton->setFixedSize(24, 24);
    detailsButton->setAutoRaise(true);
    detailsButton->setToolTip(tr("Details"));
    detailsButton->setIconSize(QSize(20, 20));
    detailsButton->setStyleSheet(
        QStringLiteral("QToolButton { border: 0; background-image: url(:/Tessaline/icons/glyph-list.png); }"
                       "QToolButton:hover { background-image: url(:/Tessaline/icons/glyph-list-hover.png); }"));
    connect(detailsButton, &QToolButton::clicked, this, &StepsWidget::details);
    percentLabel = new QLabel(tr("0%"), detailsPanel);
    percentLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    percentLabel->setStyleSheet(QStringLiteral("color: white; font-size: 10px;"));
    detailsLayout->addWidget(detailsButton, 0, Qt::AlignHCenter);
    detailsLayout->addWidget(percentLabel, 1);
    progressLayout->addWidget(detailsPanel);

    shareToolButton = new QToolButton(this);
    shareToolButton->setFixedSize(48, 60);
    shareToolButton->setIconSize(QSize(24, 24));
    shareToolButton->setIcon(shareDisabledIcon);
    // The button starts disabled with the matching grey icon. updateStatus changes the two
    // together, once there is a package to judge.
    shareToolButton->setEnabled(false);
    shareToolButton->setToolTip(tr("Share It..."));
    shareToolButton->setStyleSheet(QStringLiteral(
        "QToolButton { border: 0; border-left: 2px ridge #43474a; }"
        "QToolButton::menu-indicator { image: none; }"
        "QToolButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1382cf, stop:1 #08619e); }"));
    // The menu opens as soon as the button is pressed.
    shareToolButton->setPopupMode(QToolButton::InstantPopup);
    menu = new QMenu(this);
    menu->addAction(tr("&Copy Link"), this, &StepsWidget::onCopyLink);
    menu->addSeparator();
    menu->addAction(tr("&Share via Email..."), this, &StepsWidget::onShareViaEmail);
    menu->addSeparator();
    menu->addAction(tr("&Share via Twitter"), this, &StepsWidget::onShareViaTwitter);
    menu->addSeparator();
    menu->addAction(tr("Share via Facebook"), this, &StepsWidget::onShareViaFacebook);
    menu->addSeparator();
    menu->addAction(tr("Share via LinkedIn"), this, &StepsWidget::onShareViaLinkedIn);
    shareToolButton->setMenu(menu);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignLeft);
    row->addWidget(messageBox);
    row->addWidget(progressBox);
    row->addWidget(shareToolButton);
}

QWidget *StepsWidget::messagePanel() const
{
    return messageBox;
}

// Setting the stage that is already current does nothing, so repeated events cost no repaint. A
// caller whose data changed within the same stage has to run refresh and updateStatus itself, as
// packageChanged does.
void StepsWidget::setStep(Step step)
{
    if (step == currentStep)
        return;
    currentStep = step;
    refresh();
    updateStatus();
}

// Forgets the address copy along with the package, unlike packageRemoved. It repaints nothing, so
// callers run it before setStep, and the refresh that follows already sees the empty state.
void StepsWidget::clearPackage()
{
    currentPackage = nullptr;
    packageAddress = QUrl();
}

// Relies on the numeric order of Step. A stage from 0 to 5, such as stoppedStep, gives way to
// readyToRecordStep; completedStep (6) and everything above it, deletion and failures included,
// stay as they are. reset() moves on from those stages without this check.
void StepsWidget::readyToRecord()
{
    // A finished recording stays on show.
    if (currentStep >= completedStep)
        return;
    clearPackage();
    setStep(readyToRecordStep);
}

void StepsWidget::recordingStarted()
{
    clearPackage();
    setStep(recordingStep);
}

// Both kinds of pause look the same in refresh; the stage still tells them apart for callers of
// step().
void StepsWidget::recordingPaused(bool automatically)
{
    setStep(automatically ? pausedAutomaticallyStep : pausedStep);
}

void StepsWidget::recordingResumed()
{
    setStep(recordingStep);
}

void StepsWidget::recordingStopped()
{
    setStep(stoppedStep);
}

void StepsWidget::recordingCompleted()
{
    setStep(completedStep);
}

void StepsWidget::recordingDeleted()
{
    clearPackage();
    setStep(recordingDeletedStep);
}

// Goes back to the start from whatever stage is current. Showing the progress box is needed
// because showMessage hides it and refresh does not bring it back. The bars are zeroed by hand,
// since updateStatus moves them only for a package in progress.
void StepsWidget::reset()
{
    clearPackage();
    setStep(readyToRecordStep);
    processingProgress->setValue(0);
    uploadProgress->setValue(0);
    progressBox->show();
}

// A new package goes straight through packageChanged, so the strip takes on its present state
// without waiting for its next event. The pointer is stored first, because packageChanged ignores
// any package other than the current one.
void StepsWidget::setPackage(UploadPackage *package)
{
    if (package == currentPackage)
        return;
    currentPackage = package;
    if (package)
        packageChanged(package);
}

// Events of other packages are dropped, so several uploads can run while the strip follows one.
// For example, uploadComplete during uploadingStep changes the stage, and setStep does the
// repaint; an upload going from 40 to 41 percent keeps the stage, and "always" forces the repaint
// that setStep would skip.
void StepsWidget::packageChanged(UploadPackage *package)
{
    if (!package || package != currentPackage)
        return;
    // Sent before the state is examined, so listeners also hear of the states below that leave the
    // stage alone.
    emit updateStatusText(package);
    packageAddress = package->tessalineUrl();
    Step step = currentStep;
    bool always = false;
    switch (package->state()) {
    case UploadPackage::preparing:
    case UploadPackage::readyToProcess:
    case UploadPackage::processing:
    case UploadPackage::processingComplete:
    case UploadPackage::readyToAssemble:
    case UploadPackage::assembling:
    case UploadPackage::assemblyComplete:
        step = processingStep;
        always = true;
        break;
    case UploadPackage::readyToUpload:
    case UploadPackage::uploading:
        step = uploadingStep;
        always = true;
        break;
    case UploadPackage::processingFailed:
    case UploadPackage::assemblyFailed:
        step = processingFailedStep;
        break;
    case UploadPackage::uploadFailed:
        step = uploadFailedStep;
        break;
    case UploadPackage::uploadComplete:
        step = uploadedStep;
        break;
    // These states have no stage of their own. The strip stays at its present stage, though the
    // address copy has been updated by now.
    case UploadPackage::processingNeedsMoreSpace:
    case UploadPackage::notFound:
    case UploadPackage::missingFiles:
        return;
    }
    if (step != currentStep) {
        setStep(step);
    } else if (always) {
        refresh();
        updateStatus();
    }
}

// The stage itself does not change, so the repaint is called directly. In processingStep or
// uploadingStep the missing package now reads as "Upload Deleted"; in uploadedStep the green
// message stays and links through the address copy.
void StepsWidget::packageRemoved(UploadPackage *package)
{
    if (!package || package != currentPackage)
        return;
    // The address copy stays: the message may still point at the page.
    currentPackage = nullptr;
    refresh();
    updateStatus();
}

void StepsWidget::signInStateChanged(bool isSignedIn)
{
    if (signedIn == isSignedIn)
        return;
    signedIn = isSignedIn;
    refresh();
    updateStatus();
}

// Stores the state without a repaint; the share button takes it into account at the next
// updateStatus. signInStateChanged is the variant that repaints at once.
void StepsWidget::setSignedIn(bool isSignedIn)
{
    signedIn = isSignedIn;
}

void StepsWidget::uploadingPaused()
{
    setUploadingPaused(true);
}

void StepsWidget::uploadingResumed()
{
    setUploadingPaused(false);
}

// While paused, updateStatus leaves the bars and the percentage where they stand. Its call after
// resuming brings them to the package's present progress, without waiting for the next package
// event.
void StepsWidget::setUploadingPaused(bool paused)
{
    if (uploadsPaused == paused)
        return;
    uploadsPaused = paused;
    refresh();
    updateStatus();
}

void StepsWidget::setRecordingDuration(const QTime &duration)
{
    recordingDuration = duration;
    refresh();
}

void StepsWidget::hotkeysChanged()
{
    refresh();
}

void StepsWidget::preferencesChanged()
{
    refresh();
}

void StepsWidget::details()
{
    if (currentPackage)
        emit showPackageDetails(currentPackage);
}

// Colours the message box through its palette, which shows only with background filling on. The
// progress box is hidden first, so the two never compete for the same space in the row.
void StepsWidget::showMessage(const QColor &background)
{
    QPalette colours = messageBox->palette();
    colours.setColor(messageBox->backgroundRole(), background);
    messageBox->setPalette(colours);
    messageBox->setAutoFillBackground(true);
    progressBox->hide();
    messageBox->show();
}

// Rebuilds the message from the stage, the package and the address copy, and can be run at any
// time without changing them. The uploaded and deleted cases show the box and return early; every
// other stage falls through to the end, where the box is hidden.
void StepsWidget::refresh()
{
    const bool withoutPackage = !currentPackage;
    switch (currentStep) {
    case recordingDeletedStep:
        titleLabel->setText(QStringLiteral("<b>Recording Deleted</b>"));
        break;
    case processingStep:
    case uploadingStep:
        titleLabel->setText(withoutPackage ? tr("<b>Upload Deleted</b>") : QString());
        break;
    case uploadedStep:
        titleLabel->setText(tr("<b>Congrats - Vidorra Uploaded!</b>"));
        break;
    // The other stages leave the old title in place, which does no harm because their message box
    // is hidden below.
    default:
        break;
    }

    // There are three choices of link. A private recording with a share address gets a command
    // that linkActivated turns into shareWithUsers; one that is not private gets its own page if a
    // browser may open it; the rest, including a private one without a share address, get the list
    // of recordings. The two values of the page link are filled in by one arg call, so a percent
    // escape in the address is not mistaken for a placeholder.
    if (currentStep == uploadedStep) {
        // Once the package is gone its sharing option cannot be read, so the recording counts as
        // not private and the address copy decides.
        const bool isPrivate = currentPackage && currentPackage->sharingOption() == UploadPackage::private_;
        if (isPrivate && !currentPackage->shareTessalineUrl().isEmpty()) {
            linkLabel->setText(tr("<a style=\"%1\" href=\"#shareWithUsers\">View and customize it on the Vidorra "
                                  "site</a>")
                                   .arg(QLatin1String(LinkStyle)));
        } else if (!isPrivate && WebUrls::isBrowserUrl(packageAddress)) {
            // The service's address goes into the markup escaped.
            linkLabel->setText(tr("<a style=\"%1\" href=\"%2\">View and customize it on the Vidorra site</a>")
                                   .arg(QLatin1String(LinkStyle),
                                        packageAddress.toString(QUrl::FullyEncoded).toHtmlEscaped()));
        } else {
            // Removing the scheme leaves the two slashes in front of the host: "//h/p" for a host
            // h and path /p. They are cut off, so the user sees "h/p".
            QString shown = recordingsAddress.toString(QUrl::RemoveScheme | QUrl::RemoveQuery);
            if (shown.startsWith(QLatin1String("//")))
                shown.remove(0, 2);
            // The visible text is the address, but the link is a command, so a click asks the main
            // window to open the page. All four values go in with one arg call, which does not
            // search inserted text for further placeholders.
            linkLabel->setText(QStringLiteral("%1 <a style=\"%2\" href=\"%3\">%4</a>")
                                   .arg(tr("View and customize it on the Vidorra site"), QLatin1String(LinkStyle),
                                        QStringLiteral("#myVidorras"), shown.toHtmlEscaped()));
        }
        showMessage(QColor(182, 215, 168));
        return;
    }
    // A missing package means deletion only while one was being processed or uploaded; before
    // that, as in recordingStep, having none is normal.
    const bool deleted = currentStep == recordingDeletedStep
                         || ((currentStep == processingStep || currentStep == uploadingStep) && withoutPackage);
    if (deleted) {
        linkLabel->setText(tr("Click <b>Begin Another Recording</b> to start"));
        showMessage(QColor(234, 153, 153));
        return;
    }
    messageBox->setAutoFillBackground(false);
    messageBox->hide();
}

// A bar moves only if both the stage and the package's exact state match. At readyToUpload the
// stage is already uploadingStep, yet the percentage keeps its last processing value, say 100%,
// until the state becomes uploading and the figure drops to the upload's own, say 3%.
void StepsWidget::updateStatus()
{
    UploadPackage *package = currentPackage;
    if (package && !uploadsPaused) {
        if (currentStep == processingStep && package->state() == UploadPackage::processing) {
            processingProgress->setValue(package->processingProgress());
            percentLabel->setText(tr("%1%").arg(package->processingProgress()));
        } else if (currentStep == uploadingStep && package->state() == UploadPackage::uploading) {
            uploadProgress->setValue(package->uploadProgress());
            percentLabel->setText(tr("%1%").arg(package->uploadProgress()));
        }
    }
    if (!package)
        return;
    // Sharing does not wait for the upload to finish: a package that is still uploading qualifies
    // if the user is signed in, it is not private and it already has an address.
    const bool shareable = signedIn && package->sharingOption() != UploadPackage::private_
                           && package->state() != UploadPackage::readyToProcess
                           && package->state() != UploadPackage::uploadFailed && !package->tessalineUrl().isEmpty();
    shareToolButton->setEnabled(shareable);
    shareToolButton->setIcon(shareable ? shareIcon : shareDisabledIcon);
}

// Links that start with '#' are commands for this widget, and unknown ones are ignored. Anything
// else is parsed strictly, so a malformed address becomes an invalid URL and is not repaired by
// guesswork.
void StepsWidget::linkActivated(const QString &link)
{
    if (!link.startsWith(QLatin1Char('#'))) {
        WebUrls::openInBrowser(QUrl(link, QUrl::StrictMode));
    } else if (link == QLatin1String("#myVidorras")) {
        emit openMyTessalines();
    } else if (link == QLatin1String("#copyLink")) {
        onCopyLink();
    } else if (link == QLatin1String("#emailLink")) {
        emit emailPackageLink(currentPackage);
    } else if (link == QLatin1String("#shareWithUsers")) {
        if (currentPackage)
            emit shareWithUsers(currentPackage);
    } else if (link == QLatin1String("#signIn")) {
        emit signIn();
    } else if (link == QLatin1String("#network")) {
        emit showNetworkSettings();
    }
}

// Qt sends an empty link when the mouse leaves one. The standard context menu, with its copy
// action, is allowed only over a real address, because copying a command such as "#myVidorras"
// would give the user nothing usable.
void StepsWidget::linkHovered(const QString &link)
{
    const bool internal = link.isEmpty() || link.startsWith(QLatin1Char('#'));
    linkLabel->setContextMenuPolicy(internal ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    if (link == QLatin1String("#copyLink"))
        QToolTip::showText(QCursor::pos(), tr("Copy link to clipboard"), linkLabel);
    else
        QToolTip::hideText();
}

void StepsWidget::onCopyLink()
{
    if (currentPackage)
        QGuiApplication::clipboard()->setText(sharedLink(*currentPackage));
}

void StepsWidget::onShareViaEmail()
{
    if (currentPackage)
        emit emailPackageLink(currentPackage);
}

void StepsWidget::onShareViaTwitter()
{
    share(Twitter);
}

void StepsWidget::onShareViaFacebook()
{
    share(Facebook);
}

void StepsWidget::onShareViaLinkedIn()
{
    share(LinkedIn);
}

// Builds the address from parts and changes no state, so it can be checked without opening a
// browser. Each site has its own path and its own names for the link, title and description.
QUrl StepsWidget::shareUrl(ShareSite site, const UploadPackage &package)
{
    const QString link = sharedLink(package);
    QList<std::pair<QString, QString>> items;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    switch (site) {
    case Twitter:
        url.setHost(QStringLiteral("twitter.com"));
        url.setPath(QStringLiteral("/share"));
        // The text ends in "at " so that the link, passed separately as "url", can follow it.
        items = {{QStringLiteral("url"), link},
                 {QStringLiteral("text"), tr("Check out this Vidorra entitled %1 at ").arg(package.title())},
                 {QStringLiteral("via"), QStringLiteral("QRVN_HUB")}};
        break;
    case Facebook:
        url.setHost(QStringLiteral("www.facebook.com"));
        url.setPath(QStringLiteral("/sharer.php"));
        items = {{QStringLiteral("s"), QStringLiteral("100")},
                 {QStringLiteral("p[url]"), link},
                 {QStringLiteral("p[title]"), package.title()},
                 {QStringLiteral("p[summary]"), package.description()}};
        break;
    case LinkedIn:
        url.setHost(QStringLiteral("www.linkedin.com"));
        url.setPath(QStringLiteral("/shareArticle"));
        items = {{QStringLiteral("mini"), QStringLiteral("true")},
                 {QStringLiteral("url"), link},
                 {QStringLiteral("title"), package.title()},
                 {QStringLiteral("summary"), package.description()}};
        break;
    }
    // Values are encoded before they are added, because QUrlQuery leaves a plus sign as it is and
    // takes a percent sequence for one already encoded. A title such as "C++" could otherwise
    // arrive with spaces in place of its plus signs.
    QUrlQuery query;
    for (const auto &[key, value] : items)
        query.addQueryItem(key, WebUrls::queryValue(value));
    url.setQuery(query);
    return url;
}

void StepsWidget::share(ShareSite site)
{
    if (currentPackage)
        WebUrls::openInBrowser(shareUrl(site, *currentPackage));
}
