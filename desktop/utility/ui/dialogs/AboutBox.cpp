/*
 * Builds a dialog that shows version and build details, a link to a web page and a legal notice
 * read from the embedded resources. The constructor asks homepageAddress for the link and lays
 * everything out in one pass. A click on the link comes back through linkActivated, which filters
 * it by scheme before handing it to the desktop.
 */
#include "ui/dialogs/AboutBox.h"

#include "core/ApplicationSettings.h"
#include "core/BuildInfo.h"
#include "resources/OverlayResources.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
const QString defaultCommunityHost = QStringLiteral("community.quorvane.com");
} // namespace

QUrl AboutBox::homepageAddress()
{
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setPath(QStringLiteral("/community/vidorra"));
    // Only a plain host name is taken: the setting cannot move the page to
    // another scheme, port or path.
    const QString host = ApplicationSettings().value(QStringLiteral("Web/CommunityHost")).toString().trimmed();
    // In strict mode a value with characters a host cannot have is refused and leaves the host
    // empty. A setting of "myhost:8080", for instance, fails here because of the port and ends in
    // the default host below.
    address.setHost(host, QUrl::StrictMode);
    if (host.isEmpty() || !address.isValid() || address.host().isEmpty())
        address.setHost(defaultCommunityHost);
    return address;
}

AboutBox::AboutBox(QWidget *parent) : QDialog(parent)
{
    initOverlayResources();
    setWindowTitle(tr("About Quorvane Vidorra"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(4, 8, 4, 8);
    auto *icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    iconColumn->addWidget(icon);
    iconColumn->addStretch();

    auto *textColumn = new QVBoxLayout;
    textColumn->addWidget(new QLabel(tr("<h3>Vidorra Recorder</h3>")));
    versionLabel = new QLabel(tr("<b>Version %1</b> / Build %2").arg(BuildInfo::versionText(), BuildInfo::buildText()));
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionLabel->setCursor(Qt::IBeamCursor);
    textColumn->addWidget(versionLabel);
    // Both markers take the same encoded address, so the text shown is the link followed. The
    // label is not told to open external links, which is why it emits linkActivated instead of
    // opening the page itself.
    homepageLabel = new QLabel(tr("Vidorra Homepage:<br><a href=\"%1\">%1</a>")
                                   .arg(homepageAddress().toString(QUrl::FullyEncoded)));
    connect(homepageLabel, &QLabel::linkActivated, this, &AboutBox::linkActivated);
    textColumn->addWidget(homepageLabel);
    textColumn->addStretch();

    auto *top = new QHBoxLayout;
    top->addLayout(iconColumn);
    top->addLayout(textColumn, 1);

    legalText = new QPlainTextEdit;
    legalText->setReadOnly(true);
    // If the notice cannot be read, the field is hidden and takes no room in the page layout; the
    // dialog still opens.
    QFile legal(QStringLiteral(":/Tessaline/text/legal.txt"));
    if (legal.open(QIODevice::ReadOnly | QIODevice::Text))
        legalText->setPlainText(QString::fromUtf8(legal.readAll()));
    else
        legalText->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(legalText, 1);
    page->addWidget(buttons);

    resize(512, 256);
}

void AboutBox::linkActivated(const QString &link)
{
    // Only web pages go to the browser.
    const QUrl address(link);
    if (address.scheme() == QLatin1String("https") || address.scheme() == QLatin1String("http"))
        QDesktopServices::openUrl(address);
}
