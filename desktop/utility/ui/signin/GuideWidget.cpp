/*
 * Builds a strip of two stacked pages and switches between them as the show slots are called. The
 * constructor prepares the style strings first, then the pages that use them, and last the size
 * policies that let the strip follow the visible page. Button and link clicks leave as signals;
 * the widget itself starts neither a sign-in nor a recording. updateStatusText() turns a package's
 * state into the status line but does not change the page.
 */
#include "ui/signin/GuideWidget.h"

#include "core/Preferences.h"
#include "ui/dialogs/DontShowAgainQuestion.h"
#include "ui/recording/RecordingWidget.h"
#include "upload/UploadPackage.h"

#include <qvwebservicesui/WebServicesUIManager.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

const QString guideFontFamily = QStringLiteral("font-family: 'FrutigerNextPro', Arial, sans-serif;");

// The style's width and height leave out border and padding: 203 plus the 2px right border gives
// the 205 of the Sign In button, 68 + 2 the 70 of Later, and 24 + 14 + 12 the height of 50. Change
// them together with the setFixedSize() calls in the page builders.
QString buttonStyle(int widthPx, int fontPx)
{
    return QStringLiteral(
               "QPushButton { %1 border: 0px; border-right: 2px ridge #33383b;"
               " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4b4f52, stop:1 #3a3e41);"
               " width: %2px; height: 24px; padding: 14px 0px 12px 0px; color: #ffffff; font-size: %3px;"
               " text-align: center; }"
               "QPushButton:disabled { color: rgba(255, 255, 255, 80); background: none; }"
               "QPushButton:hover {"
               " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1382cf, stop:1 #08619e); }"
               "QPushButton:hover:!pressed {"
               " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #08619e, stop:1 #033f68); }")
        .arg(guideFontFamily)
        .arg(widthPx)
        .arg(fontPx);
}

// The extra text comes last inside the same rule, so its declarations override the common ones: a
// color of #f4917f there replaces #c8ccce.
QString guideLabelStyle(const QString &extra)
{
    return QStringLiteral("QLabel { %1 background-color: #34383b; border-top: 2px ridge #252b2e;"
                          " padding: 4px 5px 5px 5px; color: #c8ccce; font-size: 10px; text-align: left; %2 }")
        .arg(guideFontFamily, extra);
}

// A page's top row, found by the main window by its name.
QHBoxLayout *topRow(const QString &name)
{
    // Has no parent yet; the caller's addLayout() hands it to the page's column.
    auto *row = new QHBoxLayout;
    row->setObjectName(name);
    row->addSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignTop);
    return row;
}

QVBoxLayout *pageColumn(QWidget *page, int spacing)
{
    auto *column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignTop);
    column->addSpacing(spacing);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

} // namespace

GuideWidget::GuideWidget(QWidget *parent)
    : QWidget(parent)
{
    largeButtonStyle = buttonStyle(203, 17);
    smallButtonStyle = buttonStyle(68, 11);
    messageStyle = guideLabelStyle(QString());
    // guideLabelStyle() closes its own rule, so the hover rule for the link is appended as a
    // second one.
    signInLinkStyle =
        guideLabelStyle(QStringLiteral("height: 10px; padding: 0px 5px; color: #fdae47; text-decoration: none;"))
        + QStringLiteral("QLabel a:hover { text-decoration: underline; }");
    deletedStyle = guideLabelStyle(QStringLiteral("height: 10px; color: #fdae47;"));
    errorStyle = guideLabelStyle(QStringLiteral("height: 10px; color: #f4917f;"));

    stack = new QStackedLayout;
    stack->addWidget(buildSignInPage());
    stack->addWidget(buildRecordingPage());
    setLayout(stack);
    // The strip is as high as the page it shows; the hidden page does not
    // count towards its size.
    const auto fitToPage = [this] {
        for (QWidget *page : {signInPage, recordingPage})
            page->setSizePolicy(QSizePolicy::Preferred,
                                page == stack->currentWidget() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    };
    connect(stack, &QStackedLayout::currentChanged, this, fitToPage);
    // Adding the first page made it current before the connection existed, so the first fit is
    // made by hand.
    fitToPage();
}

GuideWidget::~GuideWidget() = default;

QWidget *GuideWidget::buildSignInPage()
{
    signInPage = new QWidget(this);
    signInPage->setStyleSheet(RecordingWidget::sharedStyle());
    signInPage->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = pageColumn(signInPage, 0);
    QHBoxLayout *row = topRow(QStringLiteral("GuideWidgetSignInHBoxLayout"));

    signInButton = new QPushButton(tr("Sign In"), signInPage);
    signInButton->setStyleSheet(largeButtonStyle);
    signInButton->setFixedSize(205, 50);
    connect(signInButton, &QPushButton::clicked, this, &GuideWidget::signIn);
    laterButton = new QPushButton(tr("Later"), signInPage);
    laterButton->setStyleSheet(smallButtonStyle);
    laterButton->setFixedSize(70, 50);
    // Later goes through a slot that may ask first, while Sign In is forwarded straight as a
    // signal.
    connect(laterButton, &QPushButton::clicked, this, &GuideWidget::signInLaterClicked);
    row->addWidget(signInButton);
    row->addWidget(laterButton);
    column->addLayout(row);

    signInMessage = new QLabel(tr("You must sign in to upload"), signInPage);
    signInMessage->setStyleSheet(messageStyle);
    signInMessage->setWordWrap(true);
    signInMessage->setFixedSize(300, 22);
    column->addWidget(signInMessage);
    return signInPage;
}

QWidget *GuideWidget::buildRecordingPage()
{
    recordingPage = new QWidget(this);
    recordingPage->setStyleSheet(RecordingWidget::sharedStyle());
    recordingPage->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = pageColumn(recordingPage, 1);
    QHBoxLayout *row = topRow(QStringLiteral("GuideWidgetRecordingHBoxLayout"));

    beginButton = new QPushButton(tr("Begin Another Recording"), recordingPage);
    beginButton->setStyleSheet(largeButtonStyle);
    beginButton->setFixedSize(275, 50);
    connect(beginButton, &QPushButton::clicked, this, &GuideWidget::beginRecording);
    row->addWidget(beginButton);
    column->addLayout(row);

    column->addStretch();
    statusLabel = new QLabel(tr("Your recording is being uploaded"), recordingPage);
    statusLabel->setStyleSheet(messageStyle);
    statusLabel->setWordWrap(false);
    statusLabel->setFixedSize(300, 22);
    // Connected once, however often the pending text with its link is shown.
    connect(statusLabel, &QLabel::linkActivated, this, [this] { emit signIn(); });
    column->addWidget(statusLabel);
    column->addStretch();
    return recordingPage;
}

bool GuideWidget::isShowingSignIn() const
{
    return stack && stack->currentWidget() == signInPage;
}

// Also undoes showSigningIn(), which leaves the button disabled. Both use the same page, so a
// sign-in that fails must end here for the button to work again.
void GuideWidget::showSignIn()
{
    signInButton->setText(tr("Sign In"));
    signInButton->setEnabled(true);
    stack->setCurrentWidget(signInPage);
}

void GuideWidget::showSigningIn()
{
    signInButton->setText(tr("Signing In..."));
    // Keeps a second click from emitting signIn() again while a sign-in is under way.
    signInButton->setEnabled(false);
    stack->setCurrentWidget(signInPage);
}

// Leaves the status line as it is: until something else sets it, that is the text given in
// buildRecordingPage().
void GuideWidget::showRecordingCompleted()
{
    stack->setCurrentWidget(recordingPage);
}

void GuideWidget::showRecordingDeleted()
{
    statusLabel->setStyleSheet(deletedStyle);
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setText(tr("Recording Deleted. Click above to start again."));
    stack->setCurrentWidget(recordingPage);
}

QString GuideWidget::shortenedTitle(const QString &title)
{
    // A title of 20 characters becomes 16 + 3 = 19, so with the three dots a shortened title is no
    // longer than the longest one shown whole.
    return title.size() >= 20 ? title.left(16) + tr("...") : title;
}

void GuideWidget::updateStatusText(UploadPackage *package)
{
    if (!package)
        return;
    const QString name = shortenedTitle(package->title());
    const auto *ui = Quorvane::WebServicesUI::WebServicesUIManager::GetInstance();
    // Without a manager instance the user counts as signed out.
    const bool signedIn = ui && ui->IsLoggedIn();

    // An earlier call may have left the error, link or deleted colours, so each update starts from
    // the ordinary style and the cases below override it.
    statusLabel->setStyleSheet(messageStyle);
    // Kept for the states at the end of the switch that set no text. If the label still shows the
    // pending text, plain format would display its markup literally.
    const Qt::TextFormat previousFormat = statusLabel->textFormat();
    // The title is the user's text: shown as plain text, never as markup;
    // only the pending text below carries a link.
    statusLabel->setTextFormat(Qt::PlainText);
    // There is no default: a state without a case would keep the old text, but in plain format and
    // the ordinary style.
    switch (package->state()) {
    case UploadPackage::preparing:
    case UploadPackage::readyToProcess:
    case UploadPackage::processing:
    case UploadPackage::readyToAssemble:
    case UploadPackage::assembling:
    case UploadPackage::assemblyComplete:
        statusLabel->setText(tr("Processing \"%1\"").arg(name));
        break;
    case UploadPackage::processingComplete:
        statusLabel->setText(tr("Processed \"%1\"").arg(name));
        break;
    case UploadPackage::processingFailed:
    case UploadPackage::assemblyFailed:
        statusLabel->setStyleSheet(errorStyle);
        statusLabel->setText(tr("An error occured during processing"));
        break;
    case UploadPackage::readyToUpload:
    case UploadPackage::uploading:
        // The link appears only when both are missing. A package that carries a user name shows as
        // uploading even if nobody is signed in, and so does a nameless one once the user is.
        if (package->userName().isEmpty() && !signedIn) {
            statusLabel->setStyleSheet(signInLinkStyle);
            // Keeps the label's built-in link menu from appearing on a right click.
            statusLabel->setContextMenuPolicy(Qt::CustomContextMenu);
            statusLabel->setTextFormat(Qt::RichText);
            statusLabel->setText(
                tr("Pending: <a href=\"#\" style=\"color:#aad2e8;text-decoration:none;\">Sign In</a> to upload"));
        } else {
            statusLabel->setText(tr("Uploading \"%1\"").arg(name));
        }
        break;
    case UploadPackage::uploadFailed:
        statusLabel->setStyleSheet(errorStyle);
        statusLabel->setText(tr("An error occured during uploading"));
        break;
    case UploadPackage::uploadComplete:
        statusLabel->setText(tr("Recording Uploaded. Click above to start again."));
        break;
    case UploadPackage::processingNeedsMoreSpace:
    case UploadPackage::notFound:
    case UploadPackage::missingFiles:
        statusLabel->setTextFormat(previousFormat); // the text stays as it was
        break;
    }
}

void GuideWidget::signInLaterClicked()
{
    if (!Preferences().showSignInLaterDialog()) {
        emit signInLater();
        return;
    }
    const DontShowAgainQuestion::Answer answer = DontShowAgainQuestion::ask(
        this, QMessageBox::Warning, tr("Cancel Sign In"),
        tr("You will not be able to upload new\nrecordings to the Vidorra website\nuntil you sign in."),
        QMessageBox::Ok | QMessageBox::Cancel);
    if (answer.button != QMessageBox::Ok)
        return;
    // Reached only after Ok: a tick in the box together with Cancel is dropped, and the question
    // comes again next time.
    if (answer.dontShowAgain)
        Preferences().setShowSignInLaterDialog(false);
    emit signInLater();
}
