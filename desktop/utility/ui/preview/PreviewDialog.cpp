/*
 * Shows a raw recording, lets the user play and edit it, and hands it on for upload or deletes it.
 * The constructor opens the decoder, builds the widgets and then adds the timeline, which owns the
 * edit list and the playhead and asks for frames and sound through signals. Edits go to the
 * timeline first, and the dialog remembers just the last one for undo. A re-recording is a
 * sequence of states held in flags, a timer and a capture thread, and it must be ended before the
 * dialog closes. Accepting the dialog finally writes the key events into the package folder.
 */
#include "ui/preview/PreviewDialog.h"

#include "capture/AudioCaptureThread.h"
#include "capture/AudioCaptureWorker.h"
#include "core/ApplicationSettings.h"
#include "core/ErrorLog.h"
#include "core/InputEventLog.h"
#include "core/KeyEventList.h"
#include "core/Preferences.h"
#include "core/RawVideoEditList.h"
#include "platform/X11GlobalHotkeys.h"
#include "platform/X11VirtualKeyMap.h"
#include "core/VideoDecoderRleDiff.h"
#include "core/VideoFactory.h"
#include "core/WavHeader.h"
#include "core/WaitCursorGuard.h"
#include "core/WindowSystemResources.h"
#include "resources/OverlayResources.h"
#include "ui/preview/FrameCache.h"
#include "ui/preview/KeyboardHistoryEditorDialog.h"
#include "ui/preview/QtAudioPlayer.h"
#include "ui/preview/SaveRecordingDialogue.h"
#include "ui/preview/VideoTimeLineWidget.h"
#include "upload/UploadPackage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <utility>

using TimeUtils::TimeCode;

namespace {

const QString PreviewDialogStyle = QStringLiteral(
    "PreviewDialog {        border: 0px;        margin: 0;        padding: 0;        background-color: #3a3e41;    }");

// Both x values are 0 while y runs from 0 to 1, so the gradient is vertical: the first colour is
// at the upper edge and the second at the lower one.
QString gradient(const QString &top, const QString &bottom)
{
    return QStringLiteral("background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2);")
        .arg(top, bottom);
}

// Gives three declarations for each named side and none for the others. For Left and Right the
// text holds six, and the upper and lower edges keep the zero border set before it in the button
// rule.
QString borders(const QStringList &sides)
{
    QString text;
    for (const QString &side : sides)
        text += QStringLiteral("border-%1-style: ridge;border-%1-color: #293135;border-%1-width: 2px;").arg(side);
    return text;
}

// The six tool-button styles share one pattern: base gradient and border
// sides, a dark disabled gradient, two hover gradients.
QString toolButtonStyle(const QString &baseTop, const QString &baseBottom, const QStringList &sides,
                        const QString &hoverTop, const QString &hoverBottom, const QString &hover2Top,
                        const QString &hover2Bottom, bool disabledTextColour)
{
    // The styles of the small icon buttons pass false here, as they show no text that could need a
    // disabled colour.
    const QString disabledColour = disabledTextColour ? QStringLiteral("color: #4f4f4f;") : QString();
    // A hovered button matches both hover rules. The one with !pressed is the more specific and
    // wins until the mouse button goes down; then the second hover gradient shows.
    return QStringLiteral("QToolButton {") + gradient(baseTop, baseBottom)
        + QStringLiteral("border: 0px;border-radius: 0px;") + borders(sides)
        + QStringLiteral("font-weight: normal;float:left;width:50px !important;height: 50px !important;"
                         "padding: 0 0 0 0 !important;margin: 0 !important;background-repeat: repeat-x;"
                         "font-family: 'FrutigerNextPro', Arial, sans-serif;font-size: 13px;text-align: center;"
                         "color: #ffffff;}")
        + QStringLiteral("QToolButton:disabled, QToolButton:default:disabled {") + disabledColour
        + gradient(QStringLiteral("#3A3E41"), QStringLiteral("#323639")) + QStringLiteral("}")
        + QStringLiteral("QToolButton:hover:!pressed {") + gradient(hoverTop, hoverBottom) + QStringLiteral("}")
        + QStringLiteral("QToolButton:hover {") + gradient(hover2Top, hover2Bottom)
        + QStringLiteral("color: white;}") + QStringLiteral("QToolButton:default {") + gradient(baseTop, baseBottom)
        + QStringLiteral("border: 0px;border-radius: 0px;") + borders(sides) + QStringLiteral("}")
        + QStringLiteral("QToolButton:default:hover {") + gradient(hover2Top, hover2Bottom) + QStringLiteral("}");
}

// The colours and sides must stay above the styles built from them: objects at namespace scope in
// one source file are initialised in the order of their definition, so a style placed higher would
// read strings that are not constructed yet.
const QString Grey0 = QStringLiteral("#4b4f52");
const QString Grey1 = QStringLiteral("#3a3e41");
const QString Red0 = QStringLiteral("#b80005");
const QString Red1 = QStringLiteral("#7a0307");
const QString Blue0 = QStringLiteral("#08619e");
const QString Blue1 = QStringLiteral("#033f68");
const QString Light0 = QStringLiteral("#1382cf");
const QString Left = QStringLiteral("left");
const QString Right = QStringLiteral("right");
const QString Top = QStringLiteral("top");

const QString RedToolButtonStyle = toolButtonStyle(Red0, Red1, {Right}, Red0, Red1, Red0, Red1, true);
const QString DangerToolButtonStyle = toolButtonStyle(Grey0, Grey1, {Left, Right}, Red0, Red1, Red0, Red1, true);
const QString SideBordersToolButtonStyle =
    toolButtonStyle(Grey0, Grey1, {Left, Right}, Blue0, Blue1, Light0, Blue0, true);
const QString TopSideBordersToolButtonStyle =
    toolButtonStyle(Grey0, Grey1, {Left, Top, Right}, Blue0, Blue1, Light0, Blue0, false);
const QString RightBorderToolButtonStyle = toolButtonStyle(Grey0, Grey1, {Right}, Blue0, Blue1, Light0, Blue0, true);
const QString TopRightBorderToolButtonStyle =
    toolButtonStyle(Grey0, Grey1, {Top, Right}, Blue0, Blue1, Light0, Blue0, false);

const QString LabelStyleA = QStringLiteral(
    "QLabel {margin: 0 10px 0 0;height: 50px;padding: 0;color: #ffffff;font-family: 'FrutigerNextPro', Arial, "
    "sans-serif;font-size: 16px;font-weight: bold;text-align:center;vertical-align: middle;}");
const QString LabelStyleB = QStringLiteral(
    "QLabel {margin: 0 15px 0 0;height: 50px;padding: 0;color: #969696;font-family: 'FrutigerNextPro', Arial, "
    "sans-serif;font-size: 16px;font-weight: normal;text-align:center;vertical-align: middle;}");
const QString LabelStyleC = QStringLiteral(
    "QLabel {margin: 0;padding: 0 0 0 0;color: #969696;font-family: 'FrutigerNextPro', Arial, sans-serif;"
    "font-size: 11px;font-weight: normal;text-align:center;vertical-align: middle;}");
const QString LabelStyleD = QStringLiteral(
    "QLabel {margin: 0;padding: 0 0 0 0;color: #969696;font-size: 11px;font-family: 'FrutigerNextPro', Arial, "
    "sans-serif;font-weight: normal;text-align: center;vertical-align: middle;}");
const QString LabelStyleE = QStringLiteral(
    "QLabel {margin: 0 0 0 15px;padding: 0 0 0 0;color: #ef0000;font-size: 14px;font-family: 'FrutigerNextPro', "
    "Arial, sans-serif;font-weight: bold;text-align: center;vertical-align: middle;}");

const QSize IconSize32(32, 32);

} // namespace

// The order of the steps matters. The decoder is opened first because buildUi disables buttons by
// its state, and the icons are loaded before the buttons that show them. The timeline follows once
// there is a layout to insert it into, and the key events come after it because they take their
// edited times from its edit list. With a null package the dialog still opens, without picture or
// timeline.
PreviewDialog::PreviewDialog(UploadPackage *package, QWidget *parent, bool useFrameCache)
    : QDialog(parent)
    , package(package)
{
    setWindowTitle(tr("Vidorra Recording Preview"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    newTakeFile.clear();
    lastTakeFile.clear();
    lastEdit = None;

    int decoderError = ErrorCodes::NoError;
    if (package) {
        WaitCursorGuard waitCursor;
        waitCursor.activate();
        std::unique_ptr<VideoDecoder> made(createVideoDecoder(package->rawVideoPath()));
        // Only this kind of decoder is accepted. On a match ownership moves from made to the
        // member, with release before reset so that there is one owner; on a mismatch made deletes
        // the object and decoder stays null.
        if (auto *raw = dynamic_cast<VideoDecoderRleDiff *>(made.get())) {
            made.release();
            decoder.reset(raw);
        }
        if (decoder) {
            decoderError = decoder->errorCode();
            if (decoderError == ErrorCodes::NoError) {
                // This is reached only with a decoder that opened well, because the frame rate
                // comes from it. The cache borrows the decoder and so has to be destroyed before
                // it.
                currentFrameTime = TimeCode(uint32_t(decoder->frameRate()));
                if (useFrameCache)
                    frameCache = std::make_unique<FrameCache>(decoder.get());
            }
        }
    }

    loadIcons();
    buildUi();
    if (decoder && decoderError != ErrorCodes::NoError) {
        // Nothing else may touch a decoder that failed to open.
        showDecoderError(decoderError);
        frameCache.reset();
        decoder.reset();
    } else if (package && decoder) {
        // The base sound is the package's audio file when that is an existing file and not a
        // folder. Otherwise a fresh unique name in the package folder is used, so that later takes
        // have a base path to refer to.
        const QString audio = package->rawAudioPath();
        const QFileInfo audioInfo(audio);
        baseAudioPath = !audio.isEmpty() && audioInfo.exists() && !audioInfo.isDir()
            ? audio
            : AudioCaptureWorker::uniqueAudioFilePath(QDir(package->directoryPath()));
        timeline = new VideoTimeLineWidget(int(decoder->frameRate()), decoder->durationTimeCode(),
                                           RawVideoEditList(package->rawVideoEditsPath()),
                                           QDir(package->directoryPath()), baseAudioPath, this);
        // Index 0 is the picture and index 1 the edit bar, so the timeline lands above the row of
        // transport controls, which moves to index 3.
        static_cast<QVBoxLayout *>(layout())->insertWidget(2, timeline);
        if (!package->rawAudioPath().isEmpty()) {
            // One sound for the whole timeline, whose played position the
            // picture follows.
            currentAudioFile = package->rawAudioPath();
            VideoTimeLineWidget *line = timeline;
            // The player keeps a pointer to the timeline's edit list and calls back into the
            // timeline for its track, so it must not outlive the timeline. The destructor deletes
            // the two in that order.
            audioPlayer = new QtAudioPlayer([line] { return line->track(); }, &timeline->editList(),
                                            uint32_t(decoder->frameRate()), this);
            timeline->setSoundClock(audioPlayer);
        }
        // This needs both the buttons of buildUi and the timeline, and is not reached when the
        // decoder failed. The buttons other than Save and Discard Recording then have no receiver.
        connectTimeline();
        timeline->setFocus();
    }
    // Now that the timeline exists its times and selection can be shown; the earlier call from
    // buildUi could set only the Save and Discard Recording buttons.
    updateControls();
    loadKeyEvents();
    showFrame(currentFrameTime, currentFrameTime);
}

// Takes things down against the direction of their dependence: the capture first, then the player
// that reads the timeline, then the timeline, then the cache that reads the decoder, and the
// decoder last.
PreviewDialog::~PreviewDialog()
{
    endReRecordingOnClose();
    // Destroying the sound output runs the event loop: nothing queued may
    // find the player half gone, and playback no longer follows it.
    if (timeline)
        timeline->setSoundClock(nullptr);
    // The member is cleared before the player is stopped, so any slot that runs meanwhile sees a
    // null player and leaves it alone.
    if (AudioPlayer *player = std::exchange(audioPlayer, nullptr)) {
        player->disconnect(this);
        player->stop();
        delete player;
    }
    // This has to run while the timeline still exists, because its edit list decides which files
    // are still in use.
    removeUndoneSilenceFiles();
    if (timeline)
        timeline->disconnect(this);
    // The timeline is a child of the dialog and would be deleted by it anyway, but only after the
    // members it works with are gone. Deleting it here also takes it off the list of children.
    delete timeline;
    timeline = nullptr;
    frameCache.reset();
    decoder.reset();
}

void PreviewDialog::loadIcons()
{
    // The resources are made available first; an icon built from a resource path that is not
    // registered would be empty.
    initOverlayResources();
    // Each name yields two icons from two images. For play these are icon_play_normal.png and
    // icon_play_disabled.png, and both icons also carry the second image for the disabled state.
    auto pair = [](const QString &name) {
        const QString base = QStringLiteral(":/Tessaline/icons/icon_") + name;
        IconPair icons{QIcon(base + QStringLiteral("_normal.png")), QIcon(base + QStringLiteral("_disabled.png"))};
        // A disabled button shows the disabled image as drawn, not a greyed copy.
        icons.disabled.addPixmap(QPixmap(base + QStringLiteral("_disabled.png")), QIcon::Disabled);
        icons.normal.addPixmap(QPixmap(base + QStringLiteral("_disabled.png")), QIcon::Disabled);
        return icons;
    };
    playIcon = pair(QStringLiteral("play"));
    pauseIcon = pair(QStringLiteral("pause"));
    fwdIcon = pair(QStringLiteral("fwd"));
    rewIcon = pair(QStringLiteral("rew"));
    deleteAudioVideoIcon = pair(QStringLiteral("deleteAudioVideo"));
    discardIcon = pair(QStringLiteral("discard"));
    editAudioVideoIcon = pair(QStringLiteral("editAudioVideo"));
    greenIcon = pair(QStringLiteral("green"));
    redIcon = pair(QStringLiteral("red"));
    microphoneIcon = pair(QStringLiteral("microphone"));
    saveUploadIcon = pair(QStringLiteral("saveUpload"));
    silenceIcon = pair(QStringLiteral("silence"));
    undoIcon = pair(QStringLiteral("undo"));
    zoomInIcon = pair(QStringLiteral("zoomIn"));
    zoomOutIcon = pair(QStringLiteral("zoomOut"));
    helpIcon = QIcon(QStringLiteral(":/Tessaline/icons/icon_help.png"));
}

QToolButton *PreviewDialog::makeIconButton(const QString &name, const QIcon &icon, QSize iconSize,
                                           const QString &style)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(iconSize);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setStyleSheet(style);
    return button;
}

QToolButton *PreviewDialog::makeIconAboveTextButton(const QString &name, const QString &text, const QIcon &icon,
                                                    QSize iconSize)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setText(text);
    button->setIcon(icon);
    button->setIconSize(iconSize);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return button;
}

QToolButton *PreviewDialog::makeTextButton(const QString &name, const QString &text, const QIcon &icon,
                                           QSize iconSize, const QString &style)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setText(text);
    button->setIcon(icon);
    button->setIconSize(iconSize);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setStyleSheet(style);
    return button;
}

// Creates every widget once, for all modes of the dialog, and later steps only show, hide or
// enable them. The object names matter because button() finds the tool buttons by them.
void PreviewDialog::buildUi()
{
    videoLabel = new QLabel(tr("Sorry, preview not available."), this);
    videoLabel->setObjectName(QStringLiteral("videoLabel"));
    videoLabel->setAlignment(Qt::AlignCenter);
    QPalette palette = videoLabel->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    videoLabel->setPalette(palette);
    videoLabel->setAutoFillBackground(true);
    videoLabel->setFixedSize(PictureWidth, PictureHeight);
    videoLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    playButton = makeIconAboveTextButton(QStringLiteral("play"), QString(), playIcon.normal, QSize(62, 50));
    playButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    playButton->setStyleSheet(RightBorderToolButtonStyle);

    auto small = [&](const QString &name, const IconPair &icons, const QString &style, const QString &tip) {
        QToolButton *button = makeIconButton(name, icons.normal, IconSize32, style);
        button->setFixedSize(42, 31);
        button->setToolTip(tip);
        return button;
    };
    previousFrameButton = small(QStringLiteral("previousFrame"), rewIcon, TopSideBordersToolButtonStyle,
                                tr("Previous frame"));
    nextFrameButton = small(QStringLiteral("nextFrame"), fwdIcon, TopRightBorderToolButtonStyle, tr("Next frame"));
    zoomInButton = small(QStringLiteral("zoomIn"), zoomInIcon, TopSideBordersToolButtonStyle, tr("Zoom in"));
    zoomOutButton = small(QStringLiteral("zoomOut"), zoomOutIcon, TopRightBorderToolButtonStyle, tr("Zoom out"));
    greenMarkerButton = small(QStringLiteral("greenMarker"), greenIcon, TopSideBordersToolButtonStyle,
                              tr("Set green marker on playhead"));
    // A marker button takes no focus, so after a click on it the keyboard stays where it was and
    // Space does not press the marker button again.
    greenMarkerButton->setFocusPolicy(Qt::NoFocus);
    redMarkerButton = small(QStringLiteral("redMarker"), redIcon, TopRightBorderToolButtonStyle,
                            tr("Set red marker on playhead"));
    redMarkerButton->setFocusPolicy(Qt::NoFocus);

    undoButton = makeIconButton(QStringLiteral("undo"), undoIcon.disabled, IconSize32, RightBorderToolButtonStyle);
    undoButton->setText(tr("Undo the last edit"));
    undoButton->setMinimumSize(53, 40);
    undoButton->setMaximumSize(52, 40);
    undoButton->setToolTip(tr("No action to undo"));

    auto text = [&](const QString &name, const QString &label, const QIcon &icon, QSize iconSize,
                    const QString &style, const QString &tip) {
        QToolButton *button = makeTextButton(name, label, icon, iconSize, style);
        button->setToolTip(tip);
        return button;
    };
    deleteSelectionButton = text(QStringLiteral("deleteSelection"), tr("Delete Selection"),
                                 deleteAudioVideoIcon.disabled, IconSize32, RightBorderToolButtonStyle,
                                 tr("Set beginning and end markers before deleting"));
    deleteSelectionButton->setMinimumSize(152, 40);
    insertSilenceButton = text(QStringLiteral("insertSilence"), tr("Insert Silence"), silenceIcon.disabled,
                               IconSize32, SideBordersToolButtonStyle,
                               tr("Set beginning and end markers before inserting silence"));
    insertSilenceButton->setMinimumSize(132, 40);
    reRecordButton = text(QStringLiteral("reRecord"), tr("Re-record Audio"), microphoneIcon.disabled, IconSize32,
                          RightBorderToolButtonStyle, tr("Set beginning and end markers before recording"));
    reRecordButton->setMinimumSize(151, 40);
    beginRecordingButton = text(QStringLiteral("beginRecording"), tr("Begin Recording"), microphoneIcon.normal,
                                IconSize32, RedToolButtonStyle, tr("Begin recording audio"));
    beginRecordingButton->setMinimumSize(151, 40);
    stopRecordingButton = text(QStringLiteral("stopRecording"), tr("Stop Recording"), QIcon(), IconSize32,
                               RightBorderToolButtonStyle, tr("Stop recording audio"));
    stopRecordingButton->setMinimumSize(151, 40);
    stopRecordingButton->setMaximumHeight(40);
    applyButton = text(QStringLiteral("apply"), tr("Apply"), QIcon(), IconSize32, RightBorderToolButtonStyle,
                       tr("Add new recording to the audio track"));
    applyButton->setMinimumSize(65, 40);
    applyButton->setMaximumHeight(40);
    discardButton = text(QStringLiteral("discard"), tr("Discard"), QIcon(), IconSize32, RightBorderToolButtonStyle,
                         tr("Don\u2019t add new audio recording to the audio track"));
    discardButton->setMinimumSize(75, 40);
    discardButton->setMaximumHeight(40);
    finishEditingButton = text(QStringLiteral("finishEditing"), tr("&Finish Editing"), QIcon(), QSize(0, 0),
                               SideBordersToolButtonStyle, tr("Save and return to preview window"));
    finishEditingButton->setMinimumSize(111, 50);
    cancelButton = text(QStringLiteral("cancel"), tr("Cancel"), QIcon(), IconSize32, SideBordersToolButtonStyle,
                        tr("Cancel audio re-recording"));
    cancelButton->setMinimumSize(72, 40);
    cancelButton->setMaximumHeight(40);
    editButton = text(QStringLiteral("editAudioVideo"), tr("Edit Audio/Video"), editAudioVideoIcon.normal,
                      IconSize32, RightBorderToolButtonStyle, tr("Switch to the editing interface"));
    editButton->setMinimumWidth(158);
    saveButton = text(QStringLiteral("saveAndUpload"), tr("Save and Upload"), saveUploadIcon.disabled, IconSize32,
                      RightBorderToolButtonStyle, tr("Publish on the Lumetra"));
    saveButton->setMinimumWidth(155);
    discardRecordingButton = text(QStringLiteral("discardRecording"), tr("Discard Recording"), discardIcon.disabled,
                                  IconSize32, DangerToolButtonStyle, tr("Delete recording and start over"));
    discardRecordingButton->setMinimumWidth(168);

    auto label = [&](const QString &name, const QString &content, const QString &style) {
        auto *result = new QLabel(content, this);
        result->setObjectName(name);
        result->setStyleSheet(style);
        return result;
    };
    currentTimeLabel = label(QStringLiteral("currentTime"), QStringLiteral("-:--:--"), LabelStyleA);
    separatorLabel = label(QStringLiteral("separator"), QStringLiteral("|"), LabelStyleA);
    totalTimeLabel = label(QStringLiteral("totalTime"), QStringLiteral("-:--:--"), LabelStyleB);
    setMarkersLabel = label(QStringLiteral("setMarkers"), tr("Set Markers"), LabelStyleD);
    setMarkersLabel->setFixedHeight(20);
    zoomLabel = label(QStringLiteral("zoomPercentage"), QStringLiteral("100%"), LabelStyleC);
    recordingLabel = label(QStringLiteral("recording"), QStringLiteral("(-:--:--.-) Recording..."), LabelStyleE);
    recordingLabel->hide();
    spacerLabel = new QLabel(this);
    spacerLabel->setFixedHeight(40);
    helpLabel = new QLabel(this);
    helpLabel->setObjectName(QStringLiteral("help"));
    // The help picture is made as high as the Finish Editing button would like to be, so that
    // button must already have its text and style here.
    const int helpSide = finishEditingButton->sizeHint().height();
    helpLabel->setPixmap(helpIcon.pixmap(QSize(helpSide, helpSide)));
    helpLabel->setFixedSize(helpSide, helpSide);
    helpLabel->setToolTip(tr("Previewing raw video only. Visual and interactive\nenhancements will be added once the "
                             "video is uploaded."));
    // These belong to the steps of a re-recording and appear one after another from rerecordAudio
    // on.
    for (QWidget *hidden : {static_cast<QWidget *>(beginRecordingButton), static_cast<QWidget *>(stopRecordingButton),
                            static_cast<QWidget *>(applyButton), static_cast<QWidget *>(discardButton),
                            static_cast<QWidget *>(cancelButton)})
        hidden->hide();

    // Arrangement.
    auto *main = new QVBoxLayout(this);
    // The dialog always takes the size its layout asks for. It therefore shrinks and grows as
    // controls are hidden and shown, and the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(videoLabel, 0, Qt::AlignCenter);

    auto *editBar = new QHBoxLayout;
    editBar->setSpacing(0);
    // Both rows hold the buttons of all the recording and editing steps side by side. Hidden
    // widgets take no room, so the visible ones close up without any rearrangement.
    auto *reRecordRow = new QHBoxLayout;
    reRecordRow->setSpacing(0);
    for (QWidget *widget : {static_cast<QWidget *>(reRecordButton), static_cast<QWidget *>(beginRecordingButton),
                            static_cast<QWidget *>(stopRecordingButton), static_cast<QWidget *>(recordingLabel),
                            static_cast<QWidget *>(applyButton), static_cast<QWidget *>(discardButton)})
        reRecordRow->addWidget(widget, 0, Qt::AlignLeft);
    auto *editRow = new QHBoxLayout;
    editRow->setSpacing(0);
    for (QWidget *widget : {static_cast<QWidget *>(insertSilenceButton), static_cast<QWidget *>(deleteSelectionButton),
                            static_cast<QWidget *>(undoButton), static_cast<QWidget *>(cancelButton)})
        editRow->addWidget(widget, 0, Qt::AlignRight);
    editBar->addLayout(reRecordRow);
    editBar->addWidget(spacerLabel);
    editBar->addLayout(editRow);
    main->addLayout(editBar);
    // The timeline goes here (index 2) when it exists.

    auto *controls = new QHBoxLayout;
    controls->setSpacing(0);
    auto *transport = new QHBoxLayout;
    transport->setSpacing(0);
    transport->setContentsMargins(10, 0, 0, 0);
    transport->addWidget(previousFrameButton, 0, Qt::AlignLeft | Qt::AlignBottom);
    transport->addWidget(nextFrameButton, 0, Qt::AlignLeft | Qt::AlignBottom);
    transport->addWidget(playButton, 0, Qt::AlignLeft | Qt::AlignBottom);
    controls->addLayout(transport);
    auto *markers = new QGridLayout;
    markers->setSpacing(0);
    markers->setContentsMargins(10, 0, 0, 0);
    markers->addWidget(setMarkersLabel, 0, 0, 1, 2, Qt::AlignCenter);
    markers->addWidget(greenMarkerButton, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    markers->addWidget(redMarkerButton, 1, 1, Qt::AlignRight | Qt::AlignTop);
    controls->addLayout(markers);
    auto *times = new QHBoxLayout;
    times->setSpacing(0);
    times->setContentsMargins(15, 0, 0, 0);
    times->addWidget(currentTimeLabel);
    times->addWidget(separatorLabel);
    times->addWidget(totalTimeLabel);
    controls->addLayout(times);
    controls->addWidget(helpLabel);
    controls->addStretch();
    auto *zoom = new QGridLayout;
    zoom->setSpacing(0);
    zoom->setContentsMargins(0, 0, 20, 0);
    zoom->addWidget(zoomLabel, 0, 0, 1, 2, Qt::AlignCenter);
    zoom->addWidget(zoomInButton, 1, 0);
    zoom->addWidget(zoomOutButton, 1, 1);
    controls->addLayout(zoom);
    controls->addWidget(finishEditingButton, 0, Qt::AlignRight | Qt::AlignBottom);
    controls->addWidget(discardRecordingButton, 0, Qt::AlignRight);
    controls->addWidget(editButton, 0, Qt::AlignRight);
    controls->addWidget(saveButton, 0, Qt::AlignRight);
    main->addLayout(controls);

    setStyleSheet(PreviewDialogStyle);

    // These two are connected here and not in connectTimeline, because a recording must be savable
    // and deletable even when no preview could be made.
    connect(saveButton, &QToolButton::clicked, this, &PreviewDialog::saveClicked);
    connect(discardRecordingButton, &QToolButton::clicked, this, &PreviewDialog::deleteClicked);

    if (!decoder || decoder->errorCode() != ErrorCodes::NoError) {
        // No picture to work on: the transport and editing buttons stay idle.
        const std::pair<QToolButton *, const IconPair *> idle[] = {
            {playButton, &playIcon},
            {previousFrameButton, &rewIcon},
            {nextFrameButton, &fwdIcon},
            {zoomInButton, &zoomInIcon},
            {zoomOutButton, &zoomOutIcon},
            {deleteSelectionButton, &deleteAudioVideoIcon},
            {finishEditingButton, nullptr},
            {editButton, &editAudioVideoIcon},
            {insertSilenceButton, &silenceIcon},
            {reRecordButton, &microphoneIcon},
            {beginRecordingButton, &microphoneIcon},
            {cancelButton, nullptr},
        };
        for (const auto &[button, icons] : idle) {
            button->setEnabled(false);
            if (icons)
                button->setIcon(icons->disabled);
        }
    }

    // The dialog starts in preview mode. The call also runs updateControls, so it must follow the
    // creation of all the widgets.
    setEditControlsHidden(true);
    // QDialog sends accepted only after accept, so the key events are written once saveClicked has
    // made its last changes to them. A rejected dialog writes none.
    connect(this, &QDialog::accepted, this, &PreviewDialog::saveProcessedKeyEvents);
    // The dialog filters its own events, so eventFilter sees a key before QDialog's handler does
    // and can hold back Escape.
    installEventFilter(this);
    helpLabel->installEventFilter(this);
}

// Links the buttons to the timeline and the timeline's reports back to the dialog. Qt calls the
// receivers of one signal in the order in which they were connected, and several pairs below rely
// on that. It runs once, after both sides exist.
void PreviewDialog::connectTimeline()
{
    connect(timeline, &VideoTimeLineWidget::updatePreview, this, &PreviewDialog::showFrame);
    connect(timeline, &VideoTimeLineWidget::changeAudioTrack, this, &PreviewDialog::changeAudioTrack);
    connect(timeline, &VideoTimeLineWidget::playbackStarted, this, &PreviewDialog::playSound);
    connect(timeline, &VideoTimeLineWidget::stopPreview, this, &PreviewDialog::stopPreview);
    connect(timeline, &VideoTimeLineWidget::refreshUI, this, &PreviewDialog::updateControls);
    connect(timeline, &VideoTimeLineWidget::intervalSnipped, this, &PreviewDialog::intervalSnipped);
    connect(timeline, &VideoTimeLineWidget::updateZoomPercentageLabel, this,
            &PreviewDialog::updateZoomPercentageLabel);

    connect(playButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::playClicked);
    connect(nextFrameButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::frameStepAheadClicked);
    connect(previousFrameButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::frameStepBackClicked);
    connect(zoomInButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::zoomInClicked);
    connect(zoomOutButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::zoomOutClicked);
    connect(greenMarkerButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::markIntervalA);
    connect(redMarkerButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::markIntervalB);
    connect(deleteSelectionButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::doSnipInterval);
    // The timeline goes first: the dialog's slot asks canUndoSilence whether the insertion it just
    // made can be undone.
    connect(insertSilenceButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::insertSilence);
    connect(insertSilenceButton, &QToolButton::clicked, this, &PreviewDialog::insertSilence);
    // This switches only the enabled state at once; the matching icon and tool tip are set in
    // updateControls.
    connect(timeline, &VideoTimeLineWidget::snipIntervalValid, deleteSelectionButton, &QToolButton::setEnabled);
    connect(finishEditingButton, &QToolButton::clicked, this, &PreviewDialog::snipModeDoneClicked);
    connect(editButton, &QToolButton::clicked, this, &PreviewDialog::snipModeClicked);
    connect(undoButton, &QToolButton::clicked, this, &PreviewDialog::undoClicked);

    // Re-recording: the order of each button's receivers matters (the
    // dialog's state first or the timeline's, as each step needs).
    connect(timeline, &VideoTimeLineWidget::startAudioReRecord, this, &PreviewDialog::startAudioReRecord);
    connect(reRecordButton, &QToolButton::clicked, this, &PreviewDialog::rerecordAudio);
    connect(reRecordButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::setBeginReRecordMode);
    connect(beginRecordingButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::beginReRecordingAudio);
    connect(beginRecordingButton, &QToolButton::clicked, this, &PreviewDialog::beginReRecordingAudio);
    // The dialog goes first here because its slot compares the playhead with the take's start to
    // learn whether anything was recorded, before the timeline ends the take.
    connect(stopRecordingButton, &QToolButton::clicked, this, &PreviewDialog::stopReRecordingAudio);
    connect(stopRecordingButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::stopReRecordingAudio);
    connect(cancelButton, &QToolButton::clicked, this, &PreviewDialog::rerecordingAudioCancelled);
    // The dialog goes first so that it either finishes the take or, while the file is still being
    // completed, notes in applyWhenCaptured that it has to be applied later.
    connect(applyButton, &QToolButton::clicked, this, &PreviewDialog::applyReRecordingAudio);
    connect(applyButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::applyReRecordingAudio);
    connect(discardButton, &QToolButton::clicked, this, &PreviewDialog::discardReRecordingAudio);
    connect(discardButton, &QToolButton::clicked, timeline, &VideoTimeLineWidget::discardReRecordingAudio);
}

QString PreviewDialog::pictureText() const
{
    return videoLabel->text();
}

// Returns null when no tool button has this name; the names are those given in buildUi.
QToolButton *PreviewDialog::button(const QString &objectName) const
{
    return findChild<QToolButton *>(objectName);
}

void PreviewDialog::showDecoderError(int error)
{
    if (error == ErrorCodes::UnexpectedPixelFormat)
        videoLabel->setText(tr("Incompatible raw video format."));
    else if (error == ErrorCodes::HeaderVersionMismatch)
        videoLabel->setText(tr("The raw video was recorded with an incompatible version of the Vidorra Recorder."));
    else
        videoLabel->setText(tr("Sorry, unable to load preview video."));
}

// Fetches the frame, from the cache if there is one, and paints its used region scaled onto black.
// On an error or a null image both the label and currentFrameTime stay as they were. The second
// time is part of the timeline's signal and is not used.
void PreviewDialog::showFrame(TimeCode frameTime, TimeCode)
{
    WaitCursorGuard busy;
    if (!decoder)
        return;
    QImage image;
    FrameInfo info;
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    if (frameCache)
        frameCache->frameAt(frameTime, image, info, &error, false);
    else
        decoder->getFrame(frameTime, image, info, error);
    // The frame after the one shown is what playback asks for next. Just a request for a different
    // time, such as a jump of the playhead, turns on the wait cursor, so it does not flicker
    // during normal playback.
    TimeCode expected = currentFrameTime;
    ++expected;
    if (error == ErrorCodes::NoError && !image.isNull()) {
        currentFrameTime = frameTime;
        if (currentFrameTime != expected)
            busy.activate();
        // Both edges belong to the region, hence the added 1: from 0 to 1279 makes 1280 pixels.
        const QSize content(info.region.right() - info.region.left() + 1, info.region.bottom() - info.region.top() + 1);
        const QRect source = WindowSystemResources::letterboxRect(content, image.size(), false);
        // The target is first laid out on a surface of 1280 by 800 and then scaled to the label's
        // width. With a label 640 wide the scale is 0.5, and a target at left 100 with width 1080
        // becomes left 50 and width 540.
        QRect target = WindowSystemResources::letterboxRect(source.size(), QSize(1280, 800), true);
        const double scale = videoLabel->width() / 1280.0;
        target = QRect(int(target.left() * scale), int(target.top() * scale), int(target.width() * scale),
                       int(target.height() * scale));
        // Each frame is painted into the one picture the label shows: a new
        // picture of the label's size at every frame made playback allocate
        // and free megabytes ten times a second.
        if (framePixmap.size() != videoLabel->size())
            framePixmap = QPixmap(videoLabel->size());
        // The label lets go of the picture first, so that painting it neither
        // copies it nor changes what the label shows before it is set again.
        videoLabel->setPixmap(QPixmap());
        {
            // The inner block ends the painter before the picture goes back to the label, since a
            // pixmap must not be handed on while it is being painted.
            QPainter painter(&framePixmap);
            painter.fillRect(framePixmap.rect(), Qt::black);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, image, source);
        }
        videoLabel->setPixmap(framePixmap);
    }
}

// Sets the three things that have to agree about a button. Callers choose the tool tip to fit the
// state, so a disabled button can say what is missing.
void PreviewDialog::setButton(QToolButton *target, bool enabled, const IconPair &icons, const QString &toolTip)
{
    target->setEnabled(enabled);
    target->setIcon(enabled ? icons.normal : icons.disabled);
    target->setToolTip(toolTip);
}

// Brings labels and buttons in line with the timeline, the re-recording state and the package. It
// keeps no state of its own and may be called at any time after buildUi; with no decoder or
// timeline it sets only the Save and Discard Recording buttons.
void PreviewDialog::updateControls()
{
    if (decoder && timeline) {
        currentTimeLabel->setText(tr("%1").arg(timeline->playheadTime().toDisplayString(true)));
        totalTimeLabel->setText(tr("%1").arg(timeline->editedDuration().toDisplayString(true)));
        // "Recording..." only once the take records (its timer runs).
        if (reRecording && reRecordTimer)
            recordingLabel->setText(tr("(-%1) Recording...")
                                        .arg((timeline->selectionEndEditedTime() - timeline->playheadTime())
                                                 .toDisplayString(true)));
        else if (reRecording)
            recordingLabel->setText(waitingForMicrophoneText());
        // One valid selection between the markers enables deleting, silencing and re-recording
        // alike; without it their tool tips ask for the markers.
        const bool valid = timeline->isSnipIntervalValid();
        setButton(deleteSelectionButton, valid, deleteAudioVideoIcon,
                  valid ? tr("Delete the selected segment of audio and video")
                        : tr("Set beginning and end markers before deleting"));
        setButton(insertSilenceButton, valid, silenceIcon,
                  valid ? tr("Overwrite the selected audio segment with silence")
                        : tr("Set beginning and end markers before inserting silence"));
        setButton(reRecordButton, valid, microphoneIcon,
                  valid ? tr("Re-record the selected audio segment")
                        : tr("Set beginning and end markers before recording"));
        setButton(beginRecordingButton, valid, microphoneIcon,
                  valid ? tr("Begin recording audio") : tr("Set beginning and end markers before recording"));
        // While a take runs the play button is left alone here, as setNavigationEnabled has locked
        // it.
        if (!reRecording) {
            const bool ok = decoder->isOk();
            setButton(playButton, ok, playIcon, ok ? tr("Play video") : QString());
        }
        // During a take the frame steps stay as setNavigationEnabled left them.
        if (!timeline->isPlaying()) {
            playButton->setIcon(playIcon.normal);
            playButton->setToolTip(tr("Play video"));
            if (!reRecording) {
                setButton(nextFrameButton, true, fwdIcon, tr("Next frame"));
                setButton(previousFrameButton, true, rewIcon, tr("Previous frame"));
            }
        } else {
            // During normal playback this button pauses, so it stays enabled. During a take it
            // shows the same picture but disabled, because pausing would part the picture from the
            // sound being recorded.
            playButton->setIcon(pauseIcon.normal);
            playButton->setToolTip(tr("Pause video"));
            if (reRecording) {
                setButton(playButton, false, pauseIcon, tr("Pause video"));
            } else {
                setButton(nextFrameButton, false, fwdIcon, tr("Disabled while playhead is moving"));
                setButton(previousFrameButton, false, rewIcon, tr("Disabled while playhead is moving"));
            }
        }
    }
    // This depends on the package alone, so a recording without a preview can still be saved or
    // discarded. Once the package has left the preparing state neither is possible, and closeEvent
    // uses the same button state to decide whether to ask.
    const bool canFinish = package && package->state() == UploadPackage::preparing;
    saveButton->setEnabled(canFinish);
    saveButton->setIcon(canFinish ? saveUploadIcon.normal : saveUploadIcon.disabled);
    discardRecordingButton->setEnabled(canFinish);
    discardRecordingButton->setIcon(canFinish ? discardIcon.normal : discardIcon.disabled);
}

// Locks playing, stepping and zooming for the length of a take and releases them afterwards.
// updateControls does not undo the lock while reRecording is set, so each way out of a take has to
// call this with true.
void PreviewDialog::setNavigationEnabled(bool enabled)
{
    playButton->setEnabled(enabled);
    // The disabled button shows the pause picture, since during a take the video is running.
    playButton->setIcon(enabled ? playIcon.normal : pauseIcon.disabled);
    setButton(nextFrameButton, enabled, fwdIcon, enabled ? tr("Next frame") : tr("Can't forward while recording"));
    setButton(previousFrameButton, enabled, rewIcon,
              enabled ? tr("Previous frame") : tr("Can't rewind while recording"));
    setButton(zoomInButton, enabled, zoomInIcon, enabled ? tr("Zoom in") : tr("Can't zoom during record"));
    setButton(zoomOutButton, enabled, zoomOutIcon, enabled ? tr("Zoom out") : tr("Can't zoom during record"));
}

void PreviewDialog::updateZoomPercentageLabel(QString text)
{
    zoomLabel->setText(text);
}

// No is the default answer, so a hasty Return key does not delete anything. The answer is also
// kept in confirmedDeletion, which is overwritten by each new question.
bool PreviewDialog::confirmDeletion()
{
    const auto answer = QMessageBox::warning(
        this, tr("Confirm Deletion"),
        tr("This action cannot be undone.\nAre you sure you want to permanently\ndelete this recording?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    confirmedDeletion = answer == QMessageBox::Yes;
    return confirmedDeletion;
}

void PreviewDialog::deleteClicked()
{
    // Playback rests while the question is open and goes on after No, but only if it was running
    // before. After Yes the dialog closes by reject, which passes through done.
    const bool wasPlaying = timeline && timeline->isPlaying();
    if (wasPlaying)
        timeline->pause();
    if (confirmDeletion()) {
        reject();
        return;
    }
    if (wasPlaying)
        timeline->play();
}

void PreviewDialog::done(int result)
{
    // Whatever closes the dialog ends a re-recording in progress, so that
    // neither the capture nor the forced audio preference outlives it.
    endReRecordingOnClose();
    QDialog::done(result);
}

void PreviewDialog::closeEvent(QCloseEvent *event)
{
    // The button stands for "there is a recording that can still be discarded". Hiding it in
    // editing mode does not disable it, so closing the editor asks as well. If it is disabled the
    // dialog closes without a question.
    if (discardRecordingButton->isEnabled() && !confirmDeletion()) {
        event->ignore();
        return;
    }
    event->accept();
    QDialog::closeEvent(event);
}

// Asks for the details of the upload, copies them into the package, writes the edits and accepts
// the dialog. Cancelling the details returns before the answers are copied, before the edits are
// written and before the defaults are stored.
void PreviewDialog::saveClicked()
{
    const bool wasPlaying = timeline && timeline->isPlaying();
    if (wasPlaying)
        timeline->pause();

    ApplicationSettings settings;
    settings.beginGroup(QStringLiteral("Packages"));
    if (package) {
        // The save dialog opens with the choices made last. A sharing choice
        // is offered only once the user has made one: nobody publishes to
        // everyone by default.
        package->setLanguage(settings.value(QStringLiteral("defaultLanguage"), QStringLiteral("en")).toString());
        if (settings.contains(QStringLiteral("defaultSharingOption")))
            package->setSharingOption(UploadPackage::defaultSharingOption(settings));
    }
    // An empty list counts as no key events, so the details dialog is not told of strokes that do
    // not exist.
    const bool hasKeyEvents = keyEvents && !keyEvents->events().empty();
    SaveRecordingDialogue details(package, hasKeyEvents, this);
    // The key stroke editor opens from within the details dialog, while its exec is still running,
    // and changes keyEvents in place.
    connect(&details, &SaveRecordingDialogue::viewKeyEvents, this, &PreviewDialog::openKeyboardHistory);
    if (details.exec() != QDialog::Accepted) {
        // exec runs the event loop, so the timeline is tested again here instead of relying on the
        // earlier look at it.
        if (wasPlaying && timeline)
            timeline->play();
        return;
    }

    const auto sharing = UploadPackage::SharingOption(details.sharing());
    if (package) {
        package->setTitle(details.title());
        package->setDescription(details.description());
        package->setLanguage(details.language());
        package->setCategory(details.category());
        package->setSharingOption(sharing);
        package->setSkillLevel(details.skillLevel());
        package->setIncludeAudio(details.includeAudio());
        // Leaving the editing mode writes the edit list and the edited
        // duration; a preview that never entered it saves them as they stand.
        if (editing)
            snipModeDoneClicked();
        else if (timeline) {
            // This is the short form of what snipModeDoneClicked does: the edit list and the
            // edited duration are stored together so that they describe the same cuts.
            timeline->saveEditList(package->rawVideoEditsPath());
            package->setDuration(timeline->editedDuration());
        }
    }
    // The list is emptied, not deleted, so saveProcessedKeyEvents still runs after accept and
    // writes a file without strokes in place of any older one.
    if (!details.includeKeyEvents() && keyEvents)
        keyEvents->events().clear();
    settings.setValue(QStringLiteral("defaultLanguage"), details.language());
    UploadPackage::setDefaultSharingOption(settings, sharing);
    // This comes last, because accept triggers the writing of the key events and returns control
    // to the caller of the dialog.
    accept();
}

void PreviewDialog::openKeyboardHistory()
{
    if (!package || !keyEvents)
        return;
    // The start and end columns are shown only if Shift is held when the editor is opened.
    const bool showTimes = QApplication::keyboardModifiers() & Qt::ShiftModifier;
    // The parent is the modal window on top, normally the details dialog that asked for the
    // editor, so the editor opens above it and not behind it.
    KeyboardHistoryEditorDialog editor(keyEvents.get(), showTimes, QApplication::activeModalWidget());
    editor.exec();
}

// Swaps the preview controls for the editing ones and pauses playback. The edit list is not
// touched; undo starts out disabled, so it reaches back only to edits made after this point.
void PreviewDialog::snipModeClicked()
{
    for (QWidget *widget : {static_cast<QWidget *>(spacerLabel), static_cast<QWidget *>(editButton),
                            static_cast<QWidget *>(saveButton), static_cast<QWidget *>(discardRecordingButton),
                            static_cast<QWidget *>(helpLabel)})
        widget->hide();
    setEditControlsHidden(false);
    editing = true;
    setUndoState(false, tr("No action to undo"));
    setWindowTitle(tr("Vidorra Recording Editor"));
    if (timeline)
        timeline->pause();
}

// Leaves editing mode and stores its result; the Finish Editing button and saveClicked both come
// here. Playback is paused first so that the edit list is read at rest.
void PreviewDialog::snipModeDoneClicked()
{
    if (timeline && timeline->isPlaying())
        timeline->pause();
    // The key strokes get their edited times anew, because cuts made since loading have moved or
    // removed parts of the recording.
    if (keyEvents && timeline)
        keyEvents->applyEditList(timeline->editList());
    if (package && timeline) {
        timeline->saveEditList(package->rawVideoEditsPath());
        package->setDuration(timeline->editedDuration());
        // This must follow saveEditList. Files named in the saved list are kept, so with the older
        // list still on disk a silence that was just undone would look as if it were in use.
        removeUndoneSilenceFiles();
    }
    editing = false;
    setEditControlsHidden(true);
    for (QWidget *widget : {static_cast<QWidget *>(spacerLabel), static_cast<QWidget *>(editButton),
                            static_cast<QWidget *>(saveButton), static_cast<QWidget *>(discardRecordingButton),
                            static_cast<QWidget *>(helpLabel)})
        widget->show();
    setWindowTitle(tr("Vidorra Recording Preview"));
    if (timeline) {
        timeline->resetZoom();
        timeline->resetMarkers();
    }
}

// Shows or hides everything that belongs to editing in one step. The ways out of a re-recording
// call it with false too, since rerecordAudio hides four of these buttons one by one. It ends with
// updateControls, so the buttons come back with the right state.
void PreviewDialog::setEditControlsHidden(bool hidden)
{
    for (QWidget *widget :
         {static_cast<QWidget *>(undoButton), static_cast<QWidget *>(deleteSelectionButton),
          static_cast<QWidget *>(insertSilenceButton), static_cast<QWidget *>(reRecordButton),
          static_cast<QWidget *>(finishEditingButton), static_cast<QWidget *>(nextFrameButton),
          static_cast<QWidget *>(previousFrameButton), static_cast<QWidget *>(setMarkersLabel),
          static_cast<QWidget *>(greenMarkerButton), static_cast<QWidget *>(redMarkerButton),
          static_cast<QWidget *>(zoomInButton), static_cast<QWidget *>(zoomOutButton), static_cast<QWidget *>(zoomLabel)})
        widget->setHidden(hidden);
    if (timeline)
        timeline->setSnipControlsShown(!hidden);
    updateControls();
}

// Changes only the button; lastEdit, which says what an undo would do, is set by the callers that
// record an edit.
void PreviewDialog::setUndoState(bool enabled, const QString &toolTip)
{
    undoButton->setEnabled(enabled);
    undoButton->setIcon(enabled ? undoIcon.normal : undoIcon.disabled);
    undoButton->setToolTip(toolTip);
}

void PreviewDialog::insertSilence()
{
    // Runs after the timeline's own insertion; only a silence that went into
    // the audio track can be undone.
    if (!timeline || !timeline->canUndoSilence())
        return;
    setUndoState(true, tr("Undo the last edit"));
    // Just one edit is remembered. Recording this one makes any earlier cut or take permanent as
    // far as undo is concerned.
    lastEdit = Silence;
}

void PreviewDialog::recordSnipEdit()
{
    setUndoState(true, tr("Undo the last edit"));
    lastEdit = Snip;
}

void PreviewDialog::intervalSnipped(TimeCode, TimeCode end)
{
    // Every cut, whether from the button or a key, is remembered for undo
    // here, when the timeline reports that it really happened.
    if (frameCache) {
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = ErrorCodes::NoError;
        // The image is thrown away; the call is made for its effect on the cache, at the end of
        // the cut, where the picture continues.
        frameCache->frameAt(end, image, info, &error, true);
    }
    recordSnipEdit();
}

// Takes back the last edit according to lastEdit, after which nothing more can be undone until
// another edit is made. After cutting A and then cutting B, undo restores B and A stays cut.
void PreviewDialog::undoClicked()
{
    if (!timeline)
        return;
    switch (lastEdit) {
    case ReRecord:
        // Declining returns before lastEdit is changed, so the undo stays available.
        if (!confirmUndoReRecord())
            return;
        // A take whose capture produced no file has nothing to remove.
        if (!lastTakeFile.isEmpty()) {
            // The take leaves the timeline before its file is deleted, so that no track refers to
            // a file that is gone.
            timeline->removeReRecordedTake(lastTakeFile);
            QFile::remove(lastTakeFile);
            lastTakeFile.clear();
        }
        break;
    case Silence: {
        // The undone file is only put on a list here; removeUndoneSilenceFiles deletes it if
        // neither the current nor the saved edit list names it.
        const QString file = timeline->undoInsertSilence();
        if (!file.isEmpty())
            undoneSilenceFiles << file;
        removeUndoneSilenceFiles();
        break;
    }
    case Snip:
        timeline->undoSnip();
        break;
    case None:
        break;
    }
    lastEdit = None;
    setUndoState(false, tr("Can't undo more than once"));
    // What the output already holds was read before the undo.
    if (audioPlayer && timeline->isPlaying())
        audioPlayer->playFrom(timeline->playheadTime());
}

void PreviewDialog::changeAudioTrack(QString file)
{
    // The player's one stream crosses from file to file by itself.
    currentAudioFile = file;
}

void PreviewDialog::playSound(TimeCode editedTime)
{
    // A re-recording plays the picture alone: the microphone must not hear
    // the old sound.
    if (audioPlayer && !reRecording)
        audioPlayer->playFrom(editedTime);
}

void PreviewDialog::stopPreview()
{
    if (audioPlayer)
        audioPlayer->pause();
    updateControls();
}

// Handles the key shortcuts of the dialog and the tool tip of the help label. Except for a refused
// Escape the event is passed on, so QDialog still does its own work with the key.
bool PreviewDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == helpLabel && event->type() == QEvent::Enter) {
        // The tip is shown as soon as the mouse enters, without the usual delay.
        QToolTip::showText(QCursor::pos(), helpLabel->toolTip(), helpLabel, helpLabel->rect());
        return QDialog::eventFilter(watched, event);
    }
    if (watched != this || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    auto usable = [](const QWidget *widget) { return widget->isEnabled() && widget->isVisible(); };
    // Keys that only pass a command to the timeline: some need nothing
    // more, the others only act where their button could be clicked.
    struct TimelineKey
    {
        int key;
        // The table is static and shared by all dialogs, so it holds a member pointer that is
        // resolved for this dialog at the time of the key press. Null means that the key needs no
        // button, as with the arrow keys.
        QToolButton *PreviewDialog::*button;
        void (VideoTimeLineWidget::*command)();
    };
    static const TimelineKey timelineKeys[] = {
        {Qt::Key_I, &PreviewDialog::greenMarkerButton, &VideoTimeLineWidget::markIntervalA},
        {Qt::Key_O, &PreviewDialog::redMarkerButton, &VideoTimeLineWidget::markIntervalB},
        // The undo step of a cut is recorded when the timeline reports it.
        {Qt::Key_Delete, &PreviewDialog::deleteSelectionButton, &VideoTimeLineWidget::doSnipInterval},
        {Qt::Key_Backspace, &PreviewDialog::deleteSelectionButton, &VideoTimeLineWidget::doSnipInterval},
        {Qt::Key_Plus, &PreviewDialog::zoomInButton, &VideoTimeLineWidget::zoomInClicked},
        {Qt::Key_Minus, &PreviewDialog::zoomOutButton, &VideoTimeLineWidget::zoomOutClicked},
        {Qt::Key_Left, nullptr, &VideoTimeLineWidget::frameStepBackClicked},
        {Qt::Key_Right, nullptr, &VideoTimeLineWidget::frameStepAheadClicked},
        // Not during a take, whose picture must run on (Play is off then).
        {Qt::Key_Q, &PreviewDialog::playButton, &VideoTimeLineWidget::movePlayheadToMarkerA},
        {Qt::Key_W, &PreviewDialog::playButton, &VideoTimeLineWidget::movePlayheadToMarkerB},
    };
    for (const TimelineKey &entry : timelineKeys) {
        if (entry.key != key->key())
            continue;
        // A key from the table is finished here even if its button is not usable, and does not
        // reach the switch below. Delete, for example, runs doSnipInterval only while Delete
        // Selection could be clicked.
        if (timeline && (!entry.button || usable(this->*entry.button)))
            (timeline->*entry.command)();
        return QDialog::eventFilter(watched, event);
    }
    switch (key->key()) {
    // After No the event is swallowed and the dialog stays open. After Yes it goes on to QDialog,
    // whose own handling of Escape rejects the dialog.
    case Qt::Key_Escape:
        if (!confirmDeletion())
            return true;
        break;
    // Space takes the next sensible step. A running take is stopped, a take waiting to begin is
    // started, and otherwise playback is toggled. The re-recording tests come first because
    // playback also runs during a take.
    case Qt::Key_Space:
        if (!timeline)
            break;
        if (reRecording) {
            // Once the take has been stopped this button is hidden, although reRecording stays set
            // until the file is complete. A second Space then does nothing.
            if (usable(stopRecordingButton)) {
                stopReRecordingAudio();
                timeline->stopReRecordingAudio();
            }
        } else if (usable(beginRecordingButton)) {
            beginReRecordingAudio();
            timeline->beginReRecordingAudio();
        } else if (timeline->isPlaying()) {
            timeline->pause();
        } else {
            timeline->play();
        }
        break;
    // This makes the same two calls in the same order as a click on Re-record Audio.
    case Qt::Key_R:
        if (timeline && usable(reRecordButton)) {
            rerecordAudio();
            timeline->setBeginReRecordMode();
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (timeline && usable(beginRecordingButton)) {
            beginReRecordingAudio();
            timeline->beginReRecordingAudio();
        }
        break;
    // As with the button, the timeline inserts the silence first and the dialog's slot then finds
    // out whether there is something to undo.
    case Qt::Key_S:
        if (timeline && usable(insertSilenceButton)) {
            timeline->insertSilence();
            insertSilence();
        }
        break;
    // On many keyboards plus is Shift with the equals key and may be reported as Key_Equal.
    // Without Shift the key is not taken as a zoom.
    case Qt::Key_Equal:
        if (timeline && usable(zoomInButton) && (key->modifiers() & Qt::ShiftModifier))
            timeline->zoomInClicked();
        break;
    case Qt::Key_Z:
        // The modifiers must be exactly Control, so a combination that adds Shift does not undo.
        if (timeline && undoButton->isEnabled() && key->modifiers() == Qt::ControlModifier)
            undoClicked();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Key events ------------------------------------------------------------

QString PreviewDialog::keyboardEventsPath(const UploadPackage *package)
{
    // Never the working folder: a package without a folder has no file.
    if (!package || package->directoryPath().isEmpty())
        return QString();
    // The name is fixed, so a package has one such file and a new save replaces the former one.
    return QDir(package->directoryPath()).absoluteFilePath(QStringLiteral("keyboard_events.json"));
}

// Writes the list as JSON and returns whether the file is in place. On failure the reason goes to
// errorText if the caller gave one, and a file from before stays as it was.
bool PreviewDialog::writeKeyEvents(const QString &fileName, const KeyEventList *events, QString *errorText)
{
    const auto fail = [&](const QString &reason) {
        if (errorText)
            *errorText = reason;
        return false;
    };
    if (fileName.isEmpty())
        return fail(tr("The recording has no folder."));
    if (!events)
        return fail(tr("There are no key events."));
    // Written beside the old file and renamed over it, so that a failed
    // write never leaves half a file behind.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // Access is limited to the owner before any content is written, because the file holds what
    // the user typed.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(file.errorString());
    if (!events->saveJson(&file)) {
        // The reason is read before cancelWriting, so that it describes the failed write and
        // nothing later.
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    // Only a successful commit puts the new content under the real name, so its result decides
    // over success.
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

namespace {

// Several codes mean the same modifier and must give the same flag, since held modifiers are
// compared as a set of flags. NoModifier also serves the code below as the test for an ordinary
// key.
Qt::KeyboardModifiers modifierOfVirtualKey(uint32_t vk)
{
    switch (vk) {
    case 16: case 160: case 161:
        return Qt::ShiftModifier;
    case 17: case 162: case 163:
        return Qt::ControlModifier;
    case 18: case 164: case 165:
        return Qt::AltModifier;
    case 91: case 92:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

// Both ends count: a press from 100 to 200 holds at 100 and at 200, but not at 201.
bool heldAt(const KeyEvent &press, const TimeUtils::PrecisionTimeStamp &moment)
{
    return press.downTime <= moment && moment <= press.upTime;
}

// The recorder's own hot keys (record and pause, stop, screenshot) are no
// typing of the user's: their presses leave the list, and so do the
// modifier presses that served nothing but them.
void dropRecorderHotkeys(std::vector<KeyEvent> &events)
{
    struct Hotkey
    {
        uint32_t vk;
        Qt::KeyboardModifiers modifiers;
    };
    // Collects the hot keys as they are set now. Empty sequences are skipped, since sequence[0]
    // needs an entry, and only the first combination of a sequence is used.
    std::vector<Hotkey> hotkeys;
    const Preferences preferences;
    for (const QKeySequence &sequence :
         {preferences.recordPauseHotkey(), preferences.stopHotkey(), preferences.screenshotHotkey()}) {
        if (sequence.isEmpty())
            continue;
        const QKeyCombination combination = sequence[0];
        const uint32_t vk =
            X11VirtualKeyMap::virtualKeyForKeysym(X11GlobalHotkeys::keysymForQtKey(int(combination.key())));
        // A key without a virtual code gives 0 and is left out; otherwise it would match events
        // whose code is 0.
        if (vk != 0)
            hotkeys.push_back({vk, combination.keyboardModifiers()});
    }
    // Presses are first only marked, because the loops below refer to them by index. The list is
    // shortened at the very end.
    std::vector<bool> drop(events.size(), false);
    std::vector<size_t> servingModifiers;
    for (size_t i = 0; i < events.size(); ++i) {
        for (const Hotkey &hotkey : hotkeys) {
            if (events[i].hookRecord.vkCode != hotkey.vk)
                continue;
            Qt::KeyboardModifiers held;
            std::vector<size_t> holding;
            // Gathers the modifiers that were down at the moment the key went down. The indexes of
            // their presses are kept as well, for the second pass.
            for (size_t j = 0; j < events.size(); ++j) {
                const Qt::KeyboardModifiers modifier = modifierOfVirtualKey(events[j].hookRecord.vkCode);
                if (j != i && modifier != Qt::NoModifier && heldAt(events[j], events[i].downTime)) {
                    held |= modifier;
                    holding.push_back(j);
                }
            }
            // The held modifiers must match exactly. If the hot key is Ctrl+F9, with Ctrl down
            // from 100 to 300 and F9 pressed at 150, F9 is dropped; with Shift held too it counts
            // as typing and stays.
            if (held == hotkey.modifiers) {
                drop[i] = true;
                servingModifiers.insert(servingModifiers.end(), holding.begin(), holding.end());
            }
        }
    }
    // This pass needs the finished marks of the first one. A modifier goes only if every ordinary
    // key pressed while it was held was dropped. With Ctrl down from 100 to 400, the hot key at
    // 150 and C at 300, Ctrl stays because Ctrl+C was typed. An index that occurs twice gives the
    // same result again.
    for (const size_t j : servingModifiers) {
        bool onlyHotkeys = true;
        for (size_t k = 0; k < events.size() && onlyHotkeys; ++k)
            if (!drop[k] && modifierOfVirtualKey(events[k].hookRecord.vkCode) == Qt::NoModifier
                && heldAt(events[j], events[k].downTime))
                onlyHotkeys = false;
        if (onlyHotkeys)
            drop[j] = true;
    }
    // Closes the gaps in place and keeps the order. kept never passes i, so no entry is
    // overwritten before it has been read: dropping the second of three leaves the first and
    // third, and kept ends at 2.
    size_t kept = 0;
    for (size_t i = 0; i < events.size(); ++i)
        if (!drop[i])
            events[kept++] = events[i];
    events.resize(kept);
}

} // namespace

// Builds the list of strokes from the raw event log: read it, take out the recorder's hot keys,
// then compute the edited times of what remains. Without a log path the log is never opened, and
// the list is built from that log all the same.
std::unique_ptr<KeyEventList> PreviewDialog::readKeyEvents(const UploadPackage &package,
                                                           const RawVideoEditList &edits)
{
    const TimeUtils::PrecisionTimeStamp start = TimeUtils::PrecisionTimeStamp::fromMicroseconds(package.rawStartTime());
    InputEventLog log;
    if (!package.rawEventLogPath().isEmpty())
        log.openForReading(package.rawEventLogPath(), start);
    // The list takes its content from the log in its constructor, so the log can be closed right
    // after it.
    auto events = std::make_unique<KeyEventList>(log, start);
    log.close();
    dropRecorderHotkeys(events->events());
    events->applyEditList(edits);
    return events;
}

// Produces the key events file without any choices by the user. The edits come from the package's
// saved list, as no timeline is involved.
bool PreviewDialog::writeDefaultKeyEvents(const UploadPackage &package, QString *errorText)
{
    const std::unique_ptr<KeyEventList> events =
        readKeyEvents(package, RawVideoEditList(package.rawVideoEditsPath()));
    return writeKeyEvents(keyboardEventsPath(&package), events.get(), errorText);
}

void PreviewDialog::loadKeyEvents()
{
    if (!package)
        return;
    // The content of an existing file is not read back. The list is built anew from the log, so
    // choices saved earlier are lost when this one is saved, which is what the notice says.
    // Without a folder the path is empty and counts as not existing.
    if (QFileInfo::exists(keyboardEventsPath(package))) {
        QMessageBox notice(QMessageBox::Information, QApplication::applicationName(),
                           QStringLiteral("NOTE: clearing all keyboard edits\n(you are using a DEBUG workflow)."));
        notice.exec();
    }
    // Without a timeline the key presses still get edited times, from the
    // edit list file, so that a saved file never holds unset times.
    keyEvents = timeline ? readKeyEvents(*package, timeline->editList())
                         : readKeyEvents(*package, RawVideoEditList(package->rawVideoEditsPath()));
}

// Runs when the dialog is accepted. A failed write is logged and shown but does not stop the
// acceptance, which has already happened.
void PreviewDialog::saveProcessedKeyEvents()
{
    if (!package || !keyEvents)
        return;
    const QString fileName = keyboardEventsPath(package);
    QString error;
    if (writeKeyEvents(fileName, keyEvents.get(), &error))
        return;
    // The recording is still handed on; the user learns that its key
    // strokes were not saved.
    reportError(QStringLiteral("Writing %1 failed: %2").arg(fileName, error), false);
    QMessageBox::warning(this, QApplication::applicationName(),
                         tr("The captured keyboard events could not be saved:\n%1\n\n%2")
                             .arg(QDir::toNativeSeparators(fileName), error));
}

bool PreviewDialog::confirmUndoReRecord()
{
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setText(tr("You will lose your audio re-recording if you\nundo. This action cannot be undone."));
    QPushButton *undo = box.addButton(tr("Undo re-record"), QMessageBox::AcceptRole);
    undo->setMinimumWidth(int(undo->sizeHint().width() * 1.5));
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setFixedSize(300, 200);
    box.exec();
    // Anything but a click on the undo button counts as a refusal, including closing the box by
    // other means.
    return box.clickedButton() == undo;
}

void PreviewDialog::showNoAudioHardwareWarning()
{
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                    tr("Audio recording hardware was not detected.\nPlease check your audio hardware."),
                    QMessageBox::Ok, this);
    box.exec();
}

// Enters the re-recording mode but records nothing yet: it checks for a microphone, swaps the
// buttons and opens the capture in advance. Begin Recording or Cancel decides how it goes on.
void PreviewDialog::rerecordAudio()
{
    // The type has to be known to Qt's meta system before it can travel in a signal between
    // threads.
    qRegisterMetaType<AudioCaptureWorker::CaptureSessionInfo>("AudioCaptureWorker::CaptureSessionInfo");
    if (Preferences().audioInputDevice().isNull()) {
        showNoAudioHardwareWarning();
        // The timeline then ignores the re-record mode that follows.
        if (timeline)
            timeline->setNoAudioRecordingHardwareAvailable(true);
        return;
    }
    // A microphone plugged in since an earlier warning counts again.
    if (timeline)
        timeline->setNoAudioRecordingHardwareAvailable(false);
    // A refusal belongs to one attempt; left set, it would make beginReRecordingAudio ignore this
    // new one.
    reRecordRefused = false;
    for (QWidget *widget : {static_cast<QWidget *>(reRecordButton), static_cast<QWidget *>(insertSilenceButton),
                            static_cast<QWidget *>(deleteSelectionButton), static_cast<QWidget *>(undoButton)})
        widget->hide();
    // Editing cannot be finished in the middle of a take. Each way out of the mode has to enable
    // this button again, through leaveReRecording or rerecordingAudioCancelled.
    finishEditingButton->setEnabled(false);
    finishEditingButton->setToolTip(tr("Please complete record process first"));
    beginRecordingButton->show();
    cancelButton->show();
    prepareTakeCapture();
}

void PreviewDialog::prepareTakeCapture()
{
    // Opening the microphone takes a moment and its first sound comes late:
    // opened now, it already runs when Begin Recording is pressed, so that
    // the take holds what is said from that moment.
    discardPreparedCapture();
    // The call above acts only on a capture that was prepared and never used. A thread left over
    // from an earlier, finished take is ended here, and its file stays because the take may be
    // part of the track.
    stopAudioCaptureThread();
    takeCaptureReady = false;
    // If the capture cannot be started takePrepared stays false, and startAudioReRecord tries once
    // more when the take begins.
    if (package && startAudioCaptureThread(QDir(package->directoryPath())))
        takePrepared = true;
}

void PreviewDialog::discardPreparedCapture()
{
    // The flag marks a capture that no take has claimed. startAudioReRecord clears it when the
    // take starts, so this method never deletes the file of a take in use.
    if (!takePrepared)
        return;
    takePrepared = false;
    takeCaptureReady = false;
    // The thread must end before the file is removed, since its worker still has the file in hand.
    const QString file = stopAudioCaptureThread();
    if (!file.isEmpty())
        QFile::remove(file);
    restoreRecordAudio();
}

// This is possible only before Begin Recording, which hides the Cancel button. The prepared
// capture and its file go, the user's audio preference returns, and the editing buttons that
// rerecordAudio hid are shown again.
void PreviewDialog::rerecordingAudioCancelled()
{
    discardPreparedCapture();
    beginRecordingButton->hide();
    cancelButton->hide();
    finishEditingButton->setEnabled(true);
    finishEditingButton->setToolTip(tr("Save and return to preview window"));
    setEditControlsHidden(false);
}

// Turns the selection into a take. It uses the prepared capture, or starts one if there is none,
// and lets the take begin at once if the microphone already runs; otherwise audioCaptureBegin
// starts it later.
void PreviewDialog::startAudioReRecord(TimeCode start, TimeCode end)
{
    // Both markers belong to the selection, so one frame is added to the difference. Frames 10 to
    // 19 give 9 and then 10 frames, which at 10 frames per second is a timer of 1000 milliseconds.
    reRecordLength = end - start;
    ++reRecordLength;
    newTakeFile.clear();
    // The microphone is looked up again because it may have been unplugged since the capture was
    // prepared.
    const bool microphone = !Preferences().audioInputDevice().isNull();
    if (!microphone || !takePrepared) {
        discardPreparedCapture();
        stopAudioCaptureThread();
        if (!microphone || !package || !startAudioCaptureThread(QDir(package->directoryPath()))) {
            // The microphone went away after "Re-record Audio": say so and go
            // back to editing instead of waiting for a capture that never comes.
            abandonReRecording();
            return;
        }
    }
    // From here the capture belongs to the take, and discardPreparedCapture no longer touches it.
    // The flags below are cleared for each take, since a value left from the last one would block
    // or misreport this one.
    takePrepared = false;
    takeStopped = false;
    takeStoppedAtStart = false;
    applyWhenCaptured = false;
    takeStart = start;
    // This is set before the capture is ready on purpose: audioCaptureBegin starts the take only
    // if it finds reRecording set. Until then the label shows that the microphone is awaited.
    reRecording = true;
    updateControls();
    // A microphone that does not run yet starts the take when it does: the
    // sound server may take seconds to open its stream (a source that
    // another program records from answers a new stream only at its next
    // block), and a take begun before would lose what is said meanwhile.
    if (takeCaptureReady)
        beginTake();
}

// Opens the microphone on a thread of its own and forces the audio preference on. Callers must
// have checked that package is not null. It returns false, with nothing changed, if there is no
// input device; on success restoreRecordAudio has to follow at some point.
bool PreviewDialog::startAudioCaptureThread(const QDir &dir)
{
    Preferences preferences;
    qRegisterMetaType<AudioCaptureWorker::CaptureSessionInfo>("AudioCaptureWorker::CaptureSessionInfo");
    // The device first: without one nothing may change, least of all the
    // user's audio preference.
    const QAudioDevice device = preferences.audioInputDevice();
    if (device.isNull())
        return false;
    // The user's choice is saved only the first time. If it was off, a second start before the
    // restore would otherwise read back the forced value and save "on" as the choice.
    if (!recordAudioForced) {
        savedRecordAudio = preferences.recordAudio();
        recordAudioForced = true;
    }
    preferences.setRecordAudio(true);
    package->setIncludeAudio(true);
    package->setRawAudioPath(baseAudioPath);

    audioThread = new AudioCaptureThread(device, AudioCaptureWorker::defaultAudioFormat(), dir, this);
    takeCaptureReady = false;
    // The microphone's sound is kept aside until the take begins, and the
    // take is cut to begin with the sound of that very moment (beginTake).
    audioThread->setHoldCaptureStart(true);
    // The microphone is the take's alone: let go as soon as its file is
    // complete, not kept open while the user edits; and opened once, by the
    // capture (a monitoring input is started first and again for the
    // capture, and each start may wait for the source's next block).
    audioThread->setMonitoring(false);
    // A small input buffer: the sound server hands a source's sound over a
    // buffer at a time, and a take must not wait seconds for its end.
    audioThread->setInputBufferMs(TakeInputBufferMs);
    // The signals are connected before the thread starts, so a capture that is ready at once is
    // not missed. The stop signal ends the capture but not the thread, which lives on until
    // stopAudioCaptureThread.
    connect(audioThread, &AudioCaptureThread::captureReady, this, &PreviewDialog::audioCaptureBegin);
    connect(audioThread, &AudioCaptureThread::captureComplete, this, &PreviewDialog::audioCaptureComplete);
    connect(this, &PreviewDialog::audioReRecordingStopped, audioThread, &AudioCaptureThread::endCapture);
    audioThread->start(QThread::TimeCriticalPriority);
    return true;
}

// Ends the capture thread and returns the path of its file, or an empty string if no thread
// exists, so it may be called at any time. What happens to the file is left to the caller.
QString PreviewDialog::stopAudioCaptureThread()
{
    if (!audioThread)
        return QString();
    audioThread->quit();
    // A thread that does not end within 10 seconds is terminated by force, so a stuck sound device
    // cannot block the dialog for good.
    if (!audioThread->wait(10000)) {
        audioThread->terminate();
        audioThread->wait(3000);
    }
    // The path is read after the thread has ended and before the object that holds it is deleted.
    const QString file = audioThread->captureFile();
    delete audioThread;
    audioThread = nullptr;
    takeCaptureReady = false;
    return file;
}

// Only changes the controls for a running take. The take itself is started by startAudioReRecord
// and beginTake.
void PreviewDialog::beginReRecordingAudio()
{
    // After a refusal abandonReRecording has already restored the editing controls, and going on
    // here would lock them for a take that does not exist.
    if (reRecordRefused)
        return;
    cancelButton->hide();
    beginRecordingButton->hide();
    stopRecordingButton->show();
    recordingLabel->show();
    // The markers bound the take, and its length was taken from them at the start, so they must
    // not move while it runs.
    setButton(greenMarkerButton, false, greenIcon, tr("Can\u2019t set marker while recording"));
    setButton(redMarkerButton, false, redIcon, tr("Can\u2019t set marker while recording"));
    setNavigationEnabled(false);
    updateControls();
}

void PreviewDialog::audioCaptureBegin()
{
    // A begin that arrives after this capture was stopped or replaced is stale.
    if (sender() != audioThread)
        return;
    // The flag is set even if no take is waiting yet, because startAudioReRecord reads it to
    // decide whether it can begin at once.
    takeCaptureReady = true;
    // A take begun before its microphone ran starts now.
    if (reRecording && !reRecordTimer)
        beginTake();
}

// Starts timer, sound and picture together. The existence of reRecordTimer means that the take is
// running, which is why a second call returns here and why updateControls looks at it.
void PreviewDialog::beginTake()
{
    // A take stopped before its microphone ran has nothing to start.
    if (!audioThread || reRecordTimer || takeStopped)
        return;
    reRecordTimer = new QTimer(this);
    reRecordTimer->setSingleShot(true);
    // The take ends by itself after the length of the selection, so that it fills exactly the
    // marked part.
    reRecordTimer->setInterval(int(reRecordLength.toMilliseconds()));
    connect(reRecordTimer, &QTimer::timeout, this, &PreviewDialog::stopAudioReRecord);
    reRecordTimer->start();
    // The microphone has been delivering sound for a while; this marks the moment from which it
    // belongs to the take, so the picture is started right after it.
    audioThread->startCaptureNow();
    if (timeline)
        timeline->play();
    updateControls();
}

// The timer ran out and the selection is filled. Only the capture and the picture are stopped
// here; the buttons change in audioCaptureComplete once the file is there. The timer is also
// deleted there, not in its own timeout.
void PreviewDialog::stopAudioReRecord()
{
    takeStopped = true;
    if (timeline)
        timeline->stop();
    emit audioReRecordingStopped();
}

// The user ends the take early. Apply and Discard are offered at once, although the file may not
// be complete: reRecording stays set until audioCaptureComplete, and both buttons' slots handle
// that case.
void PreviewDialog::stopReRecordingAudio()
{
    takeStopped = true;
    // Before the picture left the selection's start nothing of the take
    // was recorded (the timeline ends the take where the playhead stands).
    takeStoppedAtStart = timeline && timeline->playheadTime() <= takeStart;
    // The timer is stopped before the stop signal goes out, so that it cannot fire and stop the
    // same take a second time.
    if (reRecordTimer)
        reRecordTimer->stop();
    emit audioReRecordingStopped();
    if (timeline)
        timeline->stop();
    delete reRecordTimer;
    reRecordTimer = nullptr;
    stopRecordingButton->hide();
    recordingLabel->hide();
    applyButton->show();
    discardButton->show();
    setNavigationEnabled(true);
}

void PreviewDialog::audioCaptureComplete(QString fileName, double)
{
    // Only the first completion of the current capture counts (a stop by
    // the timer and one by the user may both reach the worker).
    if (!reRecording || sender() != audioThread)
        return;
    // From here the take is no longer running. reRecording is cleared before the calls below,
    // because applyReRecordingAudio would otherwise only postpone itself again.
    newTakeFile = fileName;
    reRecording = false;
    // The wish to apply is read and cleared in one step, so it cannot carry over to the next take.
    const bool applied = std::exchange(applyWhenCaptured, false);
    if (timeline)
        timeline->reRecordingCaptured();
    // After a stop by the timer these are still visible; after a stop by the user this changes
    // nothing. Apply and Discard appear only if the user has not already chosen to apply.
    stopRecordingButton->hide();
    recordingLabel->hide();
    applyButton->setVisible(!applied);
    discardButton->setVisible(!applied);
    setNavigationEnabled(true);
    delete reRecordTimer;
    reRecordTimer = nullptr;
    restoreRecordAudio();
    // A take without sound (the microphone delivered nothing, or the take
    // was stopped before its first frame) is never applied unseen: the user
    // is told, and its file goes.
    const bool captured = !newTakeFile.isEmpty() && QFileInfo(newTakeFile).size() > qint64(WavHeaderBytes);
    // The size must exceed the WAV header: a file of exactly WavHeaderBytes holds no sound. The
    // timeline is asked to add the take only if there is some, and if it refuses the take is
    // treated like an empty one below.
    if (captured && (!timeline || timeline->addReRecordedTake(newTakeFile))) {
        // This replays an earlier press of Apply, with the dialog and the timeline in the same
        // order as for the button.
        if (applied) {
            applyReRecordingAudio();
            if (timeline)
                timeline->applyReRecordingAudio();
        }
        return;
    }
    reportError(QStringLiteral("Take %1 holds no sound; it was not added").arg(newTakeFile), false);
    applyButton->hide();
    discardButton->hide();
    // The timeline leaves its re-recording state first and the file is deleted after that. The
    // message comes last, when the editing controls are back in order, because it runs its own
    // event loop.
    if (timeline)
        timeline->discardReRecordingAudio();
    if (!newTakeFile.isEmpty())
        QFile::remove(newTakeFile);
    newTakeFile.clear();
    leaveReRecording();
    setEditControlsHidden(false);
    // A take the user stopped at once is no fault of the microphone's.
    QMessageBox box(takeStoppedAtStart ? QMessageBox::Information : QMessageBox::Warning,
                    QApplication::applicationName(), takeStoppedAtStart ? stoppedTakeText() : emptyTakeText(),
                    QMessageBox::Ok, this);
    box.exec();
}

QString PreviewDialog::emptyTakeText()
{
    return tr("Nothing was recorded for this take, so it was not added.\n"
              "Please check your microphone and record the take again.");
}

QString PreviewDialog::waitingForMicrophoneText()
{
    return tr("Waiting for the microphone...");
}

QString PreviewDialog::stoppedTakeText()
{
    return tr("The take was stopped before anything was recorded, so it was not added.");
}

// Holds what every end of a take has in common: the step buttons go, and finishing and the markers
// are allowed again. Playing and stepping are not handled here but by setNavigationEnabled.
void PreviewDialog::leaveReRecording()
{
    for (QWidget *widget : {static_cast<QWidget *>(applyButton), static_cast<QWidget *>(discardButton),
                            static_cast<QWidget *>(beginRecordingButton), static_cast<QWidget *>(cancelButton)})
        widget->hide();
    finishEditingButton->setEnabled(true);
    finishEditingButton->setToolTip(tr("Save and return to preview window"));
    setButton(greenMarkerButton, true, greenIcon, tr("Set green marker on playhead"));
    setButton(redMarkerButton, true, redIcon, tr("Set red marker on playhead"));
}

void PreviewDialog::applyReRecordingAudio()
{
    // Applied before its file is complete (after an early stop the rest of
    // its sound may still be on its way): it is applied once it is.
    if (reRecording) {
        applyWhenCaptured = true;
        applyButton->hide();
        discardButton->hide();
        return;
    }
    leaveReRecording();
    setUndoState(true, tr("Undo the last edit"));
    setEditControlsHidden(false);
    // The path is kept apart from newTakeFile, which the next take clears, so that undo can still
    // find the file. The path of an earlier applied take is replaced here, but its file stays, as
    // the track may use it.
    lastTakeFile = newTakeFile;
    lastEdit = ReRecord;
}

void PreviewDialog::discardReRecordingAudio()
{
    // Thrown away before its file is complete: the capture ends now, so
    // that the microphone goes at once, and its file goes with it.
    if (reRecording) {
        // This is cleared first, so that a completion still on its way from the capture is ignored
        // by audioCaptureComplete.
        reRecording = false;
        const QString file = stopAudioCaptureThread();
        if (!file.isEmpty())
            QFile::remove(file);
        if (timeline)
            timeline->reRecordingCaptured();
        restoreRecordAudio();
    }
    leaveReRecording();
    setEditControlsHidden(false);
    // This is for a take that was already complete and had been added to the timeline. It is taken
    // out there before its file is deleted.
    if (timeline)
        timeline->removeReRecordedTake(newTakeFile);
    if (!newTakeFile.isEmpty())
        QFile::remove(newTakeFile);
}

void PreviewDialog::abandonReRecording()
{
    // Tells beginReRecordingAudio not to switch to the recording controls for this attempt; the
    // next Re-record Audio clears it.
    reRecordRefused = true;
    reRecording = false;
    stopRecordingButton->hide();
    recordingLabel->hide();
    leaveReRecording();
    setNavigationEnabled(true);
    setEditControlsHidden(false);
    // The timeline's slider leaves its busy re-recording mode the way a
    // finished take would, without a take.
    if (timeline) {
        timeline->reRecordingCaptured();
        timeline->discardReRecordingAudio();
    }
    showNoAudioHardwareWarning();
}

// Ends whatever stage a re-recording is in. It runs from done and again from the destructor, which
// is harmless because each step tests whether there is something left to end.
void PreviewDialog::endReRecordingOnClose()
{
    // The timer goes first, so that it cannot fire while the rest is taken down.
    delete reRecordTimer;
    reRecordTimer = nullptr;
    if (reRecording && timeline)
        timeline->stop();
    // The file of a capture that was only prepared is deleted here. This must precede the general
    // stop below, which would end the thread and leave that file behind.
    discardPreparedCapture();
    // Ending the thread makes its worker finalise the take's file.
    stopAudioCaptureThread();
    reRecording = false;
    restoreRecordAudio();
}

// Deletes the silence files of undone insertions unless an edit list still names them. Both the
// timeline's list and the saved one are asked, because if the editing is abandoned the saved list
// remains valid and needs its files.
void PreviewDialog::removeUndoneSilenceFiles()
{
    QSet<QString> named;
    auto collect = [&named](const RawVideoEditList &edits) {
        for (const EditInterval &interval : edits)
            if (!interval.text.isEmpty())
                named.insert(interval.text);
    };
    if (timeline)
        collect(timeline->editList());
    if (package && !package->rawVideoEditsPath().isEmpty())
        collect(RawVideoEditList(package->rawVideoEditsPath()));
    QStringList kept;
    for (const QString &file : std::as_const(undoneSilenceFiles)) {
        // Edit lists are compared by file name without the folder: a path ending in a.wav is kept
        // if an interval's text is "a.wav".
        if (named.contains(QFileInfo(file).fileName()))
            kept << file;
        else
            QFile::remove(file);
    }
    // Files still in use stay on the list and are tested again at the next call, for instance
    // after the edit list has been saved.
    undoneSilenceFiles = kept;
}

void PreviewDialog::restoreRecordAudio()
{
    // Without a forced value there is nothing saved to restore, so this may be called more than
    // once. After the first call the preference is the user's again, and a later change of theirs
    // is not overwritten.
    if (!recordAudioForced)
        return;
    Preferences().setRecordAudio(savedRecordAudio);
    recordAudioForced = false;
}
