#include "ui/main/MainWindow.h"

#include "ui/main/MainWindowInternal.h"

#include "capture/ApplicationWatcher.h"
#include "capture/AudioCaptureThread.h"
#include "capture/AudioCaptureWorker.h"
#include "capture/AudioLevelWidget.h"
#include "capture/CaptureThread.h"
#include "capture/InputCaptureThread.h"
#include "capture/KeyboardModifierName.h"
#include "capture/SelectRegionWidget.h"
#include "core/ErrorLog.h"
#include "core/Preferences.h"
#include "core/VideoDecoder.h"
#include "core/VideoFactory.h"
#include "platform/X11WindowSystem.h"
#include "upload/UpdateChecker.h"
#include "upload/UploadManager.h"
#include "upload/UploadNotificationDialog.h"
#include "upload/UploadsWindow.h"
#include "waypoints/WaypointsFinalizer.h"
#include "ui/dialogs/DontShowAgainQuestion.h"
#include "ui/signin/GuideWidget.h"
#include "ui/preview/PreviewDialog.h"
#include "ui/recording/RecordingWidget.h"
#include "ui/signin/StepsWidget.h"
#include "ui/desktop/TrayNotifier.h"
#include "upload/UploadPackage.h"
#include "waypoints/Server.h"
#include "waypoints/Waypoints.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

#include <qvwebservicesui/WebServicesUIManager.h>

using namespace MainWindowInternal;

namespace {

// Asks a thread to end, waits, and as a last resort terminates it; then
// deletes it. The thread's own quit is called (the capture threads' quit
// also ends their own loops), and an interruption is requested for work that
// is still setting up.
template <typename Thread>
void stopThread(Thread *&thread)
{
    if (!thread)
        return;
    thread->requestInterruption();
    thread->quit();
    if (!thread->wait(threadQuitWaitMs)) {
        thread->terminate();
        thread->wait(threadTerminateWaitMs);
    }
    delete thread;
    thread = nullptr;
}

template <typename Thread>
void waitForThread(Thread *&thread)
{
    if (!thread)
        return;
    if (!thread->wait(threadQuitWaitMs)) {
        thread->terminate();
        thread->wait(threadTerminateWaitMs);
    }
    delete thread;
    thread = nullptr;
}

} // namespace

// Screenshots and the capture region ------------------------------------------

void MainWindow::hideForSelection()
{
    hiddenForSelection = isVisible() && !isMinimized() && hideWindow();
}

void MainWindow::showAfterSelection()
{
    if (!hiddenForSelection)
        return;
    hiddenForSelection = false;
    showWindow();
}

void MainWindow::startSelection(bool includeCursor, bool screenshot, const QSize &aspectRatio,
                                const QSize &minimumSize)
{
    hideForSelection();
    regionSelector->setIncludeCursor(includeCursor);
    regionSelector->setFlashOnAccept(screenshot);
    regionSelector->setSnapEnabled(true);
    regionSelector->setSnapAspectRatio(aspectRatio);
    regionSelector->setMinimumSelectionSize(minimumSize);
    regionSelector->selectRegion();
}

void MainWindow::takeScreenshot(bool fromHotkey)
{
    if (recording || !regionSelector || regionSelector->isActive())
        return;
    recordingWidget->closeCaptureRegionPreview();
    startSelection(fromHotkey, true, QSize(1, 1), QSize(16, 16));
}

void MainWindow::selectCaptureRegion()
{
    if (!regionSelector || regionSelector->isActive())
        return;
    selectingRecordingRegion = true;
    startSelection(false, false, QSize(16, 10), QSize(160, 100));
}

void MainWindow::screenRegionSelected(QRect rect)
{
    if (selectingRecordingRegion) {
        selectingRecordingRegion = false;
        recordingWidget->staticRegionSelected(rect);
        showAfterSelection();
        return;
    }
    showAfterSelection();
    const QPixmap image = regionSelector ? regionSelector->grabRegion(rect) : QPixmap();
    if (image.isNull())
        return;
    // The toolkit serves the CLIPBOARD selection for as long as the recorder runs.
    QGuiApplication::clipboard()->setPixmap(image, QClipboard::Clipboard);
    writeLog(QStringLiteral("Screenshot of %1x%2 copied to the clipboard").arg(image.width()).arg(image.height()));
    // A screenshot taken while the message of the last one is open: that
    // message says it all already, and a second would stack on it.
    if (!Preferences().showScreenshotDialog() || screenshotMessageOpen)
        return;
    if (!isVisible() || isMinimized())
        showWindow();
    const QScopedValueRollback<bool> messageOpen(screenshotMessageOpen, true);
    const DontShowAgainQuestion::Answer answer = DontShowAgainQuestion::ask(
        this, QMessageBox::Information, tr("Take Screenshot"),
        tr("Your image has been copied to the\nclipboard and is ready to be pasted\ninto another "
           "application.\n\n(Hint: use Edit > Paste or\nPress %1 V)")
            .arg(QStringLiteral("%1 +").arg(keyboardModifierName(Qt::ControlModifier))),
        QMessageBox::Ok);
    if (answer.button == QMessageBox::Ok && answer.dontShowAgain)
        Preferences().setShowScreenshotDialog(false);
}

void MainWindow::screenRegionCanceled()
{
    if (selectingRecordingRegion) {
        selectingRecordingRegion = false;
        recordingWidget->staticRegionSelectionCanceled();
    }
    showAfterSelection();
}

// ---- Capture threads -----------------------------------------------------

bool MainWindow::initCaptureThreads(const QDir &folder, const QRect &region)
{
    stopCaptureThreads();
    TimeUtils::registerMetaTypes();
    ErrorCodes::registerMetaType();
    qRegisterMetaType<AudioCaptureWorker::CaptureSessionInfo>("AudioCaptureWorker::CaptureSessionInfo");
    captureThreadComplete = inputCaptureThreadComplete = audioCaptureThreadComplete = false;
    screenFilePath.clear();
    inputEventLogPath.clear();

    // Ten frames per second.
    const qint64 frameInterval = TimeUtils::ticksPerSecond() / 10;

    // Each thread wakes its pair once its worker exists. The pairs are locked
    // before the threads start, so no wake-up is missed; they are unlocked
    // before a thread that missed the bound is stopped, so that its late
    // wake-up cannot block it.
    QMutex captureReadyMutex;
    QWaitCondition captureReady;
    captureThread = new CaptureThread(&captureMutex, &captureCondition, &captureReadyMutex, &captureReady, folder,
                                      frameInterval, region, this);
    if (grabberFactory)
        captureThread->setGrabberFactory(grabberFactory);
    connect(captureThread, &CaptureThread::captureComplete, this, &MainWindow::videoCaptureComplete,
            Qt::QueuedConnection);
    connect(captureThread, &CaptureThread::updateBitRate, this, &MainWindow::updateBitRate, Qt::QueuedConnection);
    connect(captureThread, &CaptureThread::updateSessionStats, this, &MainWindow::updateVideoRecordingStats,
            Qt::QueuedConnection);
    // The start, pauses, resumes and stop reach this thread from the
    // recording slots themselves (tellCaptures), not through the
    // recording signals.
    if (recordingWidget)
        connect(recordingWidget, &RecordingWidget::recordingGeometryUpdated, captureThread,
                &CaptureThread::updateCaptureRegion, Qt::QueuedConnection);

    captureReadyMutex.lock();
    captureThread->start(QThread::InheritPriority);

    QMutex inputReadyMutex;
    QWaitCondition inputReady;
    inputCaptureThread = new InputCaptureThread(&inputReadyMutex, &inputReady);
    connect(this, &MainWindow::recordingStarted, inputCaptureThread, &InputCaptureThread::startInputCapture);
    connect(this, &MainWindow::recordingStopped, inputCaptureThread, &InputCaptureThread::stopInputCapture);
    connect(inputCaptureThread, &InputCaptureThread::captureComplete, this, &MainWindow::inputCaptureComplete,
            Qt::QueuedConnection);
    connect(inputCaptureThread, &InputCaptureThread::captureFailed, this, &MainWindow::inputCaptureFailed,
            Qt::QueuedConnection);
    inputReadyMutex.lock();
    inputCaptureThread->start(QThread::InheritPriority);
    const bool inputUp = inputReady.wait(&inputReadyMutex, startHandshakeTimeoutMs);
    inputReadyMutex.unlock();

    const bool captureUp = inputUp && captureReady.wait(&captureReadyMutex, startHandshakeTimeoutMs);
    captureReadyMutex.unlock();

    if (inputUp && captureUp)
        return true;
    writeLog(QStringLiteral("The %1 capture thread did not start within %2 ms; recording not started")
                 .arg(inputUp ? QStringLiteral("screen") : QStringLiteral("input"))
                 .arg(startHandshakeTimeoutMs));
    stopCaptureThreads();
    return false;
}

void MainWindow::initAudioCapture(const QDir &folder, bool monitorOnly)
{
    Preferences preferences;
    if (!preferences.recordAudio())
        return;
    const QAudioDevice device = preferences.audioInputDevice();
    if (device.isNull())
        return;
    const AudioFormat format = AudioCaptureWorker::defaultAudioFormat();
    audioCaptureThread = monitorOnly ? new AudioCaptureThread(device, format, this)
                                     : new AudioCaptureThread(device, format, folder, this);
    audioRecordingInProgress = !monitorOnly;
    connect(audioCaptureThread, &AudioCaptureThread::captureComplete, this, &MainWindow::audioCaptureComplete);
    connect(audioCaptureThread, &AudioCaptureThread::updateSessionStats, this,
            &MainWindow::updateAudioRecordingStats);
    if (recordingWidget && recordingWidget->audioLevelWidget())
        connect(audioCaptureThread, &AudioCaptureThread::updatePeakLevel, recordingWidget->audioLevelWidget(),
                &AudioLevelWidget::setLevel);
    // Pauses, resumes and the stop reach it from tellCaptures.
    if (!monitorOnly)
        audioCaptureThread->setRecordingOrigin(recordingEventTicks);
    audioCaptureThread->start(QThread::InheritPriority);
    // Nothing shows the level while the window is hidden (in the tray): the
    // microphone rests until the window shows again.
    if (!isVisible())
        audioCaptureThread->endMonitor();
}
void MainWindow::initAudioRecording(const QDir &folder)
{
    audioFilePath.clear();
    audioSeconds = 0.0;
    if (!Preferences().recordAudio())
        return;
    stopAudioCaptureThread();
    initAudioCapture(folder, false);
}

void MainWindow::recordAudioChanged()
{
    if (audioCaptureThread && audioCaptureThread->isRecording())
        return;
    if (audioCaptureThread) {
        audioCaptureThread->endMonitor();
        stopAudioCaptureThread();
    }
    if (Preferences().recordAudio()) {
        initAudioCapture(QDir(), true);
        if (audioCaptureThread && isVisible())
            QTimer::singleShot(0, audioCaptureThread, &AudioCaptureThread::beginMonitor);
    }
    reportRecordingSpaceAvailable();
}

void MainWindow::stopCaptureThreads()
{
    // Both are asked first, so that they end side by side.
    if (captureThread) {
        captureThread->requestInterruption();
        captureThread->quit();
    }
    if (inputCaptureThread) {
        inputCaptureThread->requestInterruption();
        inputCaptureThread->quit();
    }
    waitForThread(captureThread);
    waitForThread(inputCaptureThread);
}

void MainWindow::stopAudioCaptureThread()
{
    audioRecordingInProgress = false;
    stopThread(audioCaptureThread);
}

// ---- Completion -----------------------------------------------------------

void MainWindow::videoCaptureComplete(const QString &file, const TimeUtils::PrecisionTimeStamp &start,
                                      const TimeUtils::TimeCode &duration, ErrorCodes::ErrorCode code)
{
    captureStart = start;
    captureStopCode = code;
    screenFilePath = file;
    captureDuration = duration;
    captureThreadComplete = true;
    joinCaptureCompletion();
}

void MainWindow::audioCaptureComplete(const QString &file, double seconds)
{
    if (!file.isEmpty())
        writeLog(QStringLiteral("Captured %1 seconds of audio.").arg(seconds, 0, 'f', 1));
    audioFilePath = file;
    audioSeconds = seconds;
    audioCaptureThreadComplete = true;
    joinCaptureCompletion();
}

void MainWindow::inputCaptureComplete(const QString &file)
{
    inputEventLogPath = file;
    inputCaptureThreadComplete = true;
    joinCaptureCompletion();
}

void MainWindow::inputCaptureFailed()
{
    inputEventLogPath.clear();
    inputCaptureThreadComplete = true;
    joinCaptureCompletion();
}

void MainWindow::joinCaptureCompletion()
{
    if (!completionPending || recording)
        return;
    if (!captureThreadComplete || (inputCaptureThread && !inputCaptureThreadComplete)
        || (audioRecordingInProgress && !audioCaptureThreadComplete))
        return;
    completionPending = false;
    // The audio thread stays until the next recording, a change of the audio
    // setting or exit.
    audioRecordingInProgress = false;
    stopCaptureThreads();
    if (captureStopCode == ErrorCodes::RecordingStopped)
        handleRecordingComplete();
    else
        handleRecordingFailed(captureStopCode);
}

UploadPackage *MainWindow::makeRecordingPackage(bool withTiming)
{
    UploadPackage *package = uploadManager ? uploadManager->createPackage() : new UploadPackage(this);
    QString folder = waypoints->directoryPath();
    if (folder.isEmpty())
        folder = sessionFolderPath;
    package->setDirectoryPath(folder);
    if (withTiming) {
        package->setDatetime(startDateTime);
        package->setDuration(captureDuration);
        package->setRawStartTime(captureStart.toMicroseconds());
    }
    package->setImageFilePaths(waypoints->imageFilePaths());
    package->setRawImageFilePaths(waypoints->imageFilePaths());
    if (!inputEventLogPath.isEmpty())
        package->setRawEventLogPath(inputEventLogPath);
    if (!screenFilePath.isEmpty())
        package->setRawVideoPath(screenFilePath);
    package->setRawVideoEditsPath(QDir(folder).filePath(QStringLiteral("raw_video_edits.txt")));
    if (!audioFilePath.isEmpty())
        package->setRawAudioPath(audioFilePath);
    package->setRawWaypointsPath(waypoints->rawWaypointsPath());
    package->setRawExtraWaypointsPath(waypoints->rawExtraWaypointsPath());
    package->setWaypointsPath(waypoints->waypointsPath());
    return package;
}

bool MainWindow::rawVideoReadable() const
{
    if (screenFilePath.isEmpty() || !QFileInfo(screenFilePath).isFile())
        return false;
    std::unique_ptr<VideoDecoder> decoder(createVideoDecoder(screenFilePath));
    return decoder && decoder->isOk() && decoder->frameCount() > 0;
}

void MainWindow::restoreReadyToRecord()
{
    if (!isReadyToRecord) {
        isReadyToRecord = true;
        updateRecordingDuration();
        emit readyToRecord();
    }
    // Upload notices held back while recording go out now.
    if (uploadManager)
        uploadManager->sendPackageUserNotifications();
}

void MainWindow::handleRecordingComplete()
{
    emit recordingCompleted();
    UploadPackage *package = makeRecordingPackage(true);
    const QString folder = package->directoryPath();

    bool kept = false;
    if (!exitAfterStop) {
        if (package->duration() >= minimumRecordingMs) {
            kept = previewRecording(package);
        } else {
            showMessage(QMessageBox::Warning, applicationTitle(),
                        tr("Your recording was automatically deleted\nbecause it was too short. Recordings "
                           "must\nbe at least %1 seconds long.")
                            .arg(minimumRecordingMs / 1000));
        }
    }

    if (!kept) {
        deleteRecordingFiles(package);
        package->deleteLater();
        if (stepsWidget) {
            stepsWidget->recordingDeleted();
            stepsWidget->reset();
            stepsWidget->hide();
        }
    }
    if (exitIsPending())
        return;
    if (kept) {
        writeLog(QStringLiteral("Recording complete: %1 ms in %2").arg(package->duration()).arg(folder));
        handOverRecording(package);
    }
    showGuideAfterRecording(kept);
    restoreReadyToRecord();
}

bool MainWindow::previewRecording(UploadPackage *package)
{
    // Only the answer to the deletion question counts: a dialog closed
    // without saving keeps the recording too.
    QPointer<PreviewDialog> dialog = new PreviewDialog(package, this, true);
    dialog->exec();
    const bool deleted = dialog && dialog->deletionConfirmed();
    delete dialog;
    return !deleted;
}

void MainWindow::deleteRecordingFiles(UploadPackage *package)
{
    waypoints->recordingDeleted(package->directoryPath());
    package->removeAllFiles();
}

bool MainWindow::exitIsPending()
{
    if (exiting)
        return true;
    if (!exitAfterStop)
        return false;
    QTimer::singleShot(0, this, &MainWindow::exitApplication);
    return true;
}

void MainWindow::handOverRecording(UploadPackage *package)
{
    if (!uploadManager) {
        waypoints->recordingFinalized(package->directoryPath());
        package->deleteLater();
        return;
    }
    // A recording kept without saving in the preview has no key-event file
    // yet; it gets the one saving would have written, or assembly would fail.
    const QString keyEventsPath = PreviewDialog::keyboardEventsPath(package);
    QString error;
    if (!QFileInfo::exists(keyEventsPath) && !PreviewDialog::writeDefaultKeyEvents(*package, &error))
        writeLog(QStringLiteral("The keyboard events could not be written: %1").arg(error));
    package->setProcessedInputLogPath(keyEventsPath);
    uploadManager->addPackage(package);
    if (stepsWidget) {
        stepsWidget->setPackage(package);
        stepsWidget->show();
    }
    package->setReadyToProcess();
    // Signed in, the upload manager first asks the service for the
    // recording's upload address, which processing needs; processing starts
    // once the answer (or its failure) is in. Only a request that is under
    // way is waited for, so that nothing can hold processing back for good.
    if (webServicesUIManager && webServicesUIManager->IsLoggedIn() && package->requestPending()) {
        showWaitCursor();
        pauseProcessing();
        waitingForProcessingStart = true;
        waitingPackage = package;
    }
    // Otherwise processing starts when the window is ready to record again.
}

void MainWindow::handleRecordingFailed(ErrorCodes::ErrorCode code)
{
    QString message = code == ErrorCodes::AssistiveDevicesDisabled
                          ? tr("Your recording failed because access for assistive devices was disabled.")
                          : tr("Your recording failed due to an unexpected error.\nError number: %1").arg(code);
    UploadPackage *package = makeRecordingPackage(false);
    const QString folder = package->directoryPath();
    // A late write error must not cost the user what was recorded: a raw
    // video that reads back (it is signed even after a failed write) keeps
    // the folder. A user who chose to delete the recording on exit keeps
    // nothing.
    const bool keepFiles = !exitAfterStop && rawVideoReadable();
    if (keepFiles)
        message += tr("\n\nThe recorded files were kept in:\n%1").arg(QDir::toNativeSeparators(folder));
    showMessage(QMessageBox::Warning, applicationTitle(), message);
    if (keepFiles)
        waypoints->recordingFinalized(folder);
    else
        deleteRecordingFiles(package);
    package->deleteLater();
    if (exitIsPending())
        return;
    showGuideAfterRecording(false);
    reportRecordingSpaceAvailable();
    restoreReadyToRecord();
}

void MainWindow::beginAnotherRecording()
{
    hideWaitCursor();
    if (recordingWidget)
        recordingWidget->resetRecordingDuration();
    showRecordingLayout();
    if (stepsWidget) {
        stepsWidget->reset();
        stepsWidget->hide();
    }
}
