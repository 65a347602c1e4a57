/*
 * Carries a recording from raw capture to an assembled, uploadable package and tells the user how
 * its upload went. One package at a time is worked on: resumeProcessing picks it and holds it in
 * processingPackage, a PostProcessThread does the work, and its queued signals bring the result
 * back here, where the package is let go before the next is looked for. Recording, low disk space
 * and paused uploading hold this cycle back, and resumeAfterSuspend keeps a resume that arrives
 * while a worker is still busy. The remaining code wires the upload manager to the windows and
 * builds the links by which a finished recording is shared.
 */
#include "ui/main/MainWindow.h"

#include "ui/main/MainWindowInternal.h"

#include "capture/ApplicationWatcher.h"
#include "capture/AudioCaptureWorker.h"
#include "capture/AudioLevelWidget.h"
#include "capture/CaptureThread.h"
#include "capture/InputCaptureThread.h"
#include "capture/SelectRegionWidget.h"
#include "core/ErrorLog.h"
#include "core/Preferences.h"
#include "core/VideoDecoder.h"
#include "platform/X11WindowSystem.h"
#include "postprocess/PostProcessThread.h"
#include "upload/UploadManager.h"
#include "upload/UploadNotificationDialog.h"
#include "upload/UploadsWindow.h"
#include "upload/WebUrls.h"
#include "waypoints/WaypointsFinalizer.h"
#include "ui/signin/GuideWidget.h"
#include "ui/signin/LoginStateEmitter.h"
#include "ui/signin/SessionButton.h"
#include "ui/desktop/Hotkeys.h"
#include "ui/preview/PreviewDialog.h"
#include "ui/recording/RecordingWidget.h"
#include "ui/signin/StepsWidget.h"
#include "ui/desktop/TaskbarButton.h"
#include "upload/UploadPackage.h"
#include "upload/WebSignInService.h"
#include "waypoints/Server.h"
#include "waypoints/Waypoints.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrlQuery>
#include <QFileInfo>
#include <QLayout>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>

using namespace MainWindowInternal;

// ---- Processing and upload hand-off ---------------------------------------

void MainWindow::createUploadManager()
{
    // Has to run before createStepsWidget, which connects to uploadManager and reads its state
    // without a null check. loginStateEmitter must exist already.
    uploadManager = new UploadManager(this);
    // Removal is announced in two steps: the first lets the window drop its own pointers to the
    // package, the second follows up with the waypoints and the freed disk space.
    connect(uploadManager, &UploadManager::packageAboutToBeRemoved, this, &MainWindow::packageAboutToBeRemoved);
    connect(uploadManager, &UploadManager::packageRemoved, this, &MainWindow::packageRemoved);
    connect(uploadManager, qOverload<UploadPackage *>(&UploadManager::packageRepaired), this,
            &MainWindow::packageRepaired);
    connect(uploadManager, &UploadManager::packageUploadCompleted, this, &MainWindow::packageUploadCompleted);
    connect(uploadManager, &UploadManager::packageUploadFailed, this, &MainWindow::packageUploadFailed);
    connect(uploadManager, &UploadManager::beginProcessing, this, &MainWindow::beginProcessing);
    connect(loginStateEmitter, &LoginStateEmitter::loginStateChanged, uploadManager,
            &UploadManager::signInStateChanged);
    connect(this, &MainWindow::proxySettingsChanged, uploadManager, &UploadManager::proxySettingsChanged);
    // Docks and task managers show the work under way on the window's button.
    connect(uploadManager, &UploadManager::packageChanged, this, &MainWindow::showPackageProgress);
    connect(uploadManager, &UploadManager::uploadingPaused, this, &MainWindow::pauseProcessing);
    connect(uploadManager, &UploadManager::uploadingResumed, this, &MainWindow::resumeProcessing);

    // Without a parent this is a top-level window of its own, so Qt's parent ownership does not
    // delete it with the main window. The paused state is passed in because the manager's signals
    // report only later changes.
    uploadsWindow = new UploadsWindow(nullptr, uploadManager->isUploadingPaused());
    uploadsWindow->setWindowIcon(windowIcon());
    uploadsWindow->attach(uploadManager);
    connect(uploadsWindow, &UploadsWindow::removePackage, this, &MainWindow::removePackage);
    connect(uploadsWindow, &UploadsWindow::emailPackageLink, this, &MainWindow::emailPackageLink);
    connect(uploadsWindow, &UploadsWindow::shareWithUsers, this, &MainWindow::shareWithUsers);
    connect(uploadsWindow, &UploadsWindow::signIn, this, &MainWindow::signIn);
    connect(this, &MainWindow::recordingStarted, uploadsWindow, &UploadsWindow::recordingStarted);
    connect(this, &MainWindow::recordingStopped, uploadsWindow, &UploadsWindow::recordingStopped);

    // A recording holds processing back; its end (the window is ready to
    // record again) lets it go on, once the recording's own work is done.
    connect(this, &MainWindow::recordingStarted, this, &MainWindow::pauseProcessing);
    // Queued, so the resume runs from the event loop after the code that emitted readyToRecord has
    // returned, not in the middle of it.
    connect(this, &MainWindow::readyToRecord, this, &MainWindow::resumeProcessing, Qt::QueuedConnection);

    // Packages already waiting when the program starts get no signal of their own, so processing,
    // uploading and notices are each set going once, after a delay that leaves the start-up
    // undisturbed.
    QTimer::singleShot(startUpDelayMs, this, &MainWindow::resumeProcessing);
    QTimer::singleShot(startUpDelayMs, uploadManager, &UploadManager::uploadQueuedPackage);
    QTimer::singleShot(startUpDelayMs, uploadManager, &UploadManager::sendPackageUserNotifications);
}

void MainWindow::createStepsWidget()
{
    // Created without a parent and hidden at once, so that it does not show as a window of its
    // own. Adding it to the central layout gives it its parent, and it stays hidden until it is
    // shown explicitly.
    stepsWidget = new StepsWidget;
    stepsWidget->hide();
    if (QLayout *column = centralWidget() ? centralWidget()->layout() : nullptr)
        column->addWidget(stepsWidget);
    connect(this, &MainWindow::readyToRecord, stepsWidget, &StepsWidget::readyToRecord);
    connect(this, &MainWindow::recordingStarted, stepsWidget, &StepsWidget::recordingStarted);
    connect(this, &MainWindow::recordingPaused, stepsWidget, &StepsWidget::recordingPaused);
    connect(this, &MainWindow::recordingResumed, stepsWidget, &StepsWidget::recordingResumed);
    connect(this, &MainWindow::recordingStopped, stepsWidget, &StepsWidget::recordingStopped);
    connect(this, &MainWindow::recordingCompleted, stepsWidget, &StepsWidget::recordingCompleted);
    connect(this, &MainWindow::preferencesChanged, stepsWidget, &StepsWidget::preferencesChanged);
    connect(stepsWidget, &StepsWidget::emailPackageLink, this, &MainWindow::emailPackageLink);
    connect(stepsWidget, &StepsWidget::shareWithUsers, this, &MainWindow::shareWithUsers);
    connect(stepsWidget, &StepsWidget::showPackageDetails, this, &MainWindow::openUploads);
    connect(stepsWidget, &StepsWidget::showNetworkSettings, this, &MainWindow::openNetworkPreferences);
    connect(stepsWidget, &StepsWidget::signIn, this, [this] { signIn(); });
    connect(stepsWidget, &StepsWidget::openMyTessalines, webSignInService,
            &WebSignInService::openMyTessalinesAfterUpload);
    // The guide's status line follows the package the strip shows.
    if (guideWidget)
        connect(stepsWidget, &StepsWidget::updateStatusText, guideWidget, &GuideWidget::updateStatusText);
    connect(uploadManager, &UploadManager::packageChanged, stepsWidget, &StepsWidget::packageChanged);
    connect(uploadManager, &UploadManager::packageRemoved, stepsWidget, &StepsWidget::packageRemoved);
    connect(uploadManager, &UploadManager::uploadingPaused, stepsWidget, &StepsWidget::uploadingPaused);
    connect(uploadManager, &UploadManager::uploadingResumed, stepsWidget, &StepsWidget::uploadingResumed);
    // The connections above carry changes only; these three calls give the strip the state that
    // already holds, such as uploading having been paused before the strip existed.
    stepsWidget->hotkeysChanged();
    stepsWidget->setUploadingPaused(uploadManager->isUploadingPaused());
    stepsWidget->setSignedIn(uploadManager->isSignedIn());
}

// The strip must be visible as well as hold the package, since a hidden strip tells the user
// nothing. The match is by address, so a null package would match an empty strip; callers pass a
// real one.
bool MainWindow::stepsWidgetShows(const UploadPackage *package) const
{
    return stepsWidget && stepsWidget->isVisible() && stepsWidget->package() == package;
}

// Starts the next piece of work if nothing stands in its way. It may be called at any time and
// repeatedly: by timers, by the end of a recording, by freed space and by each finished run. A
// call that comes at the wrong moment returns without starting a second worker.
void MainWindow::resumeProcessing()
{
    if (recording || exiting || waitingForProcessingStart || !uploadManager)
        return;
    // For example, a recording starts and a suspend is sent, then the recording ends before the
    // worker has answered. The resume lands here, and videoPostProcessSuspended later finds the
    // flag set and starts the package again.
    if (processingPackage) {
        // A run that is suspending still holds its package until it reports;
        // the resume waits for that report instead of being lost.
        resumeAfterSuspend = true;
        return;
    }
    UploadPackage *package = uploadManager->nextPackageToProcess();
    if (!package)
        return;
    if (uploadManager->isUploadingPaused()) {
        // Shown as being processed; it continues when uploading resumes.
        if (package->state() == UploadPackage::readyToProcess)
            package->setState(UploadPackage::processing);
        return;
    }
    // The state tells how far the package got, so work interrupted at any of these stages is taken
    // up there and not from the beginning.
    switch (package->state()) {
    case UploadPackage::readyToProcess:
        package->setState(UploadPackage::processing);
        processingPackage = package;
        videoPostProcessInit();
        break;
    // A run that was suspended, or held while uploading was paused. videoPostProcessInit decides
    // whether there is enough saved to continue it or whether it starts over.
    case UploadPackage::processing:
        processingPackage = package;
        videoPostProcessInit();
        break;
    // The video is done but the package was not assembled yet, so no worker thread is needed: it
    // falls through to the assembly, which runs right here.
    case UploadPackage::processingComplete:
        package->setReadyToAssemble();
        [[fallthrough]];
    case UploadPackage::readyToAssemble:
    case UploadPackage::assembling:
        if (package->assemblePackage(QString()))
            package->setReadyToUpload();
        // processingPackage is not set on this path, so no worker report will bring the next call.
        // The timer does, whether or not the assembly succeeded, and the delay keeps repeated
        // attempts from following each other without a break.
        QTimer::singleShot(startUpDelayMs, this, &MainWindow::resumeProcessing);
        break;
    default:
        break;
    }
}

void MainWindow::showWaitCursor()
{
    // Qt keeps override cursors on a stack, and each one set needs its own restore. The flag
    // allows one entry at most, so a second show cannot leave the wait cursor behind after a
    // single hide.
    if (waitCursorShown)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursorShown = true;
}

void MainWindow::hideWaitCursor()
{
    // Makes hiding harmless when nothing was shown, as beginProcessing hides on every call. An
    // unmatched restore could take away an override cursor set elsewhere.
    if (!waitCursorShown)
        return;
    QApplication::restoreOverrideCursor();
    waitCursorShown = false;
}

// Only asks: the worker goes on until it handles the queued request and answers through
// videoPostProcessSuspended. Until then processingPackage stays set and no other run can start.
void MainWindow::pauseProcessing()
{
    if (postProcessThread) {
        // Only a resume asked for after this request outlasts the suspension.
        resumeAfterSuspend = false;
        emit suspendVideoPostProcess();
    }
}

void MainWindow::beginProcessing()
{
    // The wait cursor set while the recording's identity was requested.
    hideWaitCursor();
    // Cleared before the resume, which returns at once while this flag is set.
    waitingForProcessingStart = false;
    waitingPackage = nullptr;
    resumeProcessing();
    // Checked after the start, so that a run just begun is suspended again if the disk is too
    // full.
    reportRecordingSpaceAvailable();
}

// Expects processingPackage to be set by resumeProcessing. It replaces the previous worker and
// creates one that either continues a suspended run or begins with the raw recording.
void MainWindow::videoPostProcessInit()
{
    if (!processingPackage)
        return;
    cancelProcessing = false;
    // The worker of a completed or failed run is kept until here, so there may still be one to end
    // before its pointer is overwritten.
    stopPostProcessThread();
    // Still set at the next start, the guard tells that the program ended
    // while this recording was being processed.
    processingPackage->setCrashGuard(true);

    UploadPackage *package = processingPackage;
    // An empty path tells the worker that the recording goes without sound.
    const QString audio = package->includeAudio() ? package->rawAudioPath() : QString();
    const QString continued = package->postProcessVideoPath();
    // Continuing needs both halves of what a suspended run left: the partly written video on disk
    // and the state saved by videoPostProcessSuspended. If either is missing the run starts afresh
    // from the raw files.
    if (!continued.isEmpty() && QFileInfo(continued).isFile() && !package->restoreState().isEmpty()) {
        writeLog(QStringLiteral("Continuing post-processing of %1 from %2%").arg(package->directoryPath())
                     .arg(package->postProcessProgress()));
        postProcessThread = new PostProcessThread(package->rawVideoPath(), audio, continued,
                                                  package->postProcessAudioPath(), package->rawEventLogPath(),
                                                  package->restoreState());
    } else {
        writeLog(QStringLiteral("Post-processing %1").arg(package->directoryPath()));
        postProcessThread = new PostProcessThread(
            package->rawVideoPath(), audio, package->rawEventLogPath(),
            TimeUtils::PrecisionTimeStamp::fromMicroseconds(package->rawStartTime()));
    }
    initPostProcessThread();
}

// Start-up is a handshake: the thread starts, reports processingReady with its output paths, and
// begins the work only when videoPostProcessStart answers. All connections must therefore be in
// place before start is called.
void MainWindow::initPostProcessThread()
{
    // Queued signals store copies of their arguments until delivery, so the types they carry have
    // to be known to the meta-object system first.
    ErrorCodes::registerMetaType();
    WindowSystemResources::registerMetaTypes();
    TimeUtils::registerMetaTypes();
    PostProcessThread *thread = postProcessThread;
    connect(this, &MainWindow::startVideoPostProcess, thread, &PostProcessThread::startProcessing,
            Qt::QueuedConnection);
    connect(this, &MainWindow::suspendVideoPostProcess, thread, &PostProcessThread::suspendProcessing,
            Qt::QueuedConnection);
    connect(this, &MainWindow::cancelVideoPostProcess, thread, &PostProcessThread::cancelProcessing,
            Qt::QueuedConnection);
    // Queued delivery also means the handlers run from the main event loop and not inside the
    // worker's emit, which lets videoPostProcessSuspended delete the thread object.
    connect(thread, &PostProcessThread::processingReady, this, &MainWindow::videoPostProcessStart,
            Qt::QueuedConnection);
    connect(thread, &PostProcessThread::processingProgress, this, &MainWindow::videoPostProcessProgress,
            Qt::QueuedConnection);
    connect(thread, &PostProcessThread::processingComplete, this, &MainWindow::videoPostProcessComplete,
            Qt::QueuedConnection);
    connect(thread, &PostProcessThread::processingSuspended, this, &MainWindow::videoPostProcessSuspended,
            Qt::QueuedConnection);
    connect(thread, &PostProcessThread::processingErrorOccurred, this, &MainWindow::videoPostProcessError,
            Qt::QueuedConnection);
    // Low priority leaves the processor to the interface and to the user's other programs.
    thread->start(QThread::LowPriority);
}

// Ends the worker and blocks the calling thread while doing so: up to 10 seconds for an orderly
// end, then up to 3 more after terminate.
void MainWindow::stopPostProcessThread()
{
    if (!postProcessThread)
        return;
    PostProcessThread *thread = postProcessThread;
    postProcessThread = nullptr;
    // Cut in both directions before waiting, so that the worker going down triggers no further
    // handlers here and later suspend or cancel signals are not sent to it.
    thread->disconnect(this);
    disconnect(this, nullptr, thread, nullptr);
    thread->quit();
    // Destroying a QThread that is still running aborts the program, hence the waits before the
    // delete. terminate stops the thread wherever it happens to be, without its cleanup, and is
    // kept as the last resort.
    if (!thread->wait(threadQuitWaitMs)) {
        thread->terminate();
        thread->wait(threadTerminateWaitMs);
    }
    delete thread;
}

void MainWindow::videoPostProcessStart(QString videoPath, QString audioPath)
{
    if (!processingPackage)
        return;
    // Stored before the work begins, because a later continuation looks up the partly written
    // files through these paths.
    processingPackage->setPostProcessVideoPath(videoPath);
    processingPackage->setPostProcessAudioPath(audioPath);
    emit startVideoPostProcess();
}

void MainWindow::videoPostProcessProgress(int percent)
{
    // Progress is queued and can arrive after the package was let go. A package marked as short of
    // space keeps that state and ignores the figure.
    if (processingPackage && processingPackage->state() != UploadPackage::processingNeedsMoreSpace)
        processingPackage->setProcessingProgress(percent);
}

// Stores what the worker needs to continue, in the same fields that videoPostProcessInit reads. An
// exit that waited for the suspension takes precedence over a resume.
void MainWindow::videoPostProcessSuspended(QMap<QString, QVariant> state, int progress)
{
    // Read and cleared in one step, so the wish counts for this suspension and is not carried over
    // to the next one.
    const bool resume = std::exchange(resumeAfterSuspend, false);
    if (processingPackage) {
        UploadPackage *package = processingPackage;
        package->setRestoreState(state);
        package->setPostProcessProgress(progress);
        package->setCrashGuard(false);
        // Must be empty before resumeProcessing is called below; otherwise that call would only
        // set resumeAfterSuspend again and nothing would start.
        processingPackage = nullptr;
        writeLog(QStringLiteral("Post-processing of %1 suspended at %2%").arg(package->directoryPath()).arg(progress));
    }
    stopPostProcessThread();
    if (exitAfterSuspend)
        QTimer::singleShot(0, this, &MainWindow::exitApplication);
    else if (resume)
        resumeProcessing();
}

void MainWindow::videoPostProcessComplete(QString videoPath, QSize videoSize, TimeUtils::TimeCode duration,
                                          QString audioPath, QString editLogPath)
{
    // The worker reports a run without a result by an empty video path. cancelProcessing then
    // separates a removal the user asked for from a real failure.
    const bool success = !videoPath.isEmpty();
    if (!success && cancelProcessing) {
        // The user removed the recording while it was being processed.
        UploadPackage *removed = processingPackage;
        processingPackage = nullptr;
        cancelProcessing = false;
        if (removed && uploadManager) {
            removed->setCrashGuard(false);
            uploadManager->removePackage(removed);
        }
    }

    UploadPackage *package = processingPackage;
    processingPackage = nullptr;
    if (package) {
        waypoints->recordingFinalized(package->directoryPath());
        package->setCrashGuard(false);
        if (!success) {
            writeLog(QStringLiteral("Post-processing of %1 failed").arg(package->directoryPath()));
            package->setState(UploadPackage::processingFailed);
        } else {
            finishProcessedPackage(package, videoPath, videoSize, duration, audioPath, editLogPath);
        }
    }

    if (exitAfterSuspend)
        QTimer::singleShot(0, this, &MainWindow::exitApplication);
    else
        resumeProcessing();
}

// Records the results in the package, finalises the waypoints, assembles and releases it for
// upload, in that order. A failing step returns early, so later steps never work on incomplete
// input.
void MainWindow::finishProcessedPackage(UploadPackage *package, const QString &videoPath, const QSize &videoSize,
                                        const TimeUtils::TimeCode &duration, const QString &audioPath,
                                        const QString &editLogPath)
{
    package->setVideoPath(videoPath, videoSize);
    package->setAudioPath(audioPath);
    package->setEditLogPath(editLogPath);
    // The worker's duration is taken over only if it exceeds a TimeCode made from its frame rate
    // alone; otherwise the package keeps the one it had.
    if (duration > TimeUtils::TimeCode(duration.fps)) {
        writeLog(QStringLiteral("duration was: %1 ms, is now: %2 ms")
                     .arg(package->duration())
                     .arg(duration.toDisplayString(true)));
        package->setDuration(duration);
    }
    if (!QFileInfo::exists(package->rawExtraWaypointsPath()))
        package->setRawExtraWaypointsPath(QString());

    WaypointsFinalizer finalizer;
    finalizer.setRawWaypointsPath(package->rawWaypointsPath());
    finalizer.setRawExtraWaypointsPath(package->rawExtraWaypointsPath());
    // The raw images are preferred. The package's image list serves when there are none, and
    // afterwards it is narrowed to the images the finalizer really used.
    finalizer.setImageFilePaths(package->rawImageFilePaths().isEmpty() ? package->imageFilePaths()
                                                                       : package->rawImageFilePaths());
    finalizer.setWaypointsPath(package->waypointsPath());
    if (finalizer.finalize()) {
        package->setImageFilePaths(finalizer.usedImageFilePaths());
        package->setState(UploadPackage::processingComplete);
    } else {
        writeLog(QStringLiteral("The waypoints of %1 could not be finalised").arg(package->directoryPath()));
        package->setState(UploadPackage::processingFailed);
        return;
    }

    package->setReadyToAssemble();
    // Returning here keeps an unassembled package from being marked ready to upload and leaves its
    // files in place, so that the assembly can be tried again.
    if (!package->assemblePackage(QString())) {
        writeLog(QStringLiteral("The package of %1 could not be assembled").arg(package->directoryPath()));
        return;
    }
    package->setReadyToUpload();
    // Files are removed only now that the assembly has succeeded, and removeFiles is not even
    // called when the user keeps local copies.
    if (!Preferences().keepLocalCopies() && !package->removeFiles())
        writeLog(QStringLiteral("Some files of %1 could not be removed").arg(package->directoryPath()));
}

void MainWindow::videoPostProcessError(ErrorCodes::ErrorCode code)
{
    if (processingPackage) {
        UploadPackage *package = processingPackage;
        // Let go before the call at the end, so that one failed recording does not block those
        // behind it. The thread itself is ended by the next videoPostProcessInit.
        processingPackage = nullptr;
        writeLog(QStringLiteral("Post-processing of %1 failed with error %2").arg(package->directoryPath()).arg(code));
        package->setCrashGuard(false);
        package->setState(UploadPackage::processingFailed);
    }
    resumeProcessing();
}

void MainWindow::removePackage(UploadPackage *package)
{
    if (!package || !uploadManager)
        return;
    // A package the worker does not hold can go at once. For the one being processed,
    // cancelProcessing makes videoPostProcessComplete treat the empty result as this removal and
    // not as a failure.
    if (package != processingPackage) {
        uploadManager->removePackage(package);
        return;
    }
    // Removed once the worker has stopped and reported.
    cancelProcessing = true;
    emit cancelVideoPostProcess();
}

// Last chance to drop every use of the package by the window: the steps strip, the wait for its
// upload address and the taskbar progress.
void MainWindow::packageAboutToBeRemoved(UploadPackage *package)
{
    if (package && stepsWidgetShows(package)) {
        stepsWidget->reset();
        stepsWidget->hide();
        if (guideWidget)
            guideWidget->showRecordingDeleted();
    }
    // Its upload address will not come any more.
    if (package && package == waitingPackage)
        beginProcessing();
    if (package && package == progressPackage) {
        progressPackage = nullptr;
        if (taskbarButton)
            taskbarButton->clearProgress();
    }
}

// The button has room for one figure, so it shows whichever active package changed last, and
// progressPackage remembers which one that is.
void MainWindow::showPackageProgress(UploadPackage *package)
{
    if (!package || !taskbarButton)
        return;
    const int state = package->state();
    if (state == UploadPackage::processing || state == UploadPackage::uploading) {
        progressPackage = package;
        taskbarButton->setProgress(state == UploadPackage::processing ? package->processingProgress()
                                                                       : package->uploadProgress());
    } else if (package == progressPackage) {
        progressPackage = nullptr;
        taskbarButton->clearProgress();
    }
}

void MainWindow::packageRemoved(UploadPackage *package)
{
    if (package && waypoints)
        waypoints->recordingDeleted(package->directoryPath());
    // The deleted files may have freed enough space to record or to let held-back processing go
    // on, and this check sees to both.
    reportRecordingSpaceAvailable();
}

void MainWindow::packageRepaired(UploadPackage *package)
{
    if (package && package->state() == UploadPackage::readyToProcess && !recording)
        resumeProcessing();
}

// A notice goes through up to two stages kept in the package: background, answered by a tray
// message, then foreground, answered by the dialog once the window is in front. Early returns
// leave the stage unchanged, so the notice is still due when notifications are sent again.
void MainWindow::packageUploadCompleted(UploadPackage *package)
{
    if (!package || recording || exiting || (regionSelector && regionSelector->isActive()))
        return;
    if (notificationDialog && notificationDialog->isVisible())
        return;
    const bool inFront =
        QApplication::applicationState() == Qt::ApplicationActive && !isHidden() && !isMinimized();
    Preferences preferences;
    if (package->userNotification() == UploadPackage::background) {
        if (!(preferences.showUploadNotificationDialog() && inFront)) {
            // One tray message at a time: while the timer runs, further packages stay in the
            // background stage and get their turn when it fires.
            if (notificationTimer && notificationTimer->isActive())
                return;
            const QString text =
                package->tessalineUrl().isEmpty()
                    ? tr("Your \"%1\" recording has been successfully uploaded.").arg(package->title())
                    : tr("Your \"%1\" recording has been successfully uploaded and is ready to be shared.")
                          .arg(package->title());
            showTrayMessage(tr("Vidorra uploaded"), text, QSystemTrayIcon::Information, notificationDelayMs);
            package->setUserNotification(UploadPackage::foreground);
            // Created on first need and then reused, so the timeout is connected once and does not
            // ask for the notices several times over.
            if (!notificationTimer) {
                notificationTimer = new QTimer(this);
                notificationTimer->setSingleShot(true);
                connect(notificationTimer, &QTimer::timeout, uploadManager,
                        &UploadManager::sendPackageUserNotifications);
            }
            notificationTimer->start(notificationDelayMs);
            return;
        }
    }
    if (!inFront)
        return;
    package->setUserNotification(UploadPackage::none);
    // The notice counts as given at this point: the strip already shows this package, or the user
    // turned the dialog off.
    if (stepsWidgetShows(package) || !preferences.showUploadNotificationDialog())
        return;
    if (!notificationDialog) {
        notificationDialog = new UploadNotificationDialog(this);
        connect(notificationDialog, &UploadNotificationDialog::openMyTessalines, webSignInService,
                &WebSignInService::openMyTessalinesAfterUpload);
        connect(notificationDialog, &UploadNotificationDialog::emailPackageLink, this, &MainWindow::emailPackageLink);
        connect(notificationDialog, &UploadNotificationDialog::shareWithUsers, this, &MainWindow::shareWithUsers);
        // Closing the dialog asks for the next notice, since packages that finished while it was
        // visible were turned away above.
        connect(notificationDialog, &QDialog::finished, uploadManager, &UploadManager::sendPackageUserNotifications);
        connect(uploadManager, &UploadManager::packageRemoved, notificationDialog,
                &UploadNotificationDialog::packageRemoved);
    }
    notificationDialog->setPackage(package);
    notificationDialog->showNormal();
    notificationDialog->raise();
    notificationDialog->activateWindow();
}

void MainWindow::packageUploadFailed(UploadPackage *package)
{
    Q_UNUSED(package);
}

// Builds a mail link with subject and body but no recipient, which the user fills in. The
// description is the one part that may be shortened; title, address and footer are kept whole.
QUrl MainWindow::packageMailLink(const UploadPackage &package, const QString &homeAddress)
{
    // Limits are counted in percent-encoded characters, because a line break takes three
    // characters in the link and a non-Latin letter six or more.
    const auto encodedLength = [](const QString &text) { return qsizetype(QUrl::toPercentEncoding(text).size()); };
    const QUrl pageAddress = package.tessalineShortUrl().isEmpty() ? package.tessalineUrl()
                                                                    : package.tessalineShortUrl();
    const QString shownLink = pageAddress.toString();
    const QString footer = QStringLiteral("\n\n-------------------------------------------------\n")
                           + tr("Capture and Share Your Expertise\nQuorvane Vidorra lets you capture your workflows "
                                "to easily create powerful and\nengaging learning materials. For more information "
                                "visit:\n")
                           + homeAddress;
    const QString subject = tr("Check out this Vidorra: ") + package.title() + QLatin1Char('\n');
    QString body = tr("Hi,\n\nYou might be interested in this Vidorra:") + QLatin1Char('\n') + package.title()
                   + QLatin1Char('\n');

    QString description = package.description();
    if (!description.isEmpty()) {
        const QString linkSoFar = QStringLiteral("mailto:?subject=") + subject + QStringLiteral("&body=") + body;
        // What is left for the description after the fixed parts. It can be negative with a very
        // long title, and then the description is dropped.
        const qsizetype budget =
            maximumMailLinkLength - encodedLength(linkSoFar) - encodedLength(shownLink) - encodedLength(footer);
        // Each round cuts what is over the budget plus room for "..."; when
        // nothing would be left the description is left out.
        while (!description.isEmpty() && encodedLength(description) > budget) {
            // With a budget of 100 and 120 plain letters, 23 are cut and 97 kept, and the dots
            // bring it to exactly 100. Each character removed frees at least one encoded
            // character, so the cut is never too small.
            const qsizetype cut = encodedLength(description) - budget + 3;
            qsizetype keep = description.size() - cut;
            // A character outside the basic plane takes two QChars. Cutting between them would
            // leave half a character, so the first half goes too.
            if (keep > 0 && description.at(keep - 1).isHighSurrogate())
                --keep;
            if (keep <= 0) {
                description.clear();
                break;
            }
            description = description.left(keep) + QStringLiteral("...");
        }
        if (!description.isEmpty())
            body += description + QLatin1Char('\n');
    }
    body += shownLink + footer;

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), WebUrls::queryValue(subject));
    query.addQueryItem(QStringLiteral("body"), WebUrls::queryValue(body));
    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    link.setQuery(query);
    return link;
}

void MainWindow::emailPackageLink(UploadPackage *package)
{
    // Without a page address there is nothing to link to, so the request is ignored.
    if (!package || package->tessalineUrl().isEmpty())
        return;
    QDesktopServices::openUrl(packageMailLink(*package, WebUrls::instance()->url(WebUrls::Home).toString()));
}

void MainWindow::shareWithUsers(UploadPackage *package)
{
    if (!package || package->shareTessalineUrl().isEmpty())
        return;
    webSignInService->openUrl(package->shareTessalineUrl());
}

// A null package is allowed and opens the window with its selection untouched. showNormal also
// brings it back when it was minimised.
void MainWindow::openUploads(UploadPackage *package)
{
    if (!uploadsWindow)
        return;
    if (package)
        uploadsWindow->selectPackage(package);
    uploadsWindow->showNormal();
    uploadsWindow->activateWindow();
    uploadsWindow->raise();
}
