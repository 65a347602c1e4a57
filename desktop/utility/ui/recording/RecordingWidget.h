#pragma once

#include "capture/CaptureTargetManager.h"
#include "core/ErrorCodes.h"
#include "core/WindowSystemResources.h"

#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTime>
#include <QWidget>

#include <memory>

class ApplicationComboBox;
class ApplicationComboBoxProxyStyle;
class ApplicationWatcher;
class AudioLevelWidget;
class BorderWindow;
class Client;
class MainWindow;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
struct ApplicationInfo;

// The recorder's control strip: Record, Resume, Pause and Stop, the elapsed
// time and the microphone toggle; a status line with "More", which opens the
// panel with the remaining recording time, the capture-target list with its
// aspect-ratio button and the add-in hint, the level meter with the
// record-audio box and the keyboard-capture box.
//
// It owns the recorder's CaptureTargetManager (what is recorded), steers the
// BorderWindow singleton (the frame around the target) and relays the
// ApplicationWatcher singleton (foreground and target window changes). The
// main window tells it the recording state through the slots of the same
// names and receives the user's requests through its signals.
// GUI thread only: every signal reaches it as a direct call.
class RecordingWidget : public QWidget
{
    Q_OBJECT

public:
    enum State { Stopped = 0, Ready = 1, Recording = 2, Paused = 3, PausedAutomatically = 4 };
    enum AspectState {
        NoTarget = 0,
        WindowNotResizable = 1,
        WindowMismatch = 2,
        WindowMatch = 3,
        RegionNotAdjustable = 4,
        RegionMismatch = 5,
        RegionMatch = 6
    };
    enum TargetSupport { NoSupport = 0, Unsupported = 1, Supported = 2 };

    explicit RecordingWidget(MainWindow *mainWindow, QWidget *parent = nullptr);
    ~RecordingWidget() override;

    // Target queries and requests of the main window.
    bool targetNeedsAspectRatioFix() const;
    QRect recordingGeometry() const;
    bool hasValidTarget() const;
    bool isWindowTarget() const;
    bool isRegionTarget() const;
    bool isBorderDisabled() const;
    // The selected window in window mode; none otherwise.
    WindowSystemResources::WindowHandle targetWindow() const;
    // Window mode only: selects the process's front window and returns it.
    WindowSystemResources::WindowHandle selectTargetByPID(WindowSystemResources::PID pid);
    void updateHotkeyTexts();
    void resetRecordingDuration();
    void showErrorStatus(const QString &text);
    // Why no recording can start (no space, a data folder that cannot be
    // made), in the status line while ready and, when given, in place of the
    // space figure; empty texts: nothing stands in the way.
    void setRecordingBlocked(const QString &statusText, const QString &spaceText = QString());
    QString recordingBlockedText() const { return blockedStatus; }
    AudioLevelWidget *audioLevelWidget() const { return levelMeter; }

    // For the main window's layouts and for tests.
    CaptureTargetManager *captureTargetManager() const { return targetManager; }
    ApplicationComboBox *targetComboBox() const { return targetCombo; }
    State recordingState() const { return state; }
    AspectState aspectRatioState() const { return aspectState; }
    const QLabel *statusLine() const { return statusLabel; }
    TargetSupport targetSupportState() const { return targetSupport; }
    int recordingTimeAvailable() const { return secondsAvailable; }
    // The texts last handed to the border: full, title, warning.
    QStringList borderTexts() const { return lastBorderTexts; }
    // The plain dark panel style that the guide widget shares.
    static QString sharedStyle();
    // Replaces the watcher (tests); the previous one is disconnected.
    void setApplicationWatcher(ApplicationWatcher *applicationWatcher);

signals:
    void record();
    void pause();
    void resume();
    void stop();
    void recordAudioChanged();
    void selectCaptureRegion();
    void recordingGeometryUpdated(QRect rect);
    void recordingErrorDetected(ErrorCodes::ErrorCode code);
    void fgApplicationChanged(const ApplicationInfo *info);
    void fgWindowGeometryChanged(QRect rect);

public slots:
    void readyToRecord();
    void recordingAboutToStart();
    void recordingStarted();
    void recordingPaused(bool automatic);
    void recordingResumed();
    void recordingStopped();
    void refreshApplications();
    void setRecordingTimeAvailable(int seconds);
    void preferencesChanged();
    void clientConnected(Client *client);
    void clientDisconnected(Client *client);
    void staticRegionSelected(QRect rect);
    void staticRegionSelectionCanceled();
    void showCaptureRegionPreview();
    void hideCaptureRegionPreview();
    void closeCaptureRegionPreview();
    void setRecordingDuration(QTime time);
    void adjustAspectRatio();
    void applicationHighlighted(int index);
    void applicationPopupClosed();
    void applicationPopupOpened();
    void applicationSelected(int index);
    void updateRecordAudio(int checkState);
    void updateCaptureKeyboard(int checkState);
    void handleRecordingGeometryUpdated(QRect rect);
    void handleCaptureTargetChanged(WindowSystemResources::WindowHandle window);
    void handleFgWindowGeometryChanged(QRect rect);
    void handleFgWindowChanged(WindowSystemResources::WindowHandle window);
    void handleFgApplicationChanged(const ApplicationInfo *info);
    void monitoredWindowClosed(WindowSystemResources::WindowHandle window);
    void monitoredWindowGeometryChanged(WindowSystemResources::WindowHandle window, QRect rect);
    void monitoredWindowTitleChanged(WindowSystemResources::WindowHandle window, QString title);
    void handleAppWatcherError(ErrorCodes::ErrorCode code);
    void setMicrophoneState(bool on);
    void moreButtonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void fitStatusText();
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildWidgetTree();
    void connectTargetManager();
    void updateControls();
    void updateAspectRatioButton();
    void updateAspectRatioHint();
    void updateHintLabels();
    void refreshBorderText();
    void setStatus(const QString &styleSheet, const QString &text);
    // The status line (unless the text is empty), the state and what follows
    // from a change of it.
    void enterState(State next, const QString &statusStyleSheet, const QString &statusText);
    bool inRecording() const { return state == Recording || state == Paused || state == PausedAutomatically; }
    CaptureTargetManager::CaptureMode mode() const { return targetManager->captureMode(); }

    MainWindow *mainWindow;
    State state = Stopped;
    AspectState aspectState = NoTarget;
    TargetSupport targetSupport = NoSupport;
    int secondsAvailable = -1;
    QString blockedStatus;
    QString blockedSpace;
    bool audioInputAvailable = false;

    QIcon aspectIcon;
    QIcon aspectMatchIcon;
    QIcon aspectMismatchIcon;
    QIcon pauseIcon;
    QIcon recordIcon;
    QIcon stopIcon;
    QIcon micGreyIcon;
    QIcon moreIcon;
    QIcon lessIcon;
    QIcon alertIcon;
    QIcon recordScreenIcon;
    QIcon keyboardIcon;

    QLabel *spaceLabel = nullptr;
    QLabel *timeLabel = nullptr;
    QPushButton *aspectButton = nullptr;
    QToolButton *pauseButton = nullptr;
    QToolButton *recordButton = nullptr;
    QToolButton *resumeButton = nullptr;
    QToolButton *stopButton = nullptr;
    QToolButton *micButton = nullptr;
    QToolButton *moreButton = nullptr;
    ApplicationComboBox *targetCombo = nullptr;
    CaptureTargetManager *targetManager = nullptr;
    BorderWindow *borderWindow = nullptr;
    QLabel *supportHintLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QString fullStatusText; // the whole text, before it is fitted to the label
    QCheckBox *recordAudioCheck = nullptr;
    AudioLevelWidget *levelMeter = nullptr;
    QPointer<ApplicationWatcher> watcher;
    QCheckBox *keyboardCheck = nullptr;
    QWidget *morePanel = nullptr;
    QLabel *infoIconLabel = nullptr;
    std::unique_ptr<ApplicationComboBoxProxyStyle> comboStyle;

    QTime duration;
    QString recordPauseHotkeyText;
    QString stopHotkeyText;
    // The foreground window of the watcher's last report.
    WindowSystemResources::WindowHandle fgWindow = 0;
    bool aspectHint = false;
    QStringList lastBorderTexts;
};

// The remaining recording time as the space line shows it.
QString formatRecordingSpace(int seconds);
