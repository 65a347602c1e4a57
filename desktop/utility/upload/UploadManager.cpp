/*
 * Keeps the queue of upload packages, restores it at start and writes it back whole after changes.
 * Packages report through signals, which the slots here turn into the next step, a save and a
 * signal of the manager's own. A package's state change counts only while it is in the queue, so
 * one that is still being prepared starts nothing. Removal may take two passes, the first at the
 * service and the second here.
 */
#include "upload/UploadManager.h"

#include "core/ApplicationSettings.h"
#include "core/ErrorLog.h"

#include <QTimer>

#include <algorithm>

namespace {

const QString NextUntitledKey = QStringLiteral("Packages/nextUntitled");
const QString UploadingPausedKey = QStringLiteral("Packages/uploadingPaused");
const QString ListKey = QStringLiteral("Packages/List");
constexpr int ConnectionCheckIntervalMs = 60000;
constexpr int ChunkSaveIntervalMs = 1000;

// The order in which stored recordings are offered for processing: the one
// furthest along first.
constexpr UploadPackage::State ProcessingOrder[] = {
    UploadPackage::assembling,
    UploadPackage::readyToAssemble,
    UploadPackage::processingComplete,
    UploadPackage::processing,
    UploadPackage::readyToProcess,
};

} // namespace

// The timers come first because saveSettings stops chunkSaveTimer without testing it. Neither
// timer is started here.
UploadManager::UploadManager(QObject *parent) : QObject(parent)
{
    connectionTimer = new QTimer(this);
    connectionTimer->setInterval(ConnectionCheckIntervalMs);
    connect(connectionTimer, &QTimer::timeout, this, &UploadManager::checkForConnection);
    chunkSaveTimer = new QTimer(this);
    chunkSaveTimer->setSingleShot(true);
    chunkSaveTimer->setInterval(ChunkSaveIntervalMs);
    connect(chunkSaveTimer, &QTimer::timeout, this, &UploadManager::saveSettings);
    createUploadService();
    loadSettings();
}

// The packages are still alive here: as children they are deleted by the QObject destructor, after
// this body.
UploadManager::~UploadManager()
{
    saveSettings();
}

void UploadManager::loadSettings()
{
    ApplicationSettings settings;
    bool isNumber = false;
    nextUntitled = settings.value(NextUntitledKey, 1).toInt(&isNumber);
    if (!isNumber)
        nextUntitled = 1;
    uploadingPausedFlag = settings.value(UploadingPausedKey, false).toBool();

    for (const int index : storedPackageIndices(settings)) {
        settings.beginReadArray(ListKey);
        // Zero-based, while the stored groups count from 1: index 4 reads "Packages/List/5".
        settings.setArrayIndex(index);
        auto *package = new UploadPackage(this);
        package->restore(settings);
        package->validate(true);
        // Connected after restore and validate, so state changes made while loading reach no slot
        // and start no upload.
        connectPackage(package);
        packages.append(package);
        settings.endArray();
    }
}

// Gives the zero-based indices to read. With groups 1, 2 and 5 present the highest count accepted
// is 5: a size of 5 gives 0, 1 and 4, a size of 2 gives 0 and 1, and a size of 900000 is refused
// and gives all three. Without a stored size the list counts as empty.
QList<int> UploadManager::storedPackageIndices(QSettings &settings)
{
    // The stored count is one number that any damage can make huge; what the
    // file holds are the elements themselves. A count no larger than the
    // highest element present is read as Qt reads an array; any other is
    // refused and every element present is read, in order.
    settings.beginGroup(ListKey);
    QList<int> present;
    for (const QString &group : settings.childGroups()) {
        bool isNumber = false;
        const int number = group.toInt(&isNumber);
        // Comparing with the number written back rejects names such as "01", which setArrayIndex
        // would not find.
        if (isNumber && number >= 1 && group == QString::number(number))
            present.append(number - 1);
    }
    // Group names may come in text order, with "10" before "2"; the queue's order and the use of
    // last() need numeric order.
    std::sort(present.begin(), present.end());
    const QString sizeKey = QStringLiteral("size");
    const bool stored = settings.contains(sizeKey);
    const QString text = settings.value(sizeKey).toString();
    // Built before endGroup, after which group() no longer holds the list's path.
    const QString key = settings.group() + QLatin1Char('/') + sizeKey;
    settings.endGroup();
    if (!stored)
        return {};
    bool isNumber = false;
    const int count = text.trimmed().toInt(&isNumber);
    const int held = present.isEmpty() ? 0 : present.last() + 1;
    if (isNumber && count >= 0 && count <= held) {
        while (!present.isEmpty() && present.last() >= count)
            present.removeLast();
        return present;
    }
    writeToLog(QStringLiteral("Settings: the value of %1 in %2 was refused (a count of %3 where the list holds %4 "
                              "entries); the entries present are read")
                   .arg(key, settings.fileName(), text.left(40))
                   .arg(present.size()));
    return present;
}

// Writes the whole queue, so a pending delayed save is covered and its timer stopped.
void UploadManager::saveSettings()
{
    chunkSaveTimer->stop();
    ApplicationSettings settings;
    settings.setValue(NextUntitledKey, nextUntitled);
    settings.setValue(UploadingPausedKey, uploadingPausedFlag);
    // Without this a queue that shrank from three packages to two would leave the third's keys
    // behind, and storedPackageIndices would bring them back if the size were ever damaged.
    settings.remove(ListKey);
    settings.beginWriteArray(ListKey, int(packages.size()));
    for (int i = 0; i < packages.size(); ++i) {
        settings.setArrayIndex(i);
        packages.at(i)->save(settings);
    }
    settings.endArray();
    // Writes to disk now, so that status() tells about this save.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        reportError(QStringLiteral("The upload queue could not be saved to %1").arg(settings.fileName()), false);
}

// Call once per package; a second call would run each slot twice per signal. addPackage does not
// connect, so a package has to come through here before it is queued.
void UploadManager::connectPackage(UploadPackage *package)
{
    connect(package, &UploadPackage::progressChanged, this, &UploadManager::packageProgressChange);
    connect(package, &UploadPackage::stateChanged, this, &UploadManager::packageStateChange);
    // qOverload<> picks the slot without arguments; the overload taking a package is the signal
    // that slot emits.
    connect(package, &UploadPackage::repaired, this, qOverload<>(&UploadManager::packageRepaired));
}

// The new package is not queued yet. Until addPackage its state changes are ignored, though its
// progress is already passed on.
UploadPackage *UploadManager::createPackage()
{
    auto *package = new UploadPackage(this);
    connectPackage(package);
    return package;
}

// Refuses null and a package already queued. The untitled number is used up here and saved
// together with the package, so a title's number is not given out again after a restart.
bool UploadManager::addPackage(UploadPackage *package)
{
    if (!package || packages.contains(package))
        return false;
    if (package->title().isEmpty())
        package->setTitle(tr("Untitled %1").arg(nextUntitled++));
    packages.append(package);
    saveSettings();
    emit packageAdded(package);
    return true;
}

UploadPackage *UploadManager::findValidPackage(UploadPackage::State state)
{
    // Validation may change states and so the list's signals; walk a copy.
    const QList<UploadPackage *> list = packages;
    for (UploadPackage *package : list) {
        // The state is tested again because validate can succeed and still have moved the package
        // to another state.
        if (package->state() == state && package->validate(false) && package->state() == state)
            return package;
    }
    return nullptr;
}

// State outranks position: with a readyToProcess package first and an assembling one second, the
// second is returned. Queue order decides only within one state.
UploadPackage *UploadManager::nextPackageToProcess()
{
    for (UploadPackage::State state : ProcessingOrder) {
        if (UploadPackage *package = findValidPackage(state))
            return package;
    }
    return nullptr;
}

void UploadManager::setNeedsMoreSpace()
{
    // A copy, since a state change signalled from the loop can lead a receiver to alter the queue.
    const QList<UploadPackage *> list = packages;
    for (UploadPackage *package : list)
        package->setNeedsMoreSpace();
}

void UploadManager::clearNeedsMoreSpace()
{
    const QList<UploadPackage *> list = packages;
    for (UploadPackage *package : list)
        package->clearNeedsMoreSpace();
}

// A package that is uploading, holds a token or has a request running counts even when signed out;
// one that still needs a token counts only while signed in.
bool UploadManager::isUploadPending()
{
    if (uploadingPausedFlag || !connected)
        return false;
    UploadPackage *package = nextPackageToUpload();
    if (!package)
        return false;
    if (package->state() == UploadPackage::uploading)
        return true;
    if (!package->uploadToken().isEmpty() || package->requestPending())
        return true;
    return isSignedIn();
}

// Valid only inside a slot run by a package's signal; otherwise null, which the callers test for.
UploadPackage *UploadManager::senderPackage() const
{
    return qobject_cast<UploadPackage *>(sender());
}

// Takes the step that the new state calls for, then saves, then signals, so that receivers of
// packageChanged find the change already stored.
void UploadManager::packageStateChange(int state)
{
    UploadPackage *package = senderPackage();
    if (!package || !packages.contains(package))
        return;
    if (state == UploadPackage::readyToProcess && isSignedIn() && !package->uploadUrl().isValid())
        requestUploadUrlBeforeProcessing(package);
    // A package assembled again holds a new file: an upload begun with the
    // old one must not go on with its token and chunk count.
    if (state == UploadPackage::assemblyComplete && !package->uploadToken().isEmpty())
        package->clearUploadState();
    if (state == UploadPackage::readyToUpload) {
        // A token means an upload can start or go on at once; without one it has to be requested
        // first. A package assembled again lost its token above and so takes the request path.
        if (package->uploadToken().isEmpty())
            requestUploadTokens();
        else
            uploadQueuedPackage();
    }
    // Also while the package is being processed: its crash guard and the
    // suspended run's state must be on disk should the program end.
    saveSettings();
    emit packageChanged(package);
}

void UploadManager::packageProgressChange(int progress)
{
    Q_UNUSED(progress);
    if (UploadPackage *package = senderPackage())
        emit packageChanged(package);
}

void UploadManager::packageRepaired()
{
    if (UploadPackage *package = senderPackage())
        emit packageRepaired(package);
}

// Signing out does nothing here; the new state is read through isSignedIn, not from the argument.
void UploadManager::signInStateChanged(int state)
{
    Q_UNUSED(state);
    if (isSignedIn())
        requestUploadTokens();
}

void UploadManager::pauseUploading()
{
    if (uploadingPausedFlag)
        return;
    uploadingPausedFlag = true;
    // Kept at once: the user's choice survives an abrupt end of the program.
    saveSettings();
    emit uploadingPaused();
}

void UploadManager::resumeUploading()
{
    if (!uploadingPausedFlag)
        return;
    // Cleared before the calls below, since isUploadPending answers false while the flag is set.
    uploadingPausedFlag = false;
    saveSettings();
    if (connected) {
        requestUploadTokens();
        uploadQueuedPackage();
    } else {
        retryUploading();
    }
    emit uploadingResumed();
}

void UploadManager::sendPackageUserNotifications()
{
    // Receivers may remove packages.
    const QList<UploadPackage *> list = packages;
    for (UploadPackage *package : list) {
        // The queue is searched before the pointer is used, as a receiver called earlier in this
        // loop may have removed the package.
        if (!packages.contains(package) || package->userNotification() == UploadPackage::none)
            continue;
        if (package->state() == UploadPackage::uploadFailed)
            emit packageUploadFailed(package);
        else if (package->state() == UploadPackage::uploadComplete)
            emit packageUploadCompleted(package);
    }
}

// An unfinished upload with a token is first deleted at the service, and the package stays queued
// meanwhile. uploadWasDeletedOnServer then calls this again for the local part. Null or an unknown
// package is ignored.
void UploadManager::removePackage(UploadPackage *package)
{
    const int index = int(packages.indexOf(package));
    if (index < 0)
        return;
    const bool deleteAtService = package->state() != UploadPackage::uploadComplete && !package->isMissing()
                                 && !package->uploadToken().isEmpty();
    if (deleteAtService && service) {
        deleteUploadOnServer(package);
        return;
    }
    removePackageAt(index, true);
    saveSettings();
}

// Receivers get one signal while the package is still queued and one after, both while the object
// exists. It is disconnected before its files go, so nothing that emits comes back to the slots
// here. Saving is the caller's part, and only packages owned by the manager are deleted.
void UploadManager::removePackageAt(int index, bool removeFiles)
{
    UploadPackage *package = packages.at(index);
    chunksInDoubt.remove(package);
    emit packageAboutToBeRemoved(package);
    packages.removeAt(index);
    package->disconnect(this);
    emit packageRemoved(package);
    if (removeFiles)
        package->removeAllFiles();
    if (package->parent() == this)
        package->deleteLater();
}

// The upload state is cleared first: with the token still set, removePackage would ask the service
// to delete it once more.
void UploadManager::uploadWasDeletedOnServer(UploadPackage *package)
{
    if (!package)
        return;
    package->clearUploadState();
    removePackage(package);
}

// Drops finished packages from the queue but keeps their files. The index stays put after a
// removal because the next package moves into its place, and one save covers them all.
void UploadManager::clearCompletedPackages()
{
    for (int i = 0; i < packages.size();) {
        if (packages.at(i)->state() == UploadPackage::uploadComplete)
            removePackageAt(i, false);
        else
            ++i;
    }
    saveSettings();
}

