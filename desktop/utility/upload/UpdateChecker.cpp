/*
 * Fetches an XML document that describes the newest installer, decides whether it beats the
 * running version, and keeps the finding in the settings across runs. checkForUpdate sends the
 * request and updateReplyReceived handles its end: it clears the old finding, parses, compares,
 * saves and signals, in that order. The compare step reads the same version and date fields that
 * the parser fills and the settings restore. The prompt itself is opened by whoever answers
 * updateFound with showUpdateMessage, whose time stamp then silences automatic prompts for the
 * rest of the day.
 */
#include "upload/UpdateChecker.h"

#include "core/ApplicationSettings.h"
#include "core/ErrorLog.h"
#include "core/TextHelpers.h"
#include "upload/WebAnswer.h"
#include "upload/WebUrls.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSettings>
#include <QXmlStreamReader>

#include <array>

namespace {

// Set on a reply when the size limit cuts it off, so that its finished handler can tell this abort
// from a network failure.
const char *const oversizedProperty = "vidorraOversized";

// Converted to UTC because the format ends in a literal Z: 01:30 at UTC+2 is stored as 23:30 of
// the day before. An invalid time becomes an empty string, which parseTime turns back into an
// invalid time.
QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ssZ")) : QString();
}

QDateTime parseTime(const QVariant &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

// A decimal attribute; missing, not a number or out of range gives 0.
int numberAttribute(const QXmlStreamAttributes &attributes, const char *name)
{
    bool ok = false;
    // Text too large for an int fails as well. An entry with major 3 and minor 7 alone thus reads
    // as 3.7.0.0.
    const int value = attributes.value(QLatin1String(name)).toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

UpdateChecker::UpdateChecker(QObject *parent)
    : QObject(parent),
      network(new QNetworkAccessManager(this)),
      updateUrl(WebUrls::instance()->url(WebUrls::Update)),
      urlOpener(&WebUrls::openInBrowser),
      platform(QStringLiteral("win32"))
{
    connect(network, &QNetworkAccessManager::sslErrors, this, &UpdateChecker::onSslErrors);
    loadSettings();
}

// foundUpdate is taken as stored, without a comparison; checkForUpdate makes that before relying
// on it. Times that are missing come back invalid and count as "not today".
void UpdateChecker::loadSettings()
{
    ApplicationSettings settings;
    foundUpdate = settings.value(QStringLiteral("Update/foundUpdate"), false).toBool();
    installerDate = parseTime(settings.value(QStringLiteral("Update/installerDate")));
    installerUrl = QUrl(settings.value(QStringLiteral("Update/installerUrl")).toString());
    lastCheck = parseTime(settings.value(QStringLiteral("Update/lastCheck")));
    lastPrompt = parseTime(settings.value(QStringLiteral("Update/lastPrompt")));
    lastResponse = parseTime(settings.value(QStringLiteral("Update/lastResponse")));
    updateMessage = settings.value(QStringLiteral("Update/updateMessage")).toString();
    versionMajor = settings.value(QStringLiteral("Update/versionMajor"), 0).toInt();
    versionMinor = settings.value(QStringLiteral("Update/versionMinor"), 0).toInt();
    versionRevision = settings.value(QStringLiteral("Update/versionRevision"), 0).toInt();
    versionBuild = settings.value(QStringLiteral("Update/versionBuild"), 0).toInt();
}

void UpdateChecker::saveSettings() const
{
    ApplicationSettings settings;
    settings.setValue(QStringLiteral("Update/foundUpdate"), foundUpdate);
    settings.setValue(QStringLiteral("Update/installerDate"),
                      installerDate.isValid() ? installerDate.toUTC().toString(QStringLiteral("yyyy-MM-dd")) : QString());
    settings.setValue(QStringLiteral("Update/installerUrl"), installerUrl.toString());
    settings.setValue(QStringLiteral("Update/lastCheck"), timeText(lastCheck));
    settings.setValue(QStringLiteral("Update/lastPrompt"), timeText(lastPrompt));
    settings.setValue(QStringLiteral("Update/lastResponse"), timeText(lastResponse));
    settings.setValue(QStringLiteral("Update/updateMessage"), updateMessage);
    settings.setValue(QStringLiteral("Update/versionMajor"), versionMajor);
    settings.setValue(QStringLiteral("Update/versionMinor"), versionMinor);
    settings.setValue(QStringLiteral("Update/versionRevision"), versionRevision);
    settings.setValue(QStringLiteral("Update/versionBuild"), versionBuild);
}

bool UpdateChecker::isUpdateNewer()
{
    const std::array<int, 4> offered{versionMajor, versionMinor, versionRevision, versionBuild};
    const std::array<int, 4> own{ownMajor, ownMinor, ownRevision, ownBuild};
    foundUpdate = offered > own || isInstallerNewer();
    return foundUpdate;
}

// Covers an installer issued again under an unchanged version number. A date missing or unreadable
// on either side gives false, and so do equal dates.
bool UpdateChecker::isInstallerNewer() const
{
    if (!installerDate.isValid())
        return false;
    // The installation's own date, in the machine-wide settings: a re-issued
    // installer of the same version is newer than it.
    const QSettings machine(QSettings::SystemScope, QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
    const QString text = machine.value(QStringLiteral("InstallerDate")).toString();
    if (text.isEmpty())
        return false;
    const QDateTime installed = QDateTime::fromString(text, Qt::ISODate);
    return installed.isValid() && installed < installerDate;
}

// Zeros rank below the recorder's own version and an invalid date is not newer, so isUpdateNewer
// gives false afterwards. The check and prompt times stay, and saving is left to the caller.
void UpdateChecker::clearUpdateInfo()
{
    foundUpdate = false;
    installerDate = QDateTime();
    installerUrl = QUrl();
    updateMessage.clear();
    versionMajor = versionMinor = versionRevision = versionBuild = 0;
}

// A check the user asked for passes both once-a-day gates below. The choice is kept in a member
// because the reply arrives long after this call has returned. An automatic check that stops at a
// gate sends no request and emits no checkFinished.
void UpdateChecker::checkForUpdate(bool asked)
{
    userAsked = asked;
    // The recorder may have been updated since the finding.
    if (foundUpdate && !isUpdateNewer()) {
        clearUpdateInfo();
        saveSettings();
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (!userAsked) {
        if (foundUpdate) {
            // Days are compared in local time since the stored times are UTC. lastPrompt moves
            // only in showUpdateMessage, so until the prompt has been shown each automatic check
            // signals again.
            if (!(lastPrompt.isValid() && lastPrompt.toLocalTime().date() == now.date()))
                emit updateFound();
            return;
        }
        if (lastCheck.isValid() && lastCheck.toLocalTime().date() == now.date())
            return;
    }
    // Stored before the request goes out: a check that fails, or that the program's end cuts
    // short, still uses up the day's automatic one.
    lastCheck = now;
    saveSettings();

    QNetworkRequest request(updateUrl);
    request.setTransferTimeout(transferTimeoutMs);
    // A cached copy could hide a release, so the document comes from the network and is not stored
    // either.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply *reply = network->get(request);
    // Stops a reply that outgrows the limit while it is still arriving, whatever length the server
    // announced. The reply is the connection's context object, so the lambda cannot outlive it.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumDocumentBytes && !reply->property(oversizedProperty).toBool()) {
            // Must precede abort(), which emits finished before it returns; updateReplyReceived
            // reads the property during that call.
            reply->setProperty(oversizedProperty, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &UpdateChecker::updateReplyReceived);
}

// Works only as a slot, since the reply comes from sender(); a direct call returns at once.
void UpdateChecker::updateReplyReceived()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    const bool oversized = reply->property(oversizedProperty).toBool();
    if (oversized || isWebAnswer(reply)) {
        // An earlier finding is dropped only now that there is an answer. In the failure branch it
        // stays, so an update found before is still signalled below.
        lastResponse = QDateTime::currentDateTime();
        clearUpdateInfo();
        if (oversized)
            writeToLog(QStringLiteral("Update: the update document is larger than %1 bytes; ignored")
                           .arg(maximumDocumentBytes));
        else
            parseUpdateReply(reply);
        // Sets foundUpdate from what was parsed. An older or equal offer is wiped, so no installer
        // address or message of it is saved.
        if (!isUpdateNewer())
            clearUpdateInfo();
        saveSettings();
    } else {
        writeToLog(QStringLiteral("Update: the check failed: %1").arg(withoutControlCharacters(reply->errorString())));
    }
    reply->deleteLater();

    if (foundUpdate) {
        emit updateFound();
    } else if (userAsked) {
        QMessageBox box(QMessageBox::Information, tr("Check for updates"), tr("No new updates are available."),
                        QMessageBox::NoButton, parentWidget());
        box.addButton(tr("Close"), QMessageBox::AcceptRole);
        box.setMinimumSize(300, 200);
        box.exec();
        userAsked = false;
    }
    emit checkFinished();
}

// Reads one byte past the limit so that the size test can tell a document of exactly 1048576
// bytes, which is accepted, from a longer one.
void UpdateChecker::parseUpdateReply(QIODevice *reply)
{
    parseUpdateDocument(reply->read(maximumDocumentBytes + 1));
}

// Walks the document while counting element depth. With "utility" entries at depth 2, a match sets
// entryDepth to 2, its "version" is read at depth 3, and its end tag at depth 2 resets entryDepth
// to -1. The caller clears the fields first, since the message is appended to and absent elements
// leave theirs untouched.
void UpdateChecker::parseUpdateDocument(const QByteArray &document)
{
    if (document.size() > maximumDocumentBytes)
        return;
    QXmlStreamReader xml(document);
    // Inside an entry for this platform: the depth of its element.
    int entryDepth = -1;
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // Compared before the decrement, because entryDepth was taken after the increment for
            // the start tag.
            if (depth == entryDepth)
                entryDepth = -1;
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QStringView name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (name == QLatin1String("utility")) {
            if (entryDepth < 0 && attributes.value(QLatin1String("platform")) == platform) {
                entryDepth = depth;
            } else if (entryDepth < 0) {
                xml.skipCurrentElement();
                // skipCurrentElement has consumed the end tag, so the branch above never sees it
                // and the depth must be lowered here.
                --depth;
            }
        } else if (entryDepth >= 0 && name == QLatin1String("version")) {
            versionMajor = numberAttribute(attributes, "major");
            versionMinor = numberAttribute(attributes, "minor");
            versionRevision = numberAttribute(attributes, "revision");
            versionBuild = numberAttribute(attributes, "build");
        } else if (entryDepth >= 0 && name == QLatin1String("installer")) {
            installerDate = QDateTime::fromString(attributes.value(QLatin1String("date")).toString(), Qt::ISODate);
            installerUrl = QUrl(attributes.value(QLatin1String("url")).toString());
        } else if (entryDepth >= 0 && name == QLatin1String("message")) {
            // The character data at any depth inside, each piece trimmed;
            // markup is dropped.
            const int messageDepth = depth;
            // Runs until the message's own end tag is consumed, which leaves depth one below
            // messageDepth, just as the outer loop would have. A parse error ends both loops
            // through atEnd().
            while (!xml.atEnd() && depth >= messageDepth) {
                const QXmlStreamReader::TokenType inner = xml.readNext();
                if (inner == QXmlStreamReader::StartElement)
                    ++depth;
                else if (inner == QXmlStreamReader::EndElement)
                    --depth;
                else if (inner == QXmlStreamReader::Characters)
                    updateMessage += withoutControlCharacters(xml.text().trimmed().toString(), QStringLiteral("\n"));
            }
        }
    }
    // A document cut off midway also lands here, even if its version was already read.
    if (xml.hasError()) {
        // Whatever was read before the fault counts for nothing.
        writeToLog(QStringLiteral("Update: the update document is not well-formed: %1").arg(xml.errorString()));
        clearUpdateInfo();
    }
}

void UpdateChecker::showUpdateMessage(QWidget *parent)
{
    if (!foundUpdate)
        return;
    // Set before the box opens: exec() runs an event loop, and an automatic check made meanwhile
    // must find today's prompt recorded.
    lastPrompt = QDateTime::currentDateTime();
    // The site's note is shown as it stands, never as markup.
    QString text = tr("An update to the Vidorra Recorder\nis available. It is recommended that you\ndownload the latest "
                      "version.");
    if (!updateMessage.isEmpty())
        text += QStringLiteral("\n\n") + updateMessage;
    QMessageBox box(QMessageBox::Information, tr("Check for updates"), text, QMessageBox::NoButton, parent);
    // The default format guesses from the text and would render a message that looks like HTML.
    box.setTextFormat(Qt::PlainText);
    QPushButton *download = box.addButton(tr("Download"), QMessageBox::AcceptRole);
    QPushButton *later = box.addButton(tr("Later"), QMessageBox::RejectRole);
    for (QPushButton *button : {download, later})
        button->setMinimumWidth(int(button->sizeHint().width() * 1.5));
    box.setMinimumSize(300, 200);
    box.exec();
    // Closing the box without a button is not a download, and lastPrompt is saved below either
    // way.
    if (box.clickedButton() == download) {
        if (WebUrls::isBrowserAddress(installerUrl))
            urlOpener(installerUrl);
        else
            writeToLog(QStringLiteral("Update: not opening the installer address \"%1\"").arg(installerUrl.toString()));
    }
    saveSettings();
}

// Only a call to ignoreSslErrors would let the connection go on. Without it the reply fails and
// reaches updateReplyReceived through finished.
void UpdateChecker::onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    // Never accepted: the request ends with the handshake error.
    for (const QSslError &error : errors)
        writeToLog(QStringLiteral("Update: certificate refused for %1: %2")
                       .arg(reply->request().url().host(), error.errorString()));
}

// Null when the parent is missing or no widget; the message box then has no parent window.
QWidget *UpdateChecker::parentWidget() const
{
    return qobject_cast<QWidget *>(parent());
}
