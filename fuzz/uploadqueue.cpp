// The recorder's settings file as the recorder takes up its upload queue at
// start, after the guard its start runs over the file: the upload manager
// loads every package's record, checks it against its files and repairs
// what it can; then the start's queued work runs in the event loop (the
// queued package's upload, the user's notifications, the work the replies
// to its requests bring) and the processing the main window resumes: the
// package to process next and the step it is at, its package assembled.
// No request reaches anything (each goes to a closed port), and an archive
// is assembled in the target's own folder, never in one a record names.
#include "FuzzSupport.h"
#include "FuzzWeb.h"

#include "core/SettingsFileGuard.h"
#include "postprocess/PostProcessWorker.h"
#include "upload/UploadManager.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>

namespace {

// Runs the event loop until the work queued so far has run and no request
// of the manager is in flight, the work those bring included (a few turns;
// each wait is bounded).
void settle(const UploadManager &manager)
{
    const auto pending = [&manager] {
        for (const UploadPackage *package : manager.packageList())
            if (package->requestPending())
                return true;
        return false;
    };
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        FuzzWeb::processUntil([&] { return !pending(); }, 1000);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What the main window does when it resumes processing, for the package the
// manager offers it (a post-process run it would continue is left at the
// saved state read back: the run reads the files the record names, and
// writes to them).
void resumeProcessing(const UploadManager &manager, UploadPackage *package)
{
    if (manager.isUploadingPaused()) {
        if (package->state() == UploadPackage::readyToProcess)
            package->setState(UploadPackage::processing);
        return;
    }
    switch (package->state()) {
    case UploadPackage::readyToProcess:
        package->setState(UploadPackage::processing);
        [[fallthrough]];
    case UploadPackage::processing:
        (void)PostProcessWorker::readState(package->restoreState());
        break;
    case UploadPackage::processingComplete:
        package->setReadyToAssemble();
        [[fallthrough]];
    case UploadPackage::readyToAssemble:
    case UploadPackage::assembling:
        if (package->assemblePackage(FuzzSupport::privatePath(QStringLiteral("package.zip"))))
            package->setReadyToUpload();
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    FuzzWeb::keepOffline();
    SettingsFileGuard::screenFile(
        FuzzSupport::writeApplicationSettings(FuzzSupport::withRecordings(FuzzSupport::bytes(data, size))));

    auto manager = std::make_unique<UploadManager>();
    (void)manager->isUploadPending();
    // The start's own steps, queued as the main window queues them.
    QTimer::singleShot(0, manager.get(), &UploadManager::uploadQueuedPackage);
    QTimer::singleShot(0, manager.get(), &UploadManager::sendPackageUserNotifications);
    settle(*manager);
    // Each package the manager offers, while it offers another.
    QList<UploadPackage *> resumed;
    while (UploadPackage *package = manager->nextPackageToProcess()) {
        if (resumed.contains(package) || resumed.size() == 4)
            break;
        resumed.append(package);
        resumeProcessing(*manager, package);
        manager->uploadQueuedPackage();
        settle(*manager);
    }
    (void)manager->findValidPackage(UploadPackage::readyToUpload);
    manager.reset();
    return 0;
}
