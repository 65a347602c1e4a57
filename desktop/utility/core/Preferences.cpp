/*
 * Maps typed option accessors onto string keys in one ApplicationSettings store. Flags and hotkeys
 * pass through small shared helpers that pair a key with its default, while the audio device,
 * capture region, data folder and proxy convert their own values. Getters supply a fallback when a
 * key is missing, and several also replace stored text they don't recognise. Each getter and its
 * setter must use the same key spelling and text format, since nothing else ties them together.
 * The confirmation flags are also reached through a key list, which lets them be tested and reset
 * as a group.
 */
#include "core/Preferences.h"

#include "core/UserOnlyFiles.h"
#include "core/ApplicationSettings.h"
#include "core/CredentialProtection.h"
#include "core/ErrorLog.h"

#include <QMediaDevices>
#include <QStandardPaths>

namespace {

// The keys whose "don't show again" choice the preferences dialog can reset.
const char *const ConfirmationKeys[] = {
    "Options/confirmExitWhileUploading",
    "Options/showAspectRatioDialog",
    "Options/showAssistiveDevicesDialog",
    "Options/showDesktopCompositionDialog",
    "Options/showScreenshotDialog",
    "Options/showSignInLaterDialog",
    "Options/showSignOutDialog",
    "Options/showUploadNotificationDialog",
};

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

// The store is a child of this object, so Qt deletes it together with the Preferences that made
// it.
Preferences::Preferences(QObject *parent) : QObject(parent), settings(new ApplicationSettings(this))
{
}

// The default applies only while the key has no stored value. Stored text converts by QVariant's
// rules: "false", "0" and empty text give false, other text gives true.
bool Preferences::flag(const char *name, bool defaultValue) const
{
    return settings->value(key(name), defaultValue).toBool();
}

void Preferences::setFlag(const char *name, bool on)
{
    settings->setValue(key(name), on);
}

// The default text takes the same parsing path as stored text. Stored empty text gives an empty
// sequence, not the default, so a cleared hotkey stays cleared.
QKeySequence Preferences::hotkey(const char *name, const char *defaultText) const
{
    const QString text = settings->value(key(name), QString::fromLatin1(defaultText)).toString();
    const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
    // A sequence can hold several chords, and text Qt can't parse shows up as Key_unknown in one
    // of them. A single bad chord voids the whole sequence, so a partly valid hotkey is not
    // returned.
    for (int i = 0; i < keys.count(); ++i) {
        if (keys[i].key() == Qt::Key_unknown)
            return QKeySequence();
    }
    return keys;
}

// PortableText keeps the stored form independent of the interface language and is the format
// hotkey() parses.
void Preferences::setHotkey(const char *name, const QKeySequence &keys)
{
    settings->setValue(key(name), keys.toString(QKeySequence::PortableText));
}

QString Preferences::audioDevice() const
{
    return settings->value(key("Options/audioDevice"), QStringLiteral("default")).toString();
}

void Preferences::setAudioDevice(const QString &name)
{
    settings->setValue(key("Options/audioDevice"), name);
}

// Lists the inputs anew on each call, so a device plugged in or removed since the last call is
// taken into account. The name must match exactly, including case; when two devices share a
// description, the first listed wins.
QAudioDevice Preferences::audioInputDevice() const
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (inputs.isEmpty()) {
        trace(QStringLiteral("No audio input device available"));
        return QAudioDevice();
    }
    const QString wanted = audioDevice();
    for (const QAudioDevice &device : inputs) {
        if (device.description() == wanted) {
            trace(QStringLiteral("using preferred audio device: %1").arg(wanted));
            return device;
        }
    }
    trace(QStringLiteral("Reverting to default audio input device"));
    return QMediaDevices::defaultAudioInput();
}

bool Preferences::captureKeyboardEvents() const { return flag("Options/captureKeyboardEvents", true); }
void Preferences::setCaptureKeyboardEvents(bool on) { setFlag("Options/captureKeyboardEvents", on); }
bool Preferences::confirmExitWhileUploading() const { return flag("Options/confirmExitWhileUploading", true); }
void Preferences::setConfirmExitWhileUploading(bool on) { setFlag("Options/confirmExitWhileUploading", on); }
bool Preferences::drawMouseOverlay() const { return flag("Options/drawMouseOverlay", true); }
void Preferences::setDrawMouseOverlay(bool on) { setFlag("Options/drawMouseOverlay", on); }
// Unlike the other flags here, this one is off until the user turns it on.
bool Preferences::keepLocalCopies() const { return flag("Options/keepLocalCopies", false); }
void Preferences::setKeepLocalCopies(bool on) { setFlag("Options/keepLocalCopies", on); }
bool Preferences::recordAudio() const { return flag("Options/recordAudio", true); }
void Preferences::setRecordAudio(bool on) { setFlag("Options/recordAudio", on); }

// A flag that belongs to the "don't show again" group must also appear in ConfirmationKeys under
// the same spelling, or the group check and reset will miss it.
bool Preferences::showAspectRatioDialog() const { return flag("Options/showAspectRatioDialog", true); }
void Preferences::setShowAspectRatioDialog(bool on) { setFlag("Options/showAspectRatioDialog", on); }
bool Preferences::showAssistiveDevicesDialog() const { return flag("Options/showAssistiveDevicesDialog", true); }
void Preferences::setShowAssistiveDevicesDialog(bool on) { setFlag("Options/showAssistiveDevicesDialog", on); }
bool Preferences::showDesktopCompositionDialog() const { return flag("Options/showDesktopCompositionDialog", true); }
void Preferences::setShowDesktopCompositionDialog(bool on) { setFlag("Options/showDesktopCompositionDialog", on); }
bool Preferences::showScreenshotDialog() const { return flag("Options/showScreenshotDialog", true); }
void Preferences::setShowScreenshotDialog(bool on) { setFlag("Options/showScreenshotDialog", on); }
bool Preferences::showSignInLaterDialog() const { return flag("Options/showSignInLaterDialog", true); }
void Preferences::setShowSignInLaterDialog(bool on) { setFlag("Options/showSignInLaterDialog", on); }
bool Preferences::showSignOutDialog() const { return flag("Options/showSignOutDialog", true); }
void Preferences::setShowSignOutDialog(bool on) { setFlag("Options/showSignOutDialog", on); }
bool Preferences::showUploadNotificationDialog() const { return flag("Options/showUploadNotificationDialog", true); }
void Preferences::setShowUploadNotificationDialog(bool on) { setFlag("Options/showUploadNotificationDialog", on); }

// A null rectangle means that no region has been stored yet.
QRect Preferences::lastUsedCaptureRegion() const
{
    return settings->value(key("Options/lastUsedCaptureRegion"), QRect()).toRect();
}

void Preferences::setLastUsedCaptureRegion(const QRect &region)
{
    settings->setValue(key("Options/lastUsedCaptureRegion"), region);
}

// Tests for a missing key instead of passing a default to value(), because computing the default
// also creates the folder. A stored empty path counts as a value and is returned as it is.
QString Preferences::localDataPath() const
{
    const QVariant stored = settings->value(key("Options/localDataPath"));
    return stored.isValid() ? stored.toString() : defaultLocalDataPath();
}

void Preferences::setLocalDataPath(const QString &path)
{
    settings->setValue(key("Options/localDataPath"), path);
}

QDir Preferences::localDataDir() const
{
    return QDir(QDir::fromNativeSeparators(localDataPath()));
}

// The empty check comes first because appending to an empty location would give "/Quorvane
// Vidorra", a folder at the file system root.
QString Preferences::defaultLocalDataPath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return QString();
    const QString path = documents + QStringLiteral("/Quorvane Vidorra");
    UserOnlyFiles::makeFolder(path);
    return path;
}

// Case is ignored, so "MANUAL" gives ManualProxy. A missing or unrecognised text falls back to the
// system proxy.
Preferences::NetworkProxyMode Preferences::networkProxy() const
{
    const QString mode = settings->value(key("Options/networkProxy")).toString();
    if (mode.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return NoProxy;
    if (mode.compare(QLatin1String("manual"), Qt::CaseInsensitive) == 0)
        return ManualProxy;
    return SystemProxy;
}

void Preferences::setNetworkProxy(NetworkProxyMode mode)
{
    const char *text = mode == NoProxy ? "none" : mode == ManualProxy ? "manual" : "system";
    settings->setValue(key("Options/networkProxy"), QString::fromLatin1(text));
}

// Builds the proxy from the stored details whatever networkProxy() returns, so callers must check
// the mode themselves. Any type other than "socks5" is read as HTTP.
QNetworkProxy Preferences::networkProxySettings() const
{
    QNetworkProxy proxy;
    const QString type = settings->value(key("Options/networkProxyType")).toString();
    proxy.setType(type.compare(QLatin1String("socks5"), Qt::CaseInsensitive) == 0 ? QNetworkProxy::Socks5Proxy
                                                                                   : QNetworkProxy::HttpProxy);
    proxy.setHostName(settings->value(key("Options/networkProxyHostname")).toString());
    // A missing or non-numeric port gives 0. The cast keeps the low 16 bits, so a stored 65616
    // becomes 80.
    proxy.setPort(quint16(settings->value(key("Options/networkProxyPort"), 0u).toUInt()));
    proxy.setUser(settings->value(key("Options/networkProxyUsername")).toString());
    // The stored bytes are the output of protectString() in the setter, so the two calls must stay
    // a matching pair.
    proxy.setPassword(unprotectString(settings->value(key("Options/networkProxyPassword")).toByteArray()));
    return proxy;
}

// Leaves the proxy mode alone; setNetworkProxy() selects whether manual details apply. Types other
// than SOCKS5 are stored as "http", so a NoProxy type, for example, reads back as an HTTP proxy.
void Preferences::setNetworkProxySettings(const QNetworkProxy &proxy)
{
    settings->setValue(key("Options/networkProxyType"),
                       QString::fromLatin1(proxy.type() == QNetworkProxy::Socks5Proxy ? "socks5" : "http"));
    settings->setValue(key("Options/networkProxyHostname"), proxy.hostName());
    settings->setValue(key("Options/networkProxyPort"), uint(proxy.port()));
    settings->setValue(key("Options/networkProxyUsername"), proxy.user());
    settings->setValue(key("Options/networkProxyPassword"), protectString(proxy.password()));
}

QKeySequence Preferences::recordPauseHotkey() const { return hotkey("Options/recordPauseHotkey", "Ctrl+F9"); }
void Preferences::setRecordPauseHotkey(const QKeySequence &keys) { setHotkey("Options/recordPauseHotkey", keys); }
QKeySequence Preferences::stopHotkey() const { return hotkey("Options/stopHotkey", "Ctrl+F10"); }
void Preferences::setStopHotkey(const QKeySequence &keys) { setHotkey("Options/stopHotkey", keys); }
QKeySequence Preferences::screenshotHotkey() const { return hotkey("Options/screenshotHotkey", "Ctrl+F11"); }
void Preferences::setScreenshotHotkey(const QKeySequence &keys) { setHotkey("Options/screenshotHotkey", keys); }

// The default of true matches the individual getters, so a choice never stored counts as not
// suppressed. The first false flag ends the search.
bool Preferences::hasSuppressedMessages() const
{
    for (const char *name : ConfirmationKeys) {
        if (!flag(name, true))
            return true;
    }
    return false;
}

// Stores an explicit true for each listed key, including those never set before, after which
// hasSuppressedMessages() finds no false flag.
void Preferences::resetDontShowAgainMessages()
{
    for (const char *name : ConfirmationKeys)
        setFlag(name, true);
}

QString Preferences::videoResolution() const
{
    return QStringLiteral("1280x800");
}

void Preferences::setVideoResolution(const QString &resolution)
{
    settings->setValue(key("Options/videoResolution"), resolution);
}
