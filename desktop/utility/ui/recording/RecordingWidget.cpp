/*
 * Builds and runs the recording control strip: it turns clicks into signals, shows the recording
 * state and keeps the chosen target consistent across the combo box, the target manager and the
 * border window. Calls such as recordingStarted and recordingPaused go through enterState, which
 * stores the state and lets updateControls derive the buttons, aspect-ratio icon and hints from
 * it. Targets arrive from the combo box, the ApplicationWatcher or the border, are written to the
 * CaptureTargetManager, and come back as its signals to the other parts. The constructor must
 * create the manager and border before the widgets, and the widgets before the connections.
 */
#include "ui/recording/RecordingWidget.h"

#include "capture/ApplicationInfo.h"
#include "capture/ApplicationWatcher.h"
#include "capture/AudioLevelWidget.h"
#include "capture/BorderWindow.h"
#include "core/DiskSpace.h"
#include "core/Preferences.h"
#include "ui/recording/ApplicationComboBox.h"
#include "ui/recording/ApplicationComboBoxProxyStyle.h"
#include "ui/desktop/Hotkeys.h"
#include "ui/main/MainWindow.h"
#include "waypoints/Client.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <utility>

using namespace WindowSystemResources;

// The strip's art is a bundle of the static resource library, whose
// registration object the linker drops unless something refers to it.
static void initRecordingWidgetResources()
{
    // Q_INIT_RESOURCE declares an external function and so cannot be used inside a namespace. That
    // is why this helper stands at file scope, ahead of the unnamed namespace.
    Q_INIT_RESOURCE(recordingwidget);
}

namespace {

const QString iconPath = QStringLiteral(":/Tessaline/icons/");
const QString fontFamily = QStringLiteral("font-family: 'FrutigerNextPro', Arial, sans-serif;");

QIcon icon(const char *name)
{
    return QIcon(iconPath + QLatin1String(name));
}

QPixmap pixmap(const char *name, int size)
{
    return icon(name).pixmap(size, size);
}

// The style texts of the strip. One gradient for every dark control; hover
// turns it blue.
const QString controlGradient = QStringLiteral(
    "background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4b4f52, stop:1 #3a3e41);");
const QString hoverRules = QStringLiteral(
    "QToolButton:hover { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1382cf, stop:1 #08619e); }"
    "QToolButton:hover:!pressed { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #08619e, stop:1 #033f68); }");

// The first arg fills the lowest marker, %1, with the width; the two-string arg then fills %2 and
// %3 with the gradient and the font. hoverRules is appended after that and takes no part in the
// substitution.
QString controlButtonStyle(int width)
{
    return QStringLiteral("QToolButton { width: %1px; height: 50px; %2 border: 0px; border-right: 2px ridge #33383b;"
                          " color: #ffffff; %3 }"
                          "QToolButton:disabled { color: rgba(255,255,255,80); }")
               .arg(width)
               .arg(controlGradient, fontFamily)
        + hoverRules;
}

const QString timeStyle = QStringLiteral(
    "QLabel { height: 48px; padding: 2px 10px 0 10px; %1 border: 0px; border-right: 2px ridge #33383b;"
    " color: #9aa4ad; font-size: 26px; %2 qproperty-alignment: AlignCenter; }");
const QString statusBarStyle = QStringLiteral(
    "QWidget { width: 300px; height: 20px; background-color: #34383b; border: 0px; border-top: 2px ridge #252b2e; }");
// Padded at the sides only: the bar is 20 pixels high, and padding above and
// below would cut the text.
QString statusStyle(const char *colour)
{
    return QStringLiteral("QLabel { background-color: #34383b; border: 0px; border-top: 2px ridge #252b2e; padding: 0 5px;"
                          " font-size: 10px; %1 color: %2; qproperty-alignment: 'AlignLeft | AlignVCenter'; }")
        .arg(fontFamily, QLatin1String(colour));
}
const QString moreButtonStyle = QStringLiteral(
    "QToolButton { %1 border: 0px; border-left: 2px ridge #33383b; border-top: 2px ridge #252b2e;"
    " padding: 4px 6px 2px 10px; color: #ffffff; font-size: 10px; %2 text-align: right; }");
const QString spaceRowStyle = QStringLiteral("QWidget { border: 0px; background-color: #3a3e41; }");
const QString alertIconStyle = QStringLiteral("QLabel { width: 24px; height: 30px; padding-left: 8px; }");
const QString spaceStyle = QStringLiteral(
    "QLabel { width: 148px; height: 30px; border: 0px; border-right: 2px ridge #33383b; color: #afb6bd;"
    " font-size: 11px; %1 qproperty-alignment: 'AlignLeft | AlignVCenter'; }");
const QString selectPanelStyle = QStringLiteral("QWidget#SelectPanel { border: 0px; border-top: 2px ridge #252b2e; }");
const QString comboStyleText = QStringLiteral(
    "QComboBox { height: 16px; background-color: white; color: black; border: 1px solid #252b2e; padding: 1px 4px; %1 }"
    "QComboBox QAbstractItemView { background-color: white; color: black; }"
    "QComboBox::drop-down { width: 16px; border-left: 1px solid darkgrey; }"
    "QComboBox::down-arrow { image: url(:/Tessaline/icons/glyph-arrow-down16.png); width: 16px; height: 16px; }");
QString hintStyle(const char *colour)
{
    return QStringLiteral("QLabel { width: 180px; height: 14px; padding: 0 10px 0 38px; margin: -2px 0 0 0;"
                          " font-size: 10px; line-height: 16px; %1 color: %2; }")
        .arg(fontFamily, QLatin1String(colour));
}
const QString aspectButtonStyle = QStringLiteral(
    "QPushButton { width: 25px; height: 38px; padding-left: 10px; border: 0px; background: transparent; }");
const QString iconLabelStyle = QStringLiteral("QLabel { width: 34px; height: 38px; padding-left: 8px; }");
const QString levelMeterStyle = QStringLiteral("AudioLevelWidget { width: 205px; height: 28px; padding-top: 22px; }");
const QString audioCheckStyle = QStringLiteral("QCheckBox { width: 15px; height: 28px; padding-right: 12px; }");
const QString keyboardCaptionStyle = QStringLiteral(
    "QLabel { width: 200px; height: 33px; padding: 2px 10px 0 8px; color: #fff; font-size: 11px; font-weight: bold; %1 }");
const QString keyboardIconStyle = QStringLiteral("QLabel { width: 24px; height: 34px; padding: 1px 0 0 8px; }");
const QString keyboardCheckStyle = QStringLiteral("QCheckBox { width: 15px; height: 34px; padding: 1px 12px 0 0; }");

const char *windowMismatchTip =
    "The dimensions of the target window do not match\nthe optimal recording aspect ratio (16x10).\n\n"
    "This will cause black bars to appear in your recording.\nClicking this icon will snap to the correct aspect ratio.";
const char *windowAdjustTip =
    "Adjusts the dimensions of the target window to match\nthe optimal recording aspect ratio (16x10).";
const char *regionMismatchTip =
    "The dimensions of the selected region do not match\nthe optimal recording aspect ratio (16x10).\n\n"
    "This will cause black bars to appear in your recording.\nClicking this icon will snap to the correct aspect ratio.";
const char *regionAdjustTip =
    "Adjusts the dimensions of the selected region to match\nthe optimal recording aspect ratio (16x10).";

// The pixmap is drawn at 20 pixels whatever the label's size, so the fixed size only sets the
// space around it.
QLabel *iconLabel(const char *name, const QSize &size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(pixmap(name, 20));
    label->setFixedSize(size);
    return label;
}

QToolButton *controlButton(const QIcon &icon, const QString &tip, const QString &style, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setAutoRaise(true);
    button->setIconSize(QSize(32, 32));
    button->setFixedSize(50, 50);
    button->setToolTip(tip);
    button->setStyleSheet(style);
    return button;
}

} // namespace

// Turns seconds into a rounded-down text: -1 gives "Unknown", 0 "None", 59 "0 mins of space", 3599
// "59 mins of space", 5400 "> 1 hour of space" and 7200 "> 2 hours of space". The ">" stands for
// the minutes that the whole-hour division drops.
QString formatRecordingSpace(int seconds)
{
    if (seconds < 0)
        return RecordingWidget::tr("Unknown");
    if (seconds == 0)
        return RecordingWidget::tr("None");
    const int hours = seconds / 3600;
    if (hours == 1)
        return RecordingWidget::tr("> %1 hour of space").arg(1);
    if (hours >= 2)
        return RecordingWidget::tr("> %1 hours of space").arg(hours);
    return RecordingWidget::tr("%1 mins of space").arg((seconds / 60) % 60);
}

QString RecordingWidget::sharedStyle()
{
    return QStringLiteral("QWidget {        border: 0px;        margin: 0;        padding: 0;"
                          "        background-color: #3a3e41;    }");
}

// The order matters. buildWidgetTree hands targetManager to the combo box, connectTargetManager
// needs the combo box and the border, and preferencesChanged writes to the check boxes and the
// microphone button.
RecordingWidget::RecordingWidget(MainWindow *mainWindow, QWidget *parent) : QWidget(parent), mainWindow(mainWindow)
{
    registerMetaTypes();
    initRecordingWidgetResources();
    ApplicationWatcher::instance()->setPreviewWidget(mainWindow);
    setApplicationWatcher(ApplicationWatcher::instance());

    // These two icons are shown while the aspect button is disabled. Giving the picture as the
    // Disabled pixmap makes Qt draw it as it is, instead of deriving a greyed one from the normal
    // picture.
    aspectIcon.addFile(iconPath + QStringLiteral("aspect_ratio60x60.png"), QSize(), QIcon::Disabled, QIcon::Off);
    aspectMatchIcon.addFile(iconPath + QStringLiteral("aspect_ratio_checkmark60x60.png"), QSize(), QIcon::Disabled,
                            QIcon::Off);
    aspectMismatchIcon = icon("aspect_ratio_xmark60x60.png");
    pauseIcon = icon("pause48x48.png");
    recordIcon = icon("record48x48.png");
    stopIcon = icon("stop48x48.png");
    micGreyIcon = icon("mic-grey.png");
    moreIcon = icon("arrow-down-white.png");
    lessIcon = icon("arrow-up-white.png");
    alertIcon = icon("alert.png");
    recordScreenIcon = icon("record_screen.png");
    keyboardIcon = icon("keyboard.png");
    setStyleSheet(sharedStyle());

    targetManager = new CaptureTargetManager(this);
    borderWindow = BorderWindow::instance();
    borderWindow->setRecorderWindow(mainWindow);
    buildWidgetTree();
    connectTargetManager();
    // The region of the last recording of one is offered again after a
    // restart, while it still lies on the screens.
    const QRect lastRegion = Preferences().lastUsedCaptureRegion();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // virtualGeometry spans the screens of the primary screen's virtual desktop, so a region on a
    // second monitor passes, while one that sticks out on any side does not. The region is merely
    // listed: the capture mode stays as it is until the user picks it.
    if (ApplicationComboBox::isValidRegion(lastRegion) && screen && screen->virtualGeometry().contains(lastRegion))
        targetCombo->setSelectedRegion(lastRegion);

    // preferencesChanged enables the audio box by the presence of an input alone; updateControls
    // then narrows that by the recording state, so it has to come second.
    preferencesChanged();
    updateControls();
}

// The members, comboStyle among them, are destroyed before the QWidget base deletes its children.
// Left to the base, the combo box would outlive its style, so it is deleted by hand here.
RecordingWidget::~RecordingWidget()
{
    if (watcher)
        watcher->cleanup();
    // The box paints with the proxy style: it goes first.
    delete targetCombo;
    targetCombo = nullptr;
}

// Dropping the old watcher's connections first keeps a second call from delivering each signal
// twice. A null watcher is allowed, and the methods that use the watcher test for it.
void RecordingWidget::setApplicationWatcher(ApplicationWatcher *applicationWatcher)
{
    if (watcher)
        watcher->disconnect(this);
    watcher = applicationWatcher;
    if (!watcher)
        return;
    connect(watcher, &ApplicationWatcher::fgApplicationChanged, this, &RecordingWidget::handleFgApplicationChanged);
    connect(watcher, &ApplicationWatcher::fgWindowGeometryChanged, this,
            &RecordingWidget::handleFgWindowGeometryChanged);
    connect(watcher, &ApplicationWatcher::fgWindowChanged, this, &RecordingWidget::handleFgWindowChanged);
    connect(watcher, &ApplicationWatcher::monitoredWindowClosed, this, &RecordingWidget::monitoredWindowClosed);
    connect(watcher, &ApplicationWatcher::monitoredWindowGeometryChanged, this,
            &RecordingWidget::monitoredWindowGeometryChanged);
    connect(watcher, &ApplicationWatcher::monitoredWindowTitleChanged, this,
            &RecordingWidget::monitoredWindowTitleChanged);
    connect(watcher, &ApplicationWatcher::recordingGeometryChanged, this, &RecordingWidget::staticRegionSelected);
    connect(watcher, &ApplicationWatcher::appWatcherError, this, &RecordingWidget::handleAppWatcherError);
}

// Creates the strip from top to bottom: the buttons, the status line, then the hidden "More" panel
// with space, target, audio and keyboard rows. Widgets get a parent at creation and are freed with
// it. The check boxes are connected at the very end, once everything their slots touch exists.
void RecordingWidget::buildWidgetTree()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top row; the main window appends its menu button to it by name.
    auto *top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("RecordingWidgetHBoxLayout"));
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    const QString buttonStyle = controlButtonStyle(50);
    recordButton = controlButton(recordIcon, tr("Record"), buttonStyle, this);
    resumeButton = controlButton(recordIcon, tr("Resume"), buttonStyle, this);
    pauseButton = controlButton(pauseIcon, tr("Pause"), buttonStyle, this);
    stopButton = controlButton(stopIcon, tr("Stop"), buttonStyle, this);
    // Record, resume and pause share one place in the row. updateControls shows one of them and
    // hides the other two as the state changes.
    resumeButton->hide();
    pauseButton->hide();
    connect(recordButton, &QToolButton::clicked, this, &RecordingWidget::record);
    connect(resumeButton, &QToolButton::clicked, this, &RecordingWidget::resume);
    connect(pauseButton, &QToolButton::clicked, this, &RecordingWidget::pause);
    connect(stopButton, &QToolButton::clicked, this, &RecordingWidget::stop);
    timeLabel = new QLabel(tr("00:00:00"), this);
    timeLabel->setFixedSize(135, 50);
    timeLabel->setStyleSheet(timeStyle.arg(controlGradient, fontFamily));
    micButton = new QToolButton(this);
    micButton->setCheckable(true);
    micButton->setAutoRaise(true);
    micButton->setFixedSize(40, 50);
    micButton->setIconSize(QSize(24, 24));
    micButton->setToolTip(tr("Record Microphone Audio On/Off"));
    micButton->setStyleSheet(controlButtonStyle(38));
    QIcon micIcon;
    // The two pictures are bound to the On and Off states of one icon, so the checkable button
    // swaps them by itself when toggled. They are scaled to the 24-pixel icon size up front.
    for (const auto &[file, state] : {std::pair{"mic-on.png", QIcon::On}, std::pair{"mic-off.png", QIcon::Off}}) {
        const QPixmap source(iconPath + QLatin1String(file));
        micIcon.addPixmap(source.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), QIcon::Normal, state);
    }
    micButton->setIcon(micIcon);
    // toggled also fires when the program changes the check mark, which is why preferencesChanged
    // blocks the button's signals while it reflects the stored setting.
    connect(micButton, &QToolButton::toggled, this, &RecordingWidget::setMicrophoneState);
    for (QWidget *widget : {static_cast<QWidget *>(recordButton), static_cast<QWidget *>(resumeButton),
                            static_cast<QWidget *>(pauseButton), static_cast<QWidget *>(stopButton),
                            static_cast<QWidget *>(timeLabel), static_cast<QWidget *>(micButton)})
        top->addWidget(widget);
    outer->addLayout(top);

    // The status line with "More".
    auto *statusBar = new QWidget(this);
    statusBar->setStyleSheet(statusBarStyle);
    statusBar->setContentsMargins(0, 0, 0, 0);
    // Style sheets do not size widgets: the bar's size is set here.
    statusBar->setFixedSize(300, 20);
    auto *statusRow = new QHBoxLayout(statusBar);
    statusRow->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(0);
    statusLabel = new QLabel(statusBar);
    statusLabel->setStyleSheet(statusStyle("#c8ccce"));
    // The bar's width is the strip's: a long status text does not widen it.
    statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    moreButton = new QToolButton(statusBar);
    moreButton->setIcon(moreIcon);
    moreButton->setIconSize(QSize(10, 10));
    moreButton->setText(tr("More"));
    moreButton->setToolTip(tr("Toggle display of more or less options"));
    moreButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    moreButton->setLayoutDirection(Qt::RightToLeft);
    moreButton->setAutoRaise(true);
    moreButton->setFixedSize(67, 20);
    moreButton->setStyleSheet(moreButtonStyle.arg(controlGradient, fontFamily) + hoverRules);
    connect(moreButton, &QToolButton::clicked, this, &RecordingWidget::moreButtonClicked);
    statusRow->addWidget(statusLabel, 1);
    statusRow->addWidget(moreButton, 2);
    outer->addWidget(statusBar);

    // The "More" panel.
    morePanel = new QWidget(this);
    morePanel->setObjectName(QStringLiteral("morePanel"));
    morePanel->hide();
    morePanel->setContentsMargins(0, 0, 0, 0);
    morePanel->setStyleSheet(sharedStyle());
    auto *panelColumn = new QVBoxLayout(morePanel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);

    auto *spaceRow = new QWidget(morePanel);
    spaceRow->setStyleSheet(spaceRowStyle);
    auto *spaceLayout = new QHBoxLayout(spaceRow);
    spaceLayout->setObjectName(QStringLiteral("RecordingTimeAndSessionQHBoxLayout"));
    spaceLayout->setContentsMargins(0, 0, 0, 0);
    spaceLayout->setSpacing(0);
    spaceLayout->setAlignment(Qt::AlignLeft);
    auto *alertLabel = iconLabel("alert.png", QSize(30, 24), spaceRow);
    alertLabel->setStyleSheet(alertIconStyle);
    spaceLabel = new QLabel(spaceRow);
    spaceLabel->setStyleSheet(spaceStyle.arg(fontFamily));
    // 148 x 30, or narrower when the session button leaves less of the row.
    spaceLabel->setFixedHeight(30);
    spaceLabel->setMaximumWidth(148);
    spaceLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The row has no room for the information icon beside the session
    // button: the space text itself explains itself when the mouse enters it.
    infoIconLabel = new QLabel(spaceRow);
    infoIconLabel->setPixmap(pixmap("info16x16.png", 14));
    infoIconLabel->setFixedSize(20, 24);
    // The hidden label still serves as the holder of the explanation: preferencesChanged writes
    // its tip, and eventFilter shows that tip over the space text.
    infoIconLabel->hide();
    spaceLabel->installEventFilter(this);
    statusLabel->installEventFilter(this);
    spaceLayout->addWidget(alertLabel);
    spaceLayout->addWidget(spaceLabel, 1);
    panelColumn->addWidget(spaceRow);

    auto *selectPanel = new QWidget(morePanel);
    selectPanel->setObjectName(QStringLiteral("SelectPanel"));
    selectPanel->setMinimumWidth(300);
    selectPanel->setContentsMargins(0, 5, 0, 0);
    selectPanel->setStyleSheet(selectPanelStyle);
    auto *selectColumn = new QVBoxLayout(selectPanel);
    selectColumn->setContentsMargins(0, 0, 0, 0);
    selectColumn->setSpacing(15);

    // 1. The target with its aspect-ratio button and the add-in hint.
    auto *targetColumn = new QVBoxLayout;
    targetColumn->setContentsMargins(8, 0, 0, 0);
    auto *targetRow = new QHBoxLayout;
    targetRow->setContentsMargins(0, 0, 0, 0);
    targetRow->setSpacing(0);
    auto *targetIcon = iconLabel("record_screen.png", QSize(40, 24), selectPanel);
    targetIcon->setStyleSheet(iconLabelStyle);
    targetCombo = new ApplicationComboBox(selectPanel);
    // QWidget::setStyle does not take ownership, so comboStyle keeps the style alive for as long
    // as the box uses it.
    comboStyle = std::make_unique<ApplicationComboBoxProxyStyle>();
    targetCombo->setStyle(comboStyle.get());
    // The setter only stores the pointer. The window entries appear at the next rebuild, for
    // instance when the strip is shown.
    targetCombo->setCaptureTargetManager(targetManager);
    targetCombo->setFixedWidth(210);
    targetCombo->setStyleSheet(comboStyleText.arg(fontFamily));
    aspectButton = new QPushButton(selectPanel);
    aspectButton->setIcon(aspectIcon);
    aspectButton->setStyleSheet(aspectButtonStyle);
    aspectButton->setEnabled(false);
    aspectButton->setToolTip(QString::fromLatin1(windowAdjustTip));
    connect(aspectButton, &QPushButton::clicked, this, &RecordingWidget::adjustAspectRatio);
    targetRow->addWidget(targetIcon);
    targetRow->addWidget(targetCombo);
    targetRow->addWidget(aspectButton);
    targetColumn->addLayout(targetRow);
    supportHintLabel = new QLabel(selectPanel);
    supportHintLabel->setStyleSheet(hintStyle("#c8ccce"));
    targetColumn->addWidget(supportHintLabel);
    selectColumn->addLayout(targetColumn);

    // 2. The microphone level and the record-audio box.
    auto *audioRow = new QHBoxLayout;
    audioRow->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    audioRow->setSpacing(0);
    auto *micLabel = iconLabel("mic-grey.png", QSize(40, 24), selectPanel);
    micLabel->setStyleSheet(iconLabelStyle);
    levelMeter = new AudioLevelWidget(selectPanel);
    levelMeter->setContentsMargins(8, 0, 0, 0);
    levelMeter->setFixedSize(205, 28);
    levelMeter->setStyleSheet(levelMeterStyle);
    recordAudioCheck = new QCheckBox(selectPanel);
    recordAudioCheck->setObjectName(QStringLiteral("recordAudioCheck"));
    recordAudioCheck->setLayoutDirection(Qt::RightToLeft);
    recordAudioCheck->setFixedSize(30, 28);
    recordAudioCheck->setStyleSheet(audioCheckStyle);
    audioRow->addWidget(micLabel);
    audioRow->addWidget(levelMeter, 1);
    audioRow->addStretch();
    audioRow->addWidget(recordAudioCheck, 2);
    selectColumn->addLayout(audioRow);

    // 3. Keyboard capture.
    auto *keyboardRow = new QHBoxLayout;
    keyboardRow->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    keyboardRow->setSpacing(0);
    auto *keyboardLabel = iconLabel("keyboard.png", QSize(30, 24), selectPanel);
    keyboardLabel->setStyleSheet(keyboardIconStyle);
    auto *caption = new QLabel(tr("Capture Keyboard Events"), selectPanel);
    caption->setStyleSheet(keyboardCaptionStyle.arg(fontFamily));
    keyboardCheck = new QCheckBox(selectPanel);
    keyboardCheck->setObjectName(QStringLiteral("keyboardCheck"));
    keyboardCheck->setLayoutDirection(Qt::RightToLeft);
    keyboardCheck->setStyleSheet(keyboardCheckStyle);
    keyboardRow->addWidget(keyboardLabel);
    keyboardRow->addStretch();
    keyboardRow->addWidget(caption, 32);
    keyboardRow->addWidget(keyboardCheck, 2);
    selectColumn->addLayout(keyboardRow);

    panelColumn->addWidget(selectPanel);
    outer->addWidget(morePanel);

    connect(recordAudioCheck, &QCheckBox::stateChanged, this, &RecordingWidget::updateRecordAudio);
    connect(keyboardCheck, &QCheckBox::stateChanged, this, &RecordingWidget::updateCaptureKeyboard);
}

// Wires the manager between the widgets. A region dragged on the border goes to setStaticRegion,
// and the manager's signals carry changes to this widget, the border and the combo box. For one
// signal, slots run in the order of connection, so handleCaptureTargetChanged comes before the
// border and the combo box learn of the new window.
void RecordingWidget::connectTargetManager()
{
    connect(borderWindow, &BorderWindow::userClosedCaptureRegionPreview, this,
            &RecordingWidget::closeCaptureRegionPreview);
    connect(borderWindow, &BorderWindow::requestAdjustAspectRatio, this, &RecordingWidget::adjustAspectRatio);
    connect(targetManager, &CaptureTargetManager::captureRegionChanged, this,
            &RecordingWidget::handleRecordingGeometryUpdated);
    connect(targetManager, &CaptureTargetManager::captureTargetChanged, this,
            &RecordingWidget::handleCaptureTargetChanged);
    connect(targetManager, &CaptureTargetManager::captureTargetUpdated, this,
            &RecordingWidget::handleRecordingGeometryUpdated);
    connect(targetManager, &CaptureTargetManager::captureRegionChanged, borderWindow,
            &BorderWindow::setTargetStaticRegion);
    connect(targetManager, &CaptureTargetManager::captureTargetUpdated, borderWindow,
            &BorderWindow::updateBorderGeometry);
    connect(targetManager, &CaptureTargetManager::captureTargetChanged, borderWindow, &BorderWindow::setTargetWindow);
    connect(borderWindow, &BorderWindow::userChangedCaptureRegion, targetManager,
            &CaptureTargetManager::setStaticRegion);
    // activated is sent for a choice by the user and not for setCurrentIndex. Syncing the box to
    // the manager therefore does not come back as a new selection.
    connect(targetCombo, &ApplicationComboBox::activated, this, &RecordingWidget::applicationSelected);
    connect(targetCombo, &ApplicationComboBox::highlighted, this, &RecordingWidget::applicationHighlighted);
    connect(targetCombo, &ApplicationComboBox::popupOpened, this, &RecordingWidget::applicationPopupOpened);
    connect(targetCombo, &ApplicationComboBox::popupClosed, this, &RecordingWidget::applicationPopupClosed);
    connect(targetManager, &CaptureTargetManager::captureTargetChanged, targetCombo,
            &ApplicationComboBox::setIndexToTargetWithWID);
    connect(targetManager, &CaptureTargetManager::captureRegionChanged, targetCombo,
            &ApplicationComboBox::setIndexToRegion);
}

// Plain queries and requests -------------------------------------------------

bool RecordingWidget::targetNeedsAspectRatioFix() const
{
    // True for a selected window that is off the recording ratio and can be resized. The combo box
    // is asked as well, because the manager may still hold a window while a region entry is
    // current.
    const WindowHandle window = targetManager->selectedTarget().window;
    return window && !ApplicationWatcher::windowHasCorrectAspectRatio(window)
        && ApplicationWatcher::isWindowResizable(window) && targetCombo->currentType() != ApplicationComboBox::Region;
}

QRect RecordingWidget::recordingGeometry() const
{
    return targetManager->recordingGeometry();
}

bool RecordingWidget::hasValidTarget() const
{
    return targetManager->hasValidTarget();
}

bool RecordingWidget::isWindowTarget() const
{
    return mode() == CaptureTargetManager::TargetWindow;
}

bool RecordingWidget::isRegionTarget() const
{
    return mode() == CaptureTargetManager::StaticRegion;
}

bool RecordingWidget::isBorderDisabled() const
{
    return borderWindow->borderMode() == BorderWindow::Disabled;
}

// The manager's selected window counts as the target in window mode only; in the other modes the
// answer is 0.
WindowHandle RecordingWidget::targetWindow() const
{
    return isWindowTarget() ? targetManager->selectedTarget().window : 0;
}

// Works in window mode only and returns 0 otherwise. The window is read back from the manager, so
// the caller gets what is really selected after the request.
WindowHandle RecordingWidget::selectTargetByPID(PID pid)
{
    if (!isWindowTarget())
        return 0;
    targetManager->setSelectedTargetByPID(pid);
    return targetManager->selectedTarget().window;
}

// The key texts are cached here because refreshBorderText runs on each change of the recording
// time. After a hotkey change this has to be called again for the border to name the new keys.
void RecordingWidget::updateHotkeyTexts()
{
    Hotkeys *hotkeys = Hotkeys::instance();
    recordPauseHotkeyText = hotkeys->hotkey(Hotkeys::RecordOrPause).toString(QKeySequence::NativeText);
    stopHotkeyText = hotkeys->hotkey(Hotkeys::Stop).toString(QKeySequence::NativeText);
    refreshBorderText();
}

void RecordingWidget::resetRecordingDuration()
{
    timeLabel->setText(tr("00:00:00"));
}

void RecordingWidget::showErrorStatus(const QString &text)
{
    setStatus(statusStyle("#f4917f"), text);
}

// The full text is kept apart from what the label shows, so that it can be shortened anew for
// another width.
void RecordingWidget::setStatus(const QString &styleSheet, const QString &text)
{
    statusLabel->setStyleSheet(styleSheet);
    fullStatusText = text;
    fitStatusText();
}

void RecordingWidget::fitStatusText()
{
    // A long text (a folder's path) shows its start and its end; the whole
    // of it is the tip. It is fitted again whenever the label's width
    // changes: a label not yet laid out has no width of its own, and keeps
    // the whole text until it has one.
    // The room is inside the style's padding: fitted to the whole width,
    // the elided text lost its end as well.
    const int room = statusLabel->contentsRect().width();
    // With 20 pixels or fewer the whole text stays as well. eventFilter calls this again on the
    // label's Resize and Show events, and the shortening starts from fullStatusText, so a wider
    // label regains the letters lost before.
    const QString shown = statusLabel->isVisible() && room > 20
        ? statusLabel->fontMetrics().elidedText(fullStatusText, Qt::ElideMiddle, room)
        : fullStatusText;
    statusLabel->setText(shown);
    // The tip is set only when something was cut out; otherwise it would just repeat the visible
    // text.
    statusLabel->setToolTip(shown == fullStatusText ? QString() : fullStatusText);
}

// Stores why recording cannot start and what the space label shows instead of the time left. Two
// empty texts lift the block: the change runs updateControls, which puts back the computed space
// and, in Ready, the normal status.
void RecordingWidget::setRecordingBlocked(const QString &statusText, const QString &spaceText)
{
    const bool changed = statusText != blockedStatus || spaceText != blockedSpace;
    blockedStatus = statusText;
    blockedSpace = spaceText;
    if (changed)
        updateControls();
    // Said again at each report, whatever the state: a stop's own status
    // must not hide why the next recording cannot start.
    if (!blockedStatus.isEmpty())
        showErrorStatus(blockedStatus);
}

// Controls --------------------------------------------------------------------

void RecordingWidget::updateControls()
{
    // Derives the whole strip from state, the manager and the available space, so callers change
    // those values first and then call this. The blocked text takes precedence over the computed
    // time, with the full reason as its tip.
    spaceLabel->setText(blockedSpace.isEmpty() ? formatRecordingSpace(secondsAvailable) : blockedSpace);
    spaceLabel->setToolTip(blockedSpace.isEmpty() ? QString() : blockedStatus);
    const bool region = mode() == CaptureTargetManager::StaticRegion;
    const bool valid = targetManager->hasValidTarget();

    switch (state) {
    case Stopped:
    case Ready:
        pauseButton->hide();
        resumeButton->hide();
        recordButton->show();
        // Without an audio input the button is left as preferencesChanged set it, disabled.
        // Enabling it here would offer a microphone that does not exist.
        if (audioInputAvailable)
            micButton->setEnabled(true);
        break;
    // An automatic pause keeps the pause button, as if still recording. The resume button belongs
    // to a manual pause.
    case Recording:
    case PausedAutomatically:
        recordButton->hide();
        resumeButton->hide();
        pauseButton->show();
        if (audioInputAvailable)
            micButton->setEnabled(false);
        break;
    case Paused:
        // Resume is offered when there is something to record: a valid target, or region mode.
        // Otherwise the buttons stay as the previous state left them.
        if (valid || region) {
            recordButton->hide();
            pauseButton->hide();
            resumeButton->show();
            if (audioInputAvailable)
                micButton->setEnabled(false);
        }
        break;
    }
    // Recording needs a full minute of space: 60 seconds enable the button, while 59 do not.
    // Unknown space, a negative number, fails the same test.
    recordButton->setEnabled(state == Ready && valid && secondsAvailable >= 60);
    stopButton->setEnabled(inRecording());
    // During a recording the user may move on to another window, but a recorded region stays fixed
    // and locks the box.
    targetCombo->setEnabled(state == Ready || (inRecording() && !region));
    // In window mode this also rebuilds the list. It must come before updateHintLabels, which puts
    // the box's current text into the status line.
    targetCombo->syncIndexToTargetMgr();
    recordAudioCheck->setEnabled(state == Ready && audioInputAvailable);
    keyboardCheck->setEnabled(state == Ready);
    updateAspectRatioButton();
    updateHintLabels();
}

// Works out one AspectState from the mode, the region or window and the recording state, then
// touches the button only if that value differs from the last one. The button is enabled in the
// two mismatch states alone.
void RecordingWidget::updateAspectRatioButton()
{
    AspectState computed = NoTarget;
    const QRect region = targetManager->staticRegion();
    const WindowHandle window = targetManager->selectedTarget().window;
    if (mode() == CaptureTargetManager::StaticRegion && ApplicationComboBox::isValidRegion(region)) {
        // A region off the ratio can be adjusted with this button during a pause, manual or
        // automatic, unless fillsMonitor holds for it. While ready or recording it counts as not
        // adjustable.
        if (ApplicationWatcher::hasCorrectAspectRatio(region))
            computed = RegionMatch;
        else if (state == Paused || state == PausedAutomatically)
            computed = fillsMonitor(region) ? RegionNotAdjustable : RegionMismatch;
        else
            computed = RegionNotAdjustable;
    } else if (mode() == CaptureTargetManager::TargetWindow && window) {
        if (ApplicationWatcher::windowHasCorrectAspectRatio(window))
            computed = WindowMatch;
        else
            computed = ApplicationWatcher::isWindowResizable(window) ? WindowMismatch : WindowNotResizable;
    }
    // Mouse-driven geometry changes can bring many calls in a row; without this test each would
    // set the icon and the tip again.
    if (computed != aspectState) {
        aspectState = computed;
        switch (aspectState) {
        case NoTarget:
        case WindowNotResizable:
            aspectButton->setEnabled(false);
            aspectButton->setIcon(aspectIcon);
            aspectButton->setToolTip(QString::fromLatin1(windowAdjustTip));
            break;
        case WindowMismatch:
            aspectButton->setEnabled(true);
            aspectButton->setIcon(aspectMismatchIcon);
            aspectButton->setToolTip(QString::fromLatin1(windowMismatchTip));
            break;
        case WindowMatch:
            aspectButton->setEnabled(false);
            aspectButton->setIcon(aspectMatchIcon);
            aspectButton->setToolTip(
                tr("The dimensions of the target window match\nthe optimal recording aspect ratio (16x10)."));
            break;
        case RegionNotAdjustable:
            aspectButton->setEnabled(false);
            aspectButton->setIcon(aspectIcon);
            aspectButton->setToolTip(QString::fromLatin1(regionAdjustTip));
            break;
        case RegionMismatch:
            aspectButton->setEnabled(true);
            aspectButton->setIcon(aspectMismatchIcon);
            aspectButton->setToolTip(QString::fromLatin1(regionMismatchTip));
            break;
        case RegionMatch:
            aspectButton->setEnabled(false);
            aspectButton->setIcon(aspectMatchIcon);
            aspectButton->setToolTip(
                tr("The dimensions of the selected region match\nthe optimal recording aspect ratio (16x10)."));
            break;
        }
    }
    // Runs even when the button's state is unchanged, because the hint depends on the foreground
    // window, which can change on its own.
    updateAspectRatioHint();
}

void RecordingWidget::updateAspectRatioHint()
{
    // Looks at fgWindow, the last window reported by handleFgWindowChanged, and not at the
    // manager's selection. The border text is rebuilt only when the answer flips.
    const bool hint = mode() == CaptureTargetManager::TargetWindow && fgWindow
        && ApplicationWatcher::isWindowResizable(fgWindow) && !ApplicationWatcher::windowHasCorrectAspectRatio(fgWindow);
    if (hint != aspectHint) {
        aspectHint = hint;
        refreshBorderText();
    }
}

// Composes the border's texts from the state, the time and the cached hotkeys. Recording at
// 00:01:05 with F9 and F10 gives the title "Recording - 00:01:05", the hint " F9 to pause. F10 to
// stop." and the full text "Recording - 00:01:05. F9 to pause. F10 to stop.". An unset hotkey
// drops its sentence.
void RecordingWidget::refreshBorderText()
{
    QString title;
    if (inRecording()) {
        // A default QTime is invalid and would format as an empty text, so zeros stand in until
        // the first duration arrives.
        const QString time = duration.isValid() ? duration.toString(tr("hh:mm:ss")) : tr("00:00:00");
        if (state == Paused)
            title = tr("Paused - %1").arg(time);
        else if (state == PausedAutomatically)
            title = tr("Paused (automatic) - %1").arg(time);
        else
            title = tr("Recording - %1").arg(time);
    }
    QString hint;
    if (!recordPauseHotkeyText.isEmpty())
        hint = (state == Paused ? tr(" %1 to resume.") : tr(" %1 to pause.")).arg(recordPauseHotkeyText);
    if (!stopHotkeyText.isEmpty())
        hint += tr(" %1 to stop.").arg(stopHotkeyText);
    const QString full = hint.isEmpty() ? title : tr("%1.%2").arg(title, hint);
    QString warning;
    // The warning names the border's colour, so its wording has to follow the pause states: gray
    // for both kinds of pause, red otherwise.
    if (aspectHint) {
        warning = (state == Paused || state == PausedAutomatically)
            ? tr("!!! Click gray border to snap to optimal recording aspect ratio (16x10) !!!")
            : tr("!!! Click red border to snap to optimal recording aspect ratio (16x10) !!!");
    }
    lastBorderTexts = {full, title, warning};
    borderWindow->updateBorderText(full, title, warning);
}

void RecordingWidget::updateHintLabels()
{
    // Only a window target has a process to ask about, so a region or no target gives pid 0 and
    // ends as NoSupport with an empty hint.
    const PID pid = isWindowTarget() ? targetManager->selectedTarget().pid : 0;
    TargetSupport support = NoSupport;
    if (pid && targetManager->isTargetConnected(pid))
        support = Supported;
    else if (isWindowTarget())
        support = Unsupported;
    // The labels are restyled only when the support changes, since updateControls calls this
    // often.
    if (support != targetSupport) {
        targetSupport = support;
        if (support == Unsupported) {
            supportHintLabel->setStyleSheet(hintStyle("#c8ccce"));
            supportHintLabel->setText(tr("This app won't report command data"));
        } else if (support == Supported) {
            supportHintLabel->setStyleSheet(hintStyle("#A1CF7C"));
            supportHintLabel->setText(tr("This application supports Vidorra"));
        } else {
            supportHintLabel->clear();
            // The stored text must go together with the shown one; otherwise the next resize of
            // the label would bring the old status back through fitStatusText.
            fullStatusText.clear();
            statusLabel->clear();
        }
    }
    // The status line is rewritten in Ready only, with a block reason ahead of the normal text. In
    // the other states the message given to enterState stays.
    if (state == Ready && !blockedStatus.isEmpty()) {
        showErrorStatus(blockedStatus);
    } else if (state == Ready) {
        QString text;
        if (isRegionTarget())
            text = tr("%1 selected.").arg(targetCombo->currentText());
        else if (isWindowTarget() && hasValidTarget())
            text = morePanel->isVisible() ? tr("App selected.") : tr("App selected. Click 'More' to change.");
        else
            text = tr("Select a program");
        setStatus(statusStyle("#c8ccce"), text);
    }
}

void RecordingWidget::moreButtonClicked()
{
    // The status text for a window target mentions the "More" button only while the panel is
    // closed, so the hints are renewed after the switch.
    if (morePanel->isVisible()) {
        morePanel->hide();
        moreButton->setText(tr("More"));
        moreButton->setIcon(moreIcon);
    } else {
        morePanel->show();
        moreButton->setText(tr("Less"));
        moreButton->setIcon(lessIcon);
    }
    updateHintLabels();
}

// Recording state ---------------------------------------------------------------

void RecordingWidget::readyToRecord()
{
    // The empty text leaves the wording to updateHintLabels. In region mode the border is set to
    // Preview although it is then hidden: showEvent reads that mode to decide whether to bring the
    // border back.
    enterState(Ready, QString(), QString());
    if (isRegionTarget())
        borderWindow->setBorderMode(BorderWindow::Preview);
    borderWindow->hide();
}

// A given status is written before the state changes. Entering Ready replaces it through
// updateControls and updateHintLabels, so only the other states keep the text passed in. Repeating
// the current state skips updateControls but still renews the status and the border.
void RecordingWidget::enterState(State next, const QString &statusStyleSheet, const QString &statusText)
{
    if (!statusText.isEmpty())
        setStatus(statusStyleSheet, statusText);
    if (state != next) {
        state = next;
        updateControls();
    }
    // The border names the state at once, not at the next change of the time.
    refreshBorderText();
    updateAspectRatioHint();
}

// The state is set before the border mode and the watcher, so signals that come back while capture
// starts already find Recording. recordingResumed follows the same order and differs in calling
// resumeCapture.
void RecordingWidget::recordingStarted()
{
    enterState(Recording, statusStyle("#fdae47"), tr("Recording in progress..."));
    borderWindow->setBorderMode(BorderWindow::Recording);
    if (watcher)
        watcher->startCapture();
}

void RecordingWidget::recordingResumed()
{
    enterState(Recording, statusStyle("#fdae47"), tr("Recording in progress..."));
    borderWindow->setBorderMode(BorderWindow::Recording);
    if (watcher)
        watcher->resumeCapture();
}

// The kind of pause decides more than the message: after an automatic one the pause button stays
// visible, and choosing a window raises it. The watcher is told which kind it is.
void RecordingWidget::recordingPaused(bool automatic)
{
    enterState(automatic ? PausedAutomatically : Paused, statusStyle("#fdae47"),
               automatic ? tr("Recording Auto-Paused. Minimize to resume.")
                         : tr("Recording Paused. Click record to resume."));
    borderWindow->setBorderMode(BorderWindow::Paused);
    if (watcher)
        watcher->pauseCapture(automatic);
}

// Stopped is not Ready: recording stays disabled and the "Recording Stopped." text remains until
// readyToRecord is called. The border is both disabled and hidden, so showing the strip again does
// not bring it back.
void RecordingWidget::recordingStopped()
{
    enterState(Stopped, statusStyle("#c8ccce"), tr("Recording Stopped."));
    if (watcher)
        watcher->stopCapture();
    borderWindow->setBorderMode(BorderWindow::Disabled);
    borderWindow->hide();
}

// Brings what is to be recorded to the front before recording begins. For a window target the
// border also gets its present rectangle, read after the window was raised.
void RecordingWidget::recordingAboutToStart()
{
    if (!isRegionTarget()) {
        const WindowHandle window = targetManager->selectedTarget().window;
        raiseWindow(window);
        QRect rect;
        windowRect(window, rect);
        borderWindow->updateBorderGeometry(rect);
        return;
    }
    // A region: bring forward the front-most program that shows in it.
    const QRect region = recordingGeometry();
    const PID self = PID(QCoreApplication::applicationPid());
    // The list is refreshed first so that it matches the windows now on the screen. The search
    // takes the first entry that qualifies, so it depends on the manager listing windows from
    // front to back.
    targetManager->refreshTargets();
    ApplicationWindowInfo info;
    for (int i = 0; !targetManager->targetAt(i, info).isNull(); ++i) {
        // This program's own windows are passed over: one that overlaps the region would otherwise
        // be raised into the picture.
        if (info.pid == self || !info.window)
            continue;
        QRect rect;
        windowRect(info.window, rect);
        if (rect.isValid() && rect.intersects(region)) {
            raiseWindow(info.window);
            return;
        }
    }
    // Reached when no other program's window touches the region.
    switchToDesktop();
}

// Ignored outside a recording and when the time is unchanged, so repeated reports do not redraw
// the border and the label.
void RecordingWidget::setRecordingDuration(QTime time)
{
    if (!inRecording() || time == duration)
        return;
    duration = time;
    refreshBorderText();
    timeLabel->setText(time.toString(tr("hh:mm:ss")));
}

// Space reports that repeat the last value stop here. A real change can cross the 60-second limit
// or alter the space text, hence the full update.
void RecordingWidget::setRecordingTimeAvailable(int seconds)
{
    if (seconds == secondsAvailable)
        return;
    secondsAvailable = seconds;
    updateControls();
}

// Targets -------------------------------------------------------------------------

void RecordingWidget::applicationHighlighted(int index)
{
    // Previews the entry under the mouse or the keyboard without touching the manager, so leaving
    // the list needs no undoing of the target. Entries that are neither a window nor a valid
    // region, such as "Select a Region...", hide the border.
    if (!watcher)
        return;
    const int type = targetCombo->itemType(index);
    const QRect rect = targetCombo->itemRect(index);
    if (type == ApplicationComboBox::ApplicationWindow) {
        // This is 0 if the manager no longer lists the window, even though its entry is still in
        // the open list.
        const WindowHandle window = targetCombo->itemTarget(index);
        watcher->showPreviewWindow(window);
        showCaptureRegionPreview();
        borderWindow->setTargetWindow(window);
    } else if (type == ApplicationComboBox::Region && ApplicationComboBox::isValidRegion(rect)) {
        showCaptureRegionPreview();
        borderWindow->setTargetStaticRegion(rect);
    } else {
        borderWindow->setBorderMode(BorderWindow::Disabled);
        borderWindow->hide();
    }
}

// With a target chosen, the border goes into preview as the list opens. applicationHighlighted
// then moves it from entry to entry.
void RecordingWidget::applicationPopupOpened()
{
    if (mode() != CaptureTargetManager::NoCapture)
        borderWindow->setBorderMode(BorderWindow::Preview);
}

// Ends the previews made while the list was open. A chosen region keeps its border, in the mode
// that fits the recording state; for other targets the border goes away.
void RecordingWidget::applicationPopupClosed()
{
    if (isRegionTarget()) {
        showCaptureRegionPreview();
    } else {
        borderWindow->setBorderMode(BorderWindow::Disabled);
        borderWindow->hide();
    }
}

// The signal's index is ignored in favour of the box's current one. The mode is set before the
// window or the region, and updateControls at the end of each branch brings the box back in line
// with what the manager accepted.
void RecordingWidget::applicationSelected(int)
{
    const int index = targetCombo->currentIndex();
    switch (targetCombo->itemType(index)) {
    case ApplicationComboBox::ApplicationWindow: {
        targetManager->setCaptureMode(CaptureTargetManager::TargetWindow);
        targetManager->setCaptureTarget(targetCombo->itemTarget(index));
        const WindowHandle window = targetManager->selectedTarget().window;
        if (watcher) {
            watcher->showApplication(window);
            watcher->monitorApplication(window);
        }
        // During an automatic pause the chosen window is brought to the front at once; in the
        // other states the selection leaves the window order alone.
        if (window && state == PausedAutomatically)
            raiseWindow(window);
        updateControls();
        break;
    }
    case ApplicationComboBox::Region:
        targetManager->setCaptureMode(CaptureTargetManager::StaticRegion);
        targetManager->setStaticRegion(targetCombo->itemRect(index));
        showCaptureRegionPreview();
        updateControls();
        break;
    // The border is taken away before the selection starts. The manager is not changed here, so
    // updateControls sets the box back to the previous target; the outcome arrives later through
    // staticRegionSelected or staticRegionSelectionCanceled.
    case ApplicationComboBox::SelectRegion:
        borderWindow->setBorderMode(BorderWindow::Disabled);
        borderWindow->hide();
        emit selectCaptureRegion();
        updateControls();
        break;
    default:
        targetManager->setCaptureMode(CaptureTargetManager::NoCapture);
        borderWindow->setBorderMode(BorderWindow::Disabled);
        updateControls();
        break;
    }
}

// The border's mode is chosen from the recording state, so a preview asked for during a recording
// or a pause does not make the border look idle. The mode is set before the border is unhidden to
// avoid showing the old one.
void RecordingWidget::showCaptureRegionPreview()
{
    if (state == Paused || state == PausedAutomatically)
        borderWindow->setBorderMode(BorderWindow::Paused);
    else if (state == Recording)
        borderWindow->setBorderMode(BorderWindow::Recording);
    else
        borderWindow->setBorderMode(BorderWindow::Preview);
    borderWindow->unhide();
}

// Keeps the border's mode, unlike closeCaptureRegionPreview, which sets Disabled. After a plain
// hide showEvent can restore a preview; after a close it does not.
void RecordingWidget::hideCaptureRegionPreview()
{
    borderWindow->hide();
}

void RecordingWidget::closeCaptureRegionPreview()
{
    borderWindow->setBorderMode(BorderWindow::Disabled);
    borderWindow->hide();
}

// The region is stored in the combo box first, so an entry for it exists when the manager's
// captureRegionChanged signal asks the box to select it. Border drags and ratio fixes may also
// arrive here; an invalid rectangle changes nothing.
void RecordingWidget::staticRegionSelected(QRect rect)
{
    if (!ApplicationComboBox::isValidRegion(rect))
        return;
    targetCombo->setSelectedRegion(rect);
    targetManager->setCaptureMode(CaptureTargetManager::StaticRegion);
    targetManager->setStaticRegion(rect);
    showCaptureRegionPreview();
    updateControls();
}

void RecordingWidget::staticRegionSelectionCanceled()
{
    // The user had picked "Select a Region..." in the box, so the entry of the unchanged target is
    // made current again.
    targetCombo->syncIndexToTargetMgr();
    if (isRegionTarget())
        showCaptureRegionPreview();
    updateControls();
}

// Rebuilds the list and, in window mode, targets the foreground window. A chosen region survives
// this, except on the first fill of an empty box, which switches to window mode.
void RecordingWidget::refreshApplications()
{
    // Has to be read before the rebuild, because repopulateItems always adds at least the region
    // header and the selector entry.
    const bool wasEmpty = targetCombo->count() == 0;
    targetCombo->repopulateItems();
    if (wasEmpty || mode() == CaptureTargetManager::NoCapture)
        targetManager->setCaptureMode(CaptureTargetManager::TargetWindow);
    if (isWindowTarget())
        targetManager->setSelectedTargetToFgWindow();
    if (isWindowTarget() && watcher)
        watcher->monitorApplication(targetManager->selectedTarget().window);
}

void RecordingWidget::handleFgWindowChanged(WindowHandle window)
{
    // Recorded before the region test so that the aspect hint knows the current window if the mode
    // changes later. A chosen region is not replaced by switching programs.
    fgWindow = window;
    if (isRegionTarget())
        return;
    if (mode() == CaptureTargetManager::NoCapture && window)
        targetManager->setCaptureMode(CaptureTargetManager::TargetWindow);
    targetManager->setSelectedTargetByWID(window);
}

// A valid rectangle moves the window region in window mode. An invalid one means there is nothing
// to capture: the mode falls to NoCapture and the border is disabled. The signal is passed on in
// both cases.
void RecordingWidget::handleFgWindowGeometryChanged(QRect rect)
{
    if (ApplicationComboBox::isValidRegion(rect)) {
        if (isWindowTarget())
            targetManager->updateWindowRegion(rect);
    } else {
        targetManager->setCaptureMode(CaptureTargetManager::NoCapture);
        borderWindow->setBorderMode(BorderWindow::Disabled);
    }
    updateControls();
    emit fgWindowGeometryChanged(rect);
}

void RecordingWidget::handleFgApplicationChanged(const ApplicationInfo *info)
{
    emit fgApplicationChanged(info);
}

// Keeps the watcher on the window now targeted, so that its closing, moving and renaming are
// reported. A running recording is also told the new geometry, since switching windows changes the
// captured area.
void RecordingWidget::handleCaptureTargetChanged(WindowHandle window)
{
    if (watcher)
        watcher->monitorApplication(window);
    updateControls();
    if (inRecording())
        emit recordingGeometryUpdated(recordingGeometry());
}

// Serves both region changes and target updates from the manager. Outside a recording nobody needs
// the geometry, so nothing is sent.
void RecordingWidget::handleRecordingGeometryUpdated(QRect rect)
{
    if (inRecording())
        emit recordingGeometryUpdated(rect);
}

void RecordingWidget::monitoredWindowClosed(WindowHandle window)
{
    // Closing the target selects a new one through the foreground window. A late report about a
    // window that is no longer selected is ignored, which the two methods below do as well.
    if (window == targetManager->selectedTarget().window)
        refreshApplications();
}

void RecordingWidget::monitoredWindowGeometryChanged(WindowHandle window, QRect)
{
    if (window == targetManager->selectedTarget().window)
        updateAspectRatioButton();
}

void RecordingWidget::monitoredWindowTitleChanged(WindowHandle window, QString)
{
    if (window == targetManager->selectedTarget().window)
        targetCombo->updateWindowTitle(window);
}

// Marks the client's process as connected in the manager. updateControls then turns the hint green
// if that process owns the target, and the entry is painted bold after the next rebuild.
void RecordingWidget::clientConnected(Client *client)
{
    if (!client)
        return;
    targetManager->setTargetConnected(PID(client->processId), true);
    updateControls();
}

void RecordingWidget::clientDisconnected(Client *client)
{
    if (!client)
        return;
    targetManager->setTargetConnected(PID(client->processId), false);
    updateControls();
}

// Passed on for a window recording in progress alone, and only for the one code tested here. Other
// watcher errors are dropped.
void RecordingWidget::handleAppWatcherError(ErrorCodes::ErrorCode code)
{
    if (state == Recording && code == ErrorCodes::AssistiveDevicesDisabled && isWindowTarget())
        emit recordingErrorDetected(code);
}

// Answers both the button and a click on the border. A corrected region takes the same way as a
// newly drawn one, so the list, the manager and the border follow together. For a window the
// manager is updated only if a valid rectangle came back, and the button is recomputed either way.
void RecordingWidget::adjustAspectRatio()
{
    if (!watcher)
        return;
    const QRect region = targetManager->staticRegion();
    if (isRegionTarget() && ApplicationComboBox::isValidRegion(region)) {
        staticRegionSelected(ApplicationWatcher::aspectRatioFixed(region));
        return;
    }
    const WindowHandle window = targetManager->selectedTarget().window;
    if (!window)
        return;
    const QRect rect = ApplicationWatcher::fixAspectRatio(window);
    if (rect.isValid())
        targetManager->updateWindowRegion(rect);
    updateAspectRatioButton();
}

// Preferences -----------------------------------------------------------------------

void RecordingWidget::preferencesChanged()
{
    // Copies the stored settings into the controls. It looks for audio inputs again each time, so
    // calling it after a device was plugged in makes the audio controls usable.
    Preferences preferences;
    audioInputAvailable = !QMediaDevices::audioInputs().isEmpty();
    // Without an input the boxes show off while the stored preference is left as it is, so the old
    // choice returns together with the device.
    const bool recordAudio = audioInputAvailable && preferences.recordAudio();
    {
        // Reflecting the preference is no request to change it.
        const QSignalBlocker blockCheck(recordAudioCheck);
        const QSignalBlocker blockButton(micButton);
        recordAudioCheck->setChecked(recordAudio);
        micButton->setChecked(recordAudio);
    }
    recordAudioCheck->setEnabled(audioInputAvailable);
    micButton->setEnabled(audioInputAvailable);
    {
        // Without the blocker, setChecked would run updateCaptureKeyboard while the settings are
        // still being read.
        const QSignalBlocker blockKeyboard(keyboardCheck);
        keyboardCheck->setChecked(preferences.captureKeyboardEvents());
    }
    levelMeter->setEnabled(preferences.recordAudio());
    // The tip is rich text, so the volume name is escaped: a character such as & or < in it would
    // otherwise be read as markup.
    infoIconLabel->setToolTip(
        tr("The available recording time is determined by the free space on your local drive <b>%1</b><p>To have "
           "more recording time, free up space on this drive. To use a different drive, in the <b>Tools</b> menu "
           "click <b>Preferences...</b> and then click <b>Browse...</b> under <b>Local Data</b>.")
            .arg(volumeRootName(preferences.localDataPath()).toHtmlEscaped()));
    updateHotkeyTexts();
}

// The microphone button and the audio check box both end here. preferencesChanged then sets both
// controls to the stored value, which keeps them alike. The comparison stops a repeated value from
// being saved and announced again.
void RecordingWidget::setMicrophoneState(bool on)
{
    Preferences preferences;
    if (preferences.recordAudio() != on) {
        preferences.setRecordAudio(on);
        preferencesChanged();
        emit recordAudioChanged();
    }
    // Read again from fresh preferences, so the meter follows what was stored and not merely what
    // was asked for.
    levelMeter->setEnabled(Preferences().recordAudio());
}

void RecordingWidget::updateRecordAudio(int checkState)
{
    // The check state is an integer in which 0 is unchecked, so any other value counts as on.
    setMicrophoneState(checkState != 0);
}

void RecordingWidget::updateCaptureKeyboard(int checkState)
{
    Preferences preferences;
    // Written only on a real change. Unlike the audio setting, no signal is sent.
    if (preferences.captureKeyboardEvents() != (checkState != 0))
        preferences.setCaptureKeyboardEvents(checkState != 0);
}

// Events ------------------------------------------------------------------------------

bool RecordingWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == statusLabel && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitStatusText();
    // The tip appears at once on entry, without the usual delay, and goes when the mouse leaves
    // the label's rectangle. Returning true ends the handling of the Enter event; the status
    // label's events above continue to the base class.
    if (watched == spaceLabel && event->type() == QEvent::Enter) {
        QToolTip::showText(QCursor::pos(), infoIconLabel->toolTip(), spaceLabel, spaceLabel->rect());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The target may have gone stale while the strip was hidden, so it is chosen again from the
// foreground window before the button is computed. Idle polling runs only between this event and
// hideEvent.
void RecordingWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshApplications();
    updateAspectRatioButton();
    if (watcher)
        watcher->setIdlePolling(true);
    // The mode outlives a hidden border, so Preview here means that one was on display or due when
    // the strip was last hidden.
    if (borderWindow->borderMode() == BorderWindow::Preview)
        showCaptureRegionPreview();
}

void RecordingWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (watcher)
        watcher->setIdlePolling(false);
    // Only hidden, with its mode kept, so that the next showEvent can bring a region preview back.
    borderWindow->hide();
}
