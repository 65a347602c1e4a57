#pragma once

#include "core/TimeCode.h"
#include "ui/preview/AudioPlayer.h"

#include <QDialog>
#include <QDir>
#include <QIcon>
#include <QPixmap>

#include <memory>

class AudioCaptureThread;
class FrameCache;
class KeyEventList;
class QGridLayout;
class QLabel;
class QTimer;
class QToolButton;
class RawVideoEditList;
class UploadPackage;
class VideoDecoderRleDiff;
class VideoTimeLineWidget;

// The modal window that opens after a recording that is kept: plays the raw
// video and the microphone audio back, lets the user cut segments, insert
// silence, re-record the audio of a selection and undo the last edit in its
// editing mode, and then save the recording or discard it. The edit model and the playback clock live in the
// VideoTimeLineWidget; the dialog shows frames, routes buttons and keys and
// remembers the last edit for a one-level undo. The main window reads
// deletionConfirmed() after exec().
// GUI thread. A re-recording's AudioCaptureThread (a child of the dialog)
// talks to it only through queued signals.
class PreviewDialog : public QDialog
{
    Q_OBJECT

public:
    enum LastEdit { ReRecord = 0, Silence = 1, Snip = 2, None = 3 };

    // The picture area's fixed size and the reference frame it scales from.
    static constexpr int PictureWidth = 912;
    static constexpr int PictureHeight = 570;
    // The input buffer of a take's microphone, in milliseconds.
    static constexpr int TakeInputBufferMs = 40;

    PreviewDialog(UploadPackage *package, QWidget *parent, bool useFrameCache);
    ~PreviewDialog() override;

    bool deletionConfirmed() const { return confirmedDeletion; }

    // What the user is told when a take holds no sound, and when it was
    // stopped before anything was recorded.
    static QString emptyTakeText();
    static QString stoppedTakeText();
    // What the recording label says while a begun take waits for its
    // microphone's stream.
    static QString waitingForMicrophoneText();
    // "keyboard_events.json" in the package's folder (absolute).
    static QString keyboardEventsPath(const UploadPackage *package);
    // Writes the presses that are not excluded into fileName, replacing it
    // whole and readable by the user only (it holds what the user typed).
    // False, with the reason in errorText, when it could not.
    static bool writeKeyEvents(const QString &fileName, const KeyEventList *events, QString *errorText = nullptr);
    // The package's key presses from its input event log, mapped onto the
    // timeline of the given edits (empty without a log).
    static std::unique_ptr<KeyEventList> readKeyEvents(const UploadPackage &package, const RawVideoEditList &edits);
    // The key-event file of a recording kept without saving in the dialog:
    // every press, on the timeline of the package's edit list file.
    static bool writeDefaultKeyEvents(const UploadPackage &package, QString *errorText = nullptr);

    // For tests and the main window's diagnostics.
    VideoTimeLineWidget *timeLine() const { return timeline; }
    FrameCache *cache() const { return frameCache.get(); }
    AudioPlayer *player() const { return audioPlayer; }
    LastEdit lastEditKind() const { return lastEdit; }
    // Whether the microphone of a prepared take runs, so that Begin
    // Recording starts the take at once.
    bool isTakeCaptureReady() const { return takeCaptureReady; }
    bool isEditing() const { return editing; }
    QString pictureText() const;
    QPixmap picture() const { return framePixmap; }
    TimeUtils::TimeCode currentFrameRawTime() const { return currentFrameTime; }
    KeyEventList *keyEventList() const { return keyEvents.get(); }
    QToolButton *button(const QString &objectName) const;
    bool isReRecording() const { return reRecording; }
    // The take just captured, and the one the last applied re-recording left.
    QString capturedTakeFile() const { return newTakeFile; }
    QString appliedTakeFile() const { return lastTakeFile; }

signals:
    void audioReRecordingStopped();

public slots:
    void stopAudioReRecord();
    void changeAudioTrack(QString file);
    void saveClicked();
    void deleteClicked();
    void snipModeClicked();
    void rerecordAudio();
    void insertSilence();
    void rerecordingAudioCancelled();
    void beginReRecordingAudio();
    void stopReRecordingAudio();
    void applyReRecordingAudio();
    void discardReRecordingAudio();
    void snipModeDoneClicked();
    void undoClicked();
    void intervalSnipped(TimeUtils::TimeCode start, TimeUtils::TimeCode end);
    void showFrame(TimeUtils::TimeCode frameTime, TimeUtils::TimeCode audioTime);
    void stopPreview();
    void updateZoomPercentageLabel(QString text);
    void updateControls();
    void openKeyboardHistory();
    void saveProcessedKeyEvents();
    void startAudioReRecord(TimeUtils::TimeCode start, TimeUtils::TimeCode end);
    void audioCaptureBegin();
    void audioCaptureComplete(QString fileName, double seconds);
    void playSound(TimeUtils::TimeCode editedTime);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    struct IconPair
    {
        QIcon normal;
        QIcon disabled;
    };

    void loadIcons();
    void buildUi();
    void connectTimeline();
    QToolButton *makeIconButton(const QString &name, const QIcon &icon, QSize iconSize, const QString &style);
    QToolButton *makeIconAboveTextButton(const QString &name, const QString &text, const QIcon &icon,
                                         QSize iconSize);
    QToolButton *makeTextButton(const QString &name, const QString &text, const QIcon &icon, QSize iconSize,
                                const QString &style);
    void setButton(QToolButton *button, bool enabled, const IconPair &icons, const QString &toolTip);
    void setNavigationEnabled(bool enabled);
    void setEditControlsHidden(bool hidden);
    void recordSnipEdit();
    void setUndoState(bool enabled, const QString &toolTip);
    bool confirmDeletion();
    bool confirmUndoReRecord();
    void showDecoderError(int error);
    void loadKeyEvents();
    // False (and nothing changed) when there is no input device.
    bool startAudioCaptureThread(const QDir &dir);
    // Ends the capture thread; the path of its capture file (empty when it
    // made none).
    QString stopAudioCaptureThread();
    // Opens the microphone for the take that Begin Recording will start.
    void prepareTakeCapture();
    // Ends a prepared capture that no take used, and deletes its file.
    void discardPreparedCapture();
    // Starts the take: the picture plays and the take's file takes the
    // microphone's sound from this moment.
    void beginTake();
    void showNoAudioHardwareWarning();
    void leaveReRecording();
    void abandonReRecording();
    void endReRecordingOnClose();
    void restoreRecordAudio();
    // Deletes the files of undone silences that neither the timeline's edit
    // list nor the edit list file names; the others wait for a later try.
    void removeUndoneSilenceFiles();

    UploadPackage *package;
    std::unique_ptr<VideoDecoderRleDiff> decoder;
    std::unique_ptr<FrameCache> frameCache;
    AudioPlayer *audioPlayer = nullptr;
    bool confirmedDeletion = false;
    QLabel *videoLabel = nullptr;
    QPixmap framePixmap;
    VideoTimeLineWidget *timeline = nullptr;
    TimeUtils::TimeCode currentFrameTime;
    // The audio file of the segment under the playhead.
    QString currentAudioFile;
    QString baseAudioPath;
    QString newTakeFile;
    QString lastTakeFile;
    QStringList undoneSilenceFiles;
    LastEdit lastEdit = None;
    TimeUtils::TimeCode reRecordLength;
    QTimer *reRecordTimer = nullptr;
    bool reRecording = false;
    AudioCaptureThread *audioThread = nullptr;
    // The capture was opened for a take that has not begun yet; it reported
    // that the microphone runs.
    bool takePrepared = false;
    bool takeCaptureReady = false;
    // The running take was stopped (by the user or its timer), and by the
    // user before its picture left the selection's start (edited time).
    bool takeStopped = false;
    bool takeStoppedAtStart = false;
    TimeUtils::TimeCode takeStart;
    // Apply was chosen after an early stop, before the take's file was
    // complete.
    bool applyWhenCaptured = false;
    bool savedRecordAudio = false;
    // "Options/recordAudio" is forced on from the start of a capture until
    // its file is complete or the dialog closes.
    bool recordAudioForced = false;
    // Set when a re-recording could not start, so that the dialog's half of
    // the start (which may run after the timeline's) leaves the view alone.
    bool reRecordRefused = false;
    bool editing = false;
    std::unique_ptr<KeyEventList> keyEvents;

    IconPair playIcon, pauseIcon, fwdIcon, rewIcon, deleteAudioVideoIcon, discardIcon, editAudioVideoIcon, greenIcon,
        redIcon, microphoneIcon, saveUploadIcon, silenceIcon, undoIcon, zoomInIcon, zoomOutIcon;
    QIcon helpIcon;

    QToolButton *playButton = nullptr;
    QToolButton *previousFrameButton = nullptr;
    QToolButton *nextFrameButton = nullptr;
    QToolButton *zoomInButton = nullptr;
    QToolButton *zoomOutButton = nullptr;
    QToolButton *greenMarkerButton = nullptr;
    QToolButton *redMarkerButton = nullptr;
    QToolButton *undoButton = nullptr;
    QToolButton *deleteSelectionButton = nullptr;
    QToolButton *insertSilenceButton = nullptr;
    QToolButton *reRecordButton = nullptr;
    QToolButton *beginRecordingButton = nullptr;
    QToolButton *stopRecordingButton = nullptr;
    QToolButton *applyButton = nullptr;
    QToolButton *discardButton = nullptr;
    QToolButton *finishEditingButton = nullptr;
    QToolButton *cancelButton = nullptr;
    QToolButton *editButton = nullptr;
    QToolButton *saveButton = nullptr;
    QToolButton *discardRecordingButton = nullptr;
    QLabel *currentTimeLabel = nullptr;
    QLabel *separatorLabel = nullptr;
    QLabel *totalTimeLabel = nullptr;
    QLabel *setMarkersLabel = nullptr;
    QLabel *zoomLabel = nullptr;
    QLabel *recordingLabel = nullptr;
    QLabel *spacerLabel = nullptr;
    QLabel *helpLabel = nullptr;
};
