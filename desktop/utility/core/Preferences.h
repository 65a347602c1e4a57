#pragma once

#include <QAudioDevice>
#include <QDir>
#include <QKeySequence>
#include <QNetworkProxy>
#include <QObject>
#include <QRect>
#include <QString>

class ApplicationSettings;

// The typed face of the user options under "1.0/Options/". Every getter reads
// the store afresh and every setter writes at once, so nothing caches an
// option: create a short-lived object in the thread that needs one.
// Audio devices are named by QAudioDevice::description().
class Preferences : public QObject
{
    Q_OBJECT

public:
    enum NetworkProxyMode : int { NoProxy = 0, SystemProxy = 1, ManualProxy = 2 };

    explicit Preferences(QObject *parent = nullptr);

    QString audioDevice() const;
    void setAudioDevice(const QString &name);
    // The input whose name equals audioDevice(), else the system's default
    // input; a null device when there is no input at all.
    QAudioDevice audioInputDevice() const;

    bool captureKeyboardEvents() const;
    void setCaptureKeyboardEvents(bool on);
    bool confirmExitWhileUploading() const;
    void setConfirmExitWhileUploading(bool on);
    bool drawMouseOverlay() const;
    void setDrawMouseOverlay(bool on);
    bool keepLocalCopies() const;
    void setKeepLocalCopies(bool on);
    bool recordAudio() const;
    void setRecordAudio(bool on);

    QRect lastUsedCaptureRegion() const;
    void setLastUsedCaptureRegion(const QRect &region);

    QString localDataPath() const;
    void setLocalDataPath(const QString &path);
    QDir localDataDir() const;
    // The documents folder's "Quorvane Vidorra", created when missing; empty
    // when the system gives no documents folder.
    static QString defaultLocalDataPath();

    NetworkProxyMode networkProxy() const;
    void setNetworkProxy(NetworkProxyMode mode);
    QNetworkProxy networkProxySettings() const;
    // The password is stored sealed for this user, never in the clear.
    void setNetworkProxySettings(const QNetworkProxy &proxy);

    // A stored text that does not parse gives an empty sequence.
    QKeySequence recordPauseHotkey() const;
    void setRecordPauseHotkey(const QKeySequence &keys);
    QKeySequence stopHotkey() const;
    void setStopHotkey(const QKeySequence &keys);
    QKeySequence screenshotHotkey() const;
    void setScreenshotHotkey(const QKeySequence &keys);

    bool showAspectRatioDialog() const;
    void setShowAspectRatioDialog(bool on);
    bool showAssistiveDevicesDialog() const;
    void setShowAssistiveDevicesDialog(bool on);
    bool showDesktopCompositionDialog() const;
    void setShowDesktopCompositionDialog(bool on);
    bool showScreenshotDialog() const;
    void setShowScreenshotDialog(bool on);
    bool showSignInLaterDialog() const;
    void setShowSignInLaterDialog(bool on);
    bool showSignOutDialog() const;
    void setShowSignOutDialog(bool on);
    bool showUploadNotificationDialog() const;
    void setShowUploadNotificationDialog(bool on);

    // True when any "don't show again" choice is in effect.
    bool hasSuppressedMessages() const;
    void resetDontShowAgainMessages();

    // Always "1280x800"; the stored value is written but never read.
    QString videoResolution() const;
    void setVideoResolution(const QString &resolution);

private:
    bool flag(const char *key, bool defaultValue) const;
    void setFlag(const char *key, bool on);
    QKeySequence hotkey(const char *key, const char *defaultText) const;
    void setHotkey(const char *key, const QKeySequence &keys);

    ApplicationSettings *settings;
};
