// Upload scheduling of UploadManager: addresses, tokens, chunks, status,
// retries and the upload service's replies. GUI thread.
#include "upload/UploadManager.h"

#include "core/ErrorLog.h"
#include "core/Preferences.h"
#include "upload/UploadService.h"
#include "upload/WebUrls.h"

#include <qvwebservices/WebServicesManager.h>
#include <qvwebservicesui/WebServicesUIManager.h>

#include <QTimer>

#include <climits>

namespace {

constexpr int RequestNotMadeCode = 1000;
// A package that failed with this code has its upload removed at the service by retryUploading
// before its state is cleared and it is tried again.
constexpr int DeleteFirstCode = 4000;
// Makes sendChunkFailed send the same chunk once more. The code is also stored on the package as
// the mark that this second try has been used.
constexpr int ResendChunkCode = 4001;
constexpr int UploadGoneCode = 9000;

// Codes after which the address, token and chunk count are no use any more. uploadStatusFailed
// starts such an upload over at once, and retryUploading clears its state before validating the
// package.
bool isRestartCode(int code)
{
    return code == 3000 || code == 3001;
}

// Rounds up so that a shorter last chunk counts: 10 bytes in chunks of 4 give 2 + 1 = 3, and 8
// bytes give 2. A chunk size of 0 or less gives 0 instead of a division by zero, so callers must
// settle the chunk size before they compare against the result.
qint64 chunkCount(qint64 size, qint64 chunkSize)
{
    return chunkSize <= 0 ? 0 : size / chunkSize + (size % chunkSize ? 1 : 0);
}

// Bytes per second from bytes moved in elapsedMs (above 0); the bytes are
// scaled before dividing so that a slow transfer does not come out as 0.
qint64 bytesPerSecond(qint64 bytes, int elapsedMs)
{
    // For example, 500 bytes in 2000 ms give 500000 / 2000 = 250, where dividing first would give
    // 0.
    return bytes * 1000 / elapsedMs;
}

} // namespace

// Each reply signal goes to the slot of the same name, which finds its package again through the
// QObject the request carried. The last connection runs the other way and hands proxy changes on
// to the service.
void UploadManager::createUploadService()
{
    service = new UploadService(this);
    service->setUploadBaseUrl(WebUrls::instance()->url(WebUrls::Upload));
    connect(service, &UploadService::uploadUrlReceived, this, &UploadManager::uploadUrlReceived);
    connect(service, &UploadService::uploadUrlFailed, this, &UploadManager::uploadUrlFailed);
    connect(service, &UploadService::uploadTokenReceived, this, &UploadManager::uploadTokenReceived);
    connect(service, &UploadService::uploadTokenFailed, this, &UploadManager::uploadTokenFailed);
    connect(service, &UploadService::sendChunkProgress, this, &UploadManager::sendChunkProgress);
    connect(service, &UploadService::sendChunkSucceeded, this, &UploadManager::sendChunkSucceeded);
    connect(service, &UploadService::sendChunkFailed, this, &UploadManager::sendChunkFailed);
    connect(service, &UploadService::uploadCompleted, this, &UploadManager::uploadCompleted);
    connect(service, &UploadService::uploadStatusReceived, this, &UploadManager::uploadStatusReceived);
    connect(service, &UploadService::uploadStatusFailed, this, &UploadManager::uploadStatusFailed);
    connect(service, &UploadService::removeUploadSucceeded, this, &UploadManager::removeUploadSucceeded);
    connect(service, &UploadService::removeUploadFailed, this, &UploadManager::removeUploadFailed);
    connect(this, &UploadManager::proxySettingsChanged, service, &UploadService::proxySettingsChanged);
}

bool UploadManager::isSignedIn() const
{
    // Without an instance of the library's UI manager the user counts as signed out, which keeps
    // token requests from being made.
    const auto *ui = Quorvane::WebServicesUI::WebServicesUIManager::GetInstance();
    return ui && ui->IsLoggedIn();
}

QString UploadManager::signedInUserName() const
{
    // The buffer starts zeroed, so without a manager instance the result is an empty string.
    // fromUtf16 gets no length and reads up to the terminating zero.
    char16_t buffer[260] = {};
    if (auto *manager = Quorvane::WebServices::WebServicesManager::GetInstance())
        manager->GetLoginUserName(buffer, 260);
    return QString::fromUtf16(buffer);
}

// Every reply slot passes through here, directly or through the two helpers below, so an answer
// for a package that has since left the list changes no package. A null object gives null as well,
// which lets retryUploading ask for a removal without tying the answer to a package.
UploadPackage *UploadManager::listedPackage(QObject *object) const
{
    auto *package = qobject_cast<UploadPackage *>(object);
    return package && packages.contains(package) ? package : nullptr;
}

UploadPackage *UploadManager::answeredRequestPackage(QObject *object)
{
    // Set before the lookup, because an answer proves the service was reached even when its
    // package is gone. The error code reset further down also matters to sendChunkFailed, which
    // grants a chunk its second try only while the stored code is 0.
    setConnected(true);
    UploadPackage *package = listedPackage(object);
    if (!package)
        return nullptr;
    package->setRequestPending(false);
    package->setUploadErrorCode(0);
    return package;
}

// The package's stored error code is left alone here, so that a caller can still compare the
// earlier code with the new one, as sendChunkFailed does. Callers store the new code themselves.
UploadPackage *UploadManager::failedRequestPackage(const QString &request, int code, const QString &message,
                                                   QObject *object)
{
    // Codes under 1000 are the network's own: the service was not reached.
    setConnected(code >= 1000);
    UploadPackage *package = listedPackage(object);
    if (!package)
        return nullptr;
    writeToLog(QStringLiteral("%1 failed (%2): %3").arg(request).arg(code).arg(message));
    package->setRequestPending(false);
    return package;
}

// A code under 1000 changes nothing here: the package keeps its state and token, and
// checkForConnection takes the upload up again. For other refusals the state becomes uploadFailed
// before the queue is run, so that the queue does not pick the same package as the one uploading.
void UploadManager::endFailedUpload(UploadPackage *package, int code)
{
    if (code == UploadGoneCode) {
        uploadGoneAtService(package);
    } else if (code >= 1000) {
        package->setUploadStatusKnown(false);
        package->setState(UploadPackage::uploadFailed);
        uploadQueuedPackage();
    }
}

void UploadManager::setConnected(bool isConnected)
{
    // Only a real change goes on. Otherwise each further network failure would restart the running
    // timer and push its next tick back, and listeners would get repeated signals.
    if (connected == isConnected)
        return;
    connected = isConnected;
    if (connected)
        connectionTimer->stop();
    else
        connectionTimer->start();
    emit connectionStateChanged(connected);
}

void UploadManager::scheduleUploadQueuedPackage()
{
    // The zero timer runs the queue from the event loop after the current call has returned, so
    // uploadQueuedPackage can ask for another pass without calling itself.
    QTimer::singleShot(0, this, &UploadManager::uploadQueuedPackage);
}

// A package whose upload must start again from its address (its state at the
// service is unknown or inconsistent).
void UploadManager::restartUpload(UploadPackage *package, int code)
{
    package->closePackageFile();
    package->clearUploadState();
    package->setUploadErrorCode(code);
    package->setState(UploadPackage::uploadFailed);
    package->validate(true);
    saveSettings();
    uploadQueuedPackage();
}

// The service no longer knows the upload: its state is dropped, the
// recording and its files stay for the user to retry or remove.
void UploadManager::uploadGoneAtService(UploadPackage *package)
{
    package->closePackageFile();
    package->clearUploadState();
    package->setUploadErrorCode(UploadGoneCode);
    package->setState(UploadPackage::uploadFailed);
    // retryUploading needs no special case for UploadGoneCode, because the upload state has
    // already been cleared here and a retry begins with a new address.
    saveSettings();
    uploadQueuedPackage();
}

// Gives each waiting package the request it lacks: the token when it has an address, otherwise the
// address, whose arrival leads on to the token in uploadUrlReceived. Packages with a request
// pending are passed over, so repeated calls do not double a request.
void UploadManager::requestUploadTokens()
{
    if (!isSignedIn() || !service)
        return;
    // Works on a copy because a request that cannot be made changes package states and calls this
    // method again through tokenRequestNotMade. For the same reason membership and state are
    // checked afresh for each package.
    const QList<UploadPackage *> list = packages;
    for (UploadPackage *package : list) {
        if (!packages.contains(package) || package->state() != UploadPackage::readyToUpload
            || !package->uploadToken().isEmpty() || package->requestPending())
            continue;
        if (package->uploadUrl().isValid() && !package->uploadUrl().isEmpty())
            requestUploadToken(package);
        else if (package->uploadUrl().isEmpty())
            requestUploadUrl(package);
    }
}

void UploadManager::requestUploadUrl(UploadPackage *package)
{
    if (!package || !service)
        return;
    package->setRequestPending(true);
    service->getUploadUrl(package);
}

// First step of a chain that ends in beginProcessing: the address arrives,
// requestTessalineTokenAndGuid asks for the identity, and uploadTokenReceived emits the signal. A
// failure on the way emits it too while the package is still readyToProcess. An early return here
// makes no request, so this call then leads to no beginProcessing.
void UploadManager::requestUploadUrlBeforeProcessing(UploadPackage *package)
{
    if (!package || !service || !isSignedIn() || !package->uploadUrl().isEmpty() || package->requestPending())
        return;
    // Processing waits for the answers: the log shows how long they take.
    writeToLog(QStringLiteral("Upload address requested for %1").arg(package->directoryPath()));
    package->setRequestPending(true);
    service->getUploadUrl(package);
}

// On true the package is already marked pending and carries the user name and chunk size, so the
// caller must either make the request or undo this with tokenRequestNotMade. On false nothing has
// been changed.
bool UploadManager::prepareTokenRequest(UploadPackage *package)
{
    if (!package || !packages.contains(package) || !service || package->requestPending()
        || !package->uploadUrl().isValid() || package->uploadUrl().isEmpty() || !isSignedIn())
        return false;
    package->setUserName(signedInUserName());
    package->setUploadChunkSize(int(UploadService::defaultChunkSize));
    package->setRequestPending(true);
    return true;
}

// Undoes prepareTokenRequest when the service client did not take the request, since no reply will
// come to clear the pending flag. The address is dropped too, so a later try starts by asking for
// a new one.
void UploadManager::tokenRequestNotMade(UploadPackage *package)
{
    package->setRequestPending(false);
    package->setUploadChunkSize(0);
    package->setUploadErrorCode(RequestNotMadeCode);
    package->setUploadUrl(QUrl());
    package->setUserName(QString());
    package->setState(UploadPackage::uploadFailed);
    // The package is uploadFailed by now and requestUploadTokens takes only readyToUpload ones. In
    // the old order it would be found again without an address and asked for at once.
    requestUploadTokens();
    uploadQueuedPackage();
}

// For a package whose file exists: the request names the file and the chunk size. Before
// processing there is neither, and requestTessalineTokenAndGuid is used instead.
void UploadManager::requestUploadToken(UploadPackage *package)
{
    if (!prepareTokenRequest(package))
        return;
    if (!service->getUploadToken(package->uploadUrl(), package->title(), package->tessalineGuid(),
                                 QFileInfo(package->packagePath()), package->uploadChunkSize(), package))
        tokenRequestNotMade(package);
}

// Asks for the recording's identity before there is a file to upload, so it sends the upload id
// and sharing option instead of file and chunk size. The reply comes through the same slot as an
// upload token, told apart by its empty token.
void UploadManager::requestTessalineTokenAndGuid(UploadPackage *package)
{
    if (!prepareTokenRequest(package))
        return;
    if (!service->getUploadTokenBeforeProcessing(package->uploadUrl(), package->uploadId(), package->title(),
                                                 UploadPackage::sharingOptionName(package->sharingOption()), package))
        tokenRequestNotMade(package);
}

// The package stays in the list until the answer: removeUploadSucceeded takes it out, and
// removeUploadFailed keeps it with the error code.
void UploadManager::deleteUploadOnServer(UploadPackage *package)
{
    if (!package || !service)
        return;
    package->setRequestPending(true);
    service->removeUpload(package->uploadUrl(), package->uploadToken(), package);
}

// The one place that moves the queue on; replies, failures and the connection timer come back to
// it. It picks a package, then either sends its next chunk or asks the service where the upload
// stands, and falls through to fetching tokens for waiting packages when neither can be done now.
void UploadManager::uploadQueuedPackage()
{
    UploadPackage *package = nextPackageToUpload();
    if (package && package->state() != UploadPackage::uploading && !package->uploadToken().isEmpty())
        package->setState(UploadPackage::uploading);
    // An upload without address or token cannot be continued, so it is failed and the queue looked
    // at again. This comes before the pause check, so such a package is sorted out even while
    // uploading is paused.
    if (package && package->state() == UploadPackage::uploading
        && (package->uploadUrl().isEmpty() || package->uploadToken().isEmpty())) {
        package->clearUploadState();
        package->setState(UploadPackage::uploadFailed);
        package->validate(true);
        scheduleUploadQueuedPackage();
        return;
    }
    if (uploadingPausedFlag || !service)
        return;
    if (package) {
        // Chunks go out only when the service is reachable and its count is known. Otherwise the
        // status request serves both needs: any answer to it sets the connection back, and
        // uploadStatusReceived supplies the count and returns here.
        if (connected && package->uploadStatusKnown()) {
            if (startUpload(package))
                return;
            // startUpload returns false when it finds every chunk already confirmed and completes
            // the package. The queue then needs another pass to reach the next one.
            if (package->state() == UploadPackage::uploadComplete) {
                scheduleUploadQueuedPackage();
                return;
            }
        } else if (requestUploadStatus(package)) {
            return;
        }
    }
    requestUploadTokens();
}

// An upload already begun comes before a package that is ready, and that before one only
// assembled. The call is not a pure query: choosing an assembled package also moves it on with
// setReadyToUpload.
UploadPackage *UploadManager::nextPackageToUpload()
{
    // One package uploads at a time, the earliest in the list first.
    UploadPackage *package = findValidPackage(UploadPackage::uploading);
    if (!package)
        package = findValidPackage(UploadPackage::readyToUpload);
    if (!package) {
        package = findValidPackage(UploadPackage::assemblyComplete);
        if (package)
            package->setReadyToUpload();
    }
    return package;
}

// Sends the chunk after the confirmed ones; its acceptance is the pending flag.
bool UploadManager::sendNextChunk(UploadPackage *package)
{
    // Chunk numbers start at 1: with none confirmed chunk 1 is sent, with 3 confirmed chunk 4. The
    // count grows only in sendChunkSucceeded or from a status, so calling this again after a
    // failure sends the same chunk.
    const bool sent = service->sendChunk(package->uploadUrl(), package->uploadToken(), package->uploadChunksSent() + 1,
                                         package->uploadChunkSize(), package->packageFile(), package);
    package->setRequestPending(sent);
    return sent;
}

// False does not always mean failure: the package may have a request in flight, or have been
// completed or marked missingFiles here. The caller therefore looks at its state afterwards.
bool UploadManager::startUpload(UploadPackage *package)
{
    if (!package || package->requestPending())
        return false;
    if (package->state() == UploadPackage::uploading && package->packageFile())
        return true;
    if ((package->state() != UploadPackage::readyToUpload && package->state() != UploadPackage::uploading)
        || !package->uploadStatusKnown())
        return false;
    // Must come before the count: chunkCount gives 0 for a chunk size of 0, and the package would
    // then look fully sent without a byte uploaded.
    if (package->uploadChunkSize() <= 0)
        package->setUploadChunkSize(int(UploadService::defaultChunkSize));
    const qint64 chunks = chunkCount(package->packageSize(), package->uploadChunkSize());
    if (package->uploadChunksSent() >= chunks) {
        markUploadComplete(package);
        return false;
    }
    if (!package->openPackageFile()) {
        package->setState(UploadPackage::missingFiles);
        return false;
    }
    package->setState(UploadPackage::uploading);
    return sendNextChunk(package);
}

bool UploadManager::requestUploadStatus(UploadPackage *package)
{
    if (!package || !service || package->uploadToken().isEmpty() || package->requestPending())
        return false;
    package->setRequestPending(true);
    service->getUploadStatus(package->uploadUrl(), package->uploadToken(), package);
    return true;
}

// Callers move the queue on themselves after this. The package stays listed as uploadComplete even
// when its files are removed, until clearCompletedPackages or a removal takes it out.
void UploadManager::markUploadComplete(UploadPackage *package)
{
    package->closePackageFile();
    package->clearUploadState();
    package->setUploadProgress(100);
    package->setTimeRemaining(0);
    package->setUserNotification(UploadPackage::background);
    package->setState(UploadPackage::uploadComplete);
    if (!Preferences().keepLocalCopies())
        package->removeAllFiles();
    saveSettings();
    sendPackageUserNotifications();
}

void UploadManager::retryUploading()
{
    const QList<UploadPackage *> list = packages;
    for (UploadPackage *package : list) {
        if (!packages.contains(package) || !package->canRetryUpload() || package->requestPending())
            continue;
        // The code decides how much is thrown away. For codes other than the restart codes and
        // DeleteFirstCode the token and chunk count are kept, so the upload can go on from where
        // it stood.
        const int code = package->uploadErrorCode();
        if (isRestartCode(code)) {
            package->clearUploadState();
        } else if (code == DeleteFirstCode) {
            // Address and token have to be read before clearUploadState drops them. The null
            // object keeps the removal's answer from touching this package, which by then may be
            // uploading anew.
            if (service)
                service->removeUpload(package->uploadUrl(), package->uploadToken(), nullptr);
            package->clearUploadState();
        }
        package->validate(true);
    }
    if (!service)
        return;
    UploadPackage *package = nextPackageToUpload();
    if (!package || package->requestPending())
        return;
    // With a token, the service is asked for its count before anything is sent, since it may hold
    // a different number of chunks than recorded here. Sending follows from uploadQueuedPackage,
    // which also respects a pause.
    if (package->uploadToken().isEmpty())
        requestUploadTokens();
    else
        requestUploadStatus(package);
}

// While disconnected, new requests act as the probe: the first one answered turns the connection
// back on through setConnected. During a pause the timer is left running, so probing goes on after
// the pause.
void UploadManager::checkForConnection()
{
    if (connected) {
        connectionTimer->stop();
        return;
    }
    if (uploadingPausedFlag)
        return;
    requestUploadTokens();
    uploadQueuedPackage();
}

// Replies of the upload service.

void UploadManager::uploadUrlReceived(const QUrl &uploadUrl, const QString &uploadId, QObject *object)
{
    UploadPackage *package = answeredRequestPackage(object);
    if (!package)
        return;
    package->setUploadUrl(uploadUrl);
    package->setUploadId(uploadId);
    // Before or during processing there is no finished file to announce, so the identity is
    // requested; otherwise the upload token is.
    if (package->state() == UploadPackage::readyToProcess || package->state() == UploadPackage::processing) {
        writeToLog(QStringLiteral("Upload address received for %1; recording identity requested")
                       .arg(package->directoryPath()));
        requestTessalineTokenAndGuid(package);
    } else {
        requestUploadToken(package);
    }
}

void UploadManager::uploadUrlFailed(int code, const QString &message, QObject *object)
{
    UploadPackage *package = failedRequestPackage(QStringLiteral("Upload address request"), code, message, object);
    if (!package)
        return;
    // Processing does not depend on the service: a package waiting for it is processed without an
    // address, and the failure is not held against it.
    if (package->state() == UploadPackage::readyToProcess) {
        emit beginProcessing();
        return;
    }
    package->setUploadErrorCode(code);
    package->setState(UploadPackage::uploadFailed);
}

void UploadManager::uploadTokenReceived(const QUrl &, const QString &token, const QString &tessalineId,
                                        const QUrl &shortUrl, const QUrl &tessalineUrl, const QUrl &shareUrl,
                                        QObject *object)
{
    UploadPackage *package = answeredRequestPackage(object);
    if (!package)
        return;
    package->setUploadToken(token);
    // Empty fields leave the package's values as they are, so an identity or link from an earlier
    // reply is not wiped by a reply that omits it.
    if (!tessalineId.isEmpty())
        package->setTessalineGuid(tessalineId);
    if (!shortUrl.isEmpty())
        package->setTessalineShortUrl(shortUrl);
    if (!tessalineUrl.isEmpty())
        package->setTessalineUrl(tessalineUrl);
    if (!shareUrl.isEmpty())
        package->setShareTessalineUrl(shareUrl);
    // Saved before any chunk goes out, so that after a restart the upload can be continued with
    // this token.
    saveSettings();
    if (!token.isEmpty()) {
        emit packageChanged(package);
        requestUploadTokens();
        uploadQueuedPackage();
    } else {
        writeToLog(QStringLiteral("Recording identity received for %1").arg(package->directoryPath()));
        package->setUploadStatusKnown(true);
        emit beginProcessing();
    }
}

void UploadManager::uploadTokenFailed(const QUrl &, int code, const QString &message, QObject *object)
{
    UploadPackage *package = failedRequestPackage(QStringLiteral("Upload token request"), code, message, object);
    if (!package)
        return;
    if (package->state() == UploadPackage::readyToProcess) {
        emit beginProcessing();
        return;
    }
    package->setUploadChunkSize(0);
    package->setUploadErrorCode(code);
    package->setUploadUrl(QUrl());
    package->setUserName(QString());
    saveSettings();
    // After a network failure the state is kept. With its address cleared, a readyToUpload package
    // is picked up again by requestUploadTokens on a later connection check.
    if (code >= 1000) {
        package->setState(UploadPackage::uploadFailed);
        requestUploadTokens();
        uploadQueuedPackage();
    }
}

// With size 1000, sent 400 and rate 200, the time left is 600 / 200 = 3 seconds and the progress
// 40. A rate of 0 gives -1, meaning unknown, and both figures are capped at INT_MAX before the
// narrowing to int.
void UploadManager::updateUploadEstimate(UploadPackage *package, qint64 sent, qint64 rate)
{
    const qint64 size = package->packageSize();
    package->setUploadRate(int(std::min<qint64>(rate, INT_MAX)));
    package->setTimeRemaining(rate > 0 ? int(std::min<qint64>((size - sent) / rate, INT_MAX)) : -1);
    if (size > 0)
        package->setUploadProgress(int(sent * 100 / size));
}

void UploadManager::sendChunkProgress(const QUrl &, int, qint64 bytesSent, QObject *object)
{
    setConnected(true);
    UploadPackage *package = listedPackage(object);
    if (!package || package->packageSize() <= 0)
        return;
    // Bytes handed to the network are not bytes the service has: a slow
    // service takes a whole chunk into the socket's buffers at once. The
    // rate and the time left follow only what the service confirmed.
    const qint64 sent = std::min<qint64>(qint64(package->uploadChunkSize()) * package->uploadChunksSent() + bytesSent,
                                         package->packageSize());
    package->setUploadProgress(int(sent * 100 / package->packageSize()));
}

void UploadManager::sendChunkSucceeded(const QUrl &, int elapsedMs, bool complete, QObject *object)
{
    UploadPackage *package = answeredRequestPackage(object);
    if (!package)
        return;
    package->setUploadChunksSent(package->uploadChunksSent() + 1);
    if (complete)
        return; // the completion signal follows
    // The last chunk is usually shorter than the others, so the product is capped: 3 chunks of 4
    // bytes for a 10 byte file count as 10, not 12. Widening to qint64 first keeps the product
    // from overflowing int.
    const qint64 sent = std::min<qint64>(qint64(package->uploadChunkSize()) * package->uploadChunksSent(),
                                         package->packageSize());
    const qint64 rate = !uploadingPausedFlag && elapsedMs > 0 ? bytesPerSecond(package->uploadChunkSize(), elapsedMs) : 0;
    updateUploadEstimate(package, sent, rate);
    // A pause takes effect between chunks: the one in flight is still counted, then the file is
    // closed and no further chunk is sent. startUpload opens the file again later.
    if (uploadingPausedFlag) {
        package->closePackageFile();
        saveSettings();
    } else if (chunkCount(package->packageSize(), package->uploadChunkSize()) <= package->uploadChunksSent()) {
        // Every chunk is confirmed but the service never said complete: its
        // word on this upload cannot be trusted, so it starts again.
        writeToLog(QStringLiteral("Upload: the service took every chunk without completing the upload"));
        restartUpload(package, UploadService::restartUploadCode);
    } else {
        sendNextChunk(package);
        // The count of confirmed chunks is saved at most once a second: a
        // save rewrites and flushes the whole settings file, and while it
        // runs the next chunk's body waits for this thread. A count saved
        // behind costs nothing; after a restart the service's status says
        // where the upload stands.
        if (!chunkSaveTimer->isActive())
            chunkSaveTimer->start();
    }
}

void UploadManager::sendChunkFailed(const QUrl &, int code, const QString &message, QObject *object)
{
    UploadPackage *package = failedRequestPackage(QStringLiteral("Upload chunk"), code, message, object);
    if (!package)
        return;
    // The stored code limits this to one repeat: the first refusal finds 0, stores ResendChunkCode
    // and sends again; a second finds that code and falls through. A confirmed chunk sets it back
    // to 0, so each chunk gets its own second try.
    if (code == ResendChunkCode && package->uploadErrorCode() == 0 && !uploadingPausedFlag) {
        package->setUploadErrorCode(ResendChunkCode);
        sendNextChunk(package);
        return;
    }
    package->closePackageFile();
    package->setUploadErrorCode(code);
    package->setUploadRate(0);
    package->setTimeRemaining(-1);
    if (checkChunkAtService(package, code))
        return;
    endFailedUpload(package, code);
}

bool UploadManager::checkChunkAtService(UploadPackage *package, int code)
{
    // A reply lost on the way, or a refusal because an earlier copy of the
    // chunk arrived: the service may hold the chunk. Only its status tells,
    // and only then is the upload given up or the chunk sent again.
    if (code == UploadGoneCode || package->state() != UploadPackage::uploading)
        return false;
    package->setUploadStatusKnown(false);
    // With 4 chunks confirmed and chunk 5 refused, the entry is {5, code}. A status of 4 then lets
    // the refusal stand, and a status of 5 lets the upload go on. Network failures are no refusal,
    // so they leave no entry and the status alone decides.
    if (code >= 1000)
        chunksInDoubt.insert(package, {qint64(package->uploadChunksSent()) + 1, code});
    if (requestUploadStatus(package))
        return true;
    // No status reply will come to use the entry up, and left behind it would be held against a
    // later, unrelated status.
    chunksInDoubt.remove(package);
    return false;
}

void UploadManager::uploadCompleted(const QUrl &, const QUrl &tessalineUrl, const QUrl &shareUrl, QObject *object)
{
    // The final chunk's own success has already cleared the pending flag and counted the chunk, so
    // only the lookup is needed here.
    UploadPackage *package = listedPackage(object);
    if (!package)
        return;
    package->setTessalineUrl(tessalineUrl);
    package->setShareTessalineUrl(shareUrl);
    package->closePackageFile();
    markUploadComplete(package);
    uploadQueuedPackage();
    // With no other upload under way, packages that failed earlier get another try.
    if (!uploadingPausedFlag && !findValidPackage(UploadPackage::uploading))
        retryUploading();
}

void UploadManager::uploadStatusReceived(const QUrl &, qint64 lastByte, qint64 lastChunk, qint64 chunkSize,
                                         QObject *object)
{
    UploadPackage *package = answeredRequestPackage(object);
    if (!package)
        return;
    // take also removes the entry, so a doubt is settled by one status only. Without an entry it
    // returns a default one with index 0, which is why index is tested for being above 0 below.
    const ChunkInDoubt doubt = chunksInDoubt.take(package);
    // The service's word is checked against what we know of the file: a chunk
    // layout we did not ask for, more chunks than the file has, or every
    // chunk without the file's last byte, means its state of this upload is
    // unusable and the upload starts afresh. Every chunk with the last byte
    // completes the upload below.
    const qint64 ownChunkSize = package->uploadChunkSize() > 0 ? package->uploadChunkSize()
                                                               : UploadService::defaultChunkSize;
    // A chunk size of 0 means the service named none, and the package's own is used.
    const qint64 effectiveChunkSize = chunkSize != 0 ? chunkSize : ownChunkSize;
    // For 10 bytes in chunks of 4 this is 3: a last chunk of 4 is refused, and a last chunk of 3
    // is accepted only with last byte 9.
    const qint64 chunks = chunkCount(package->packageSize(), effectiveChunkSize);
    if (chunkSize < 0 || chunkSize > INT_MAX || (chunkSize != 0 && chunkSize != ownChunkSize) || lastChunk < 0
        || chunks <= 0 || lastChunk > chunks || (lastChunk == chunks && lastByte != package->packageSize() - 1)) {
        writeToLog(QStringLiteral("Upload: the service's status (last chunk %1, chunk size %2) does not fit the "
                                  "package; the upload starts again")
                       .arg(lastChunk)
                       .arg(chunkSize));
        restartUpload(package, UploadService::restartUploadCode);
        return;
    }
    package->setUploadChunkSize(int(effectiveChunkSize));
    package->setUploadChunksSent(int(lastChunk));
    if (doubt.index > 0 && lastChunk < doubt.index) {
        // The service does not hold the chunk it refused: the refusal stands.
        package->setUploadErrorCode(doubt.code);
        endFailedUpload(package, doubt.code);
        return;
    }
    if (doubt.index > 0)
        writeToLog(QStringLiteral("Upload: chunk %1 was refused (%2), but the service holds it; the upload goes on")
                       .arg(doubt.index)
                       .arg(doubt.code));
    package->setUploadStatusKnown(true);
    // The queue now sends the chunk after lastChunk, or completes the package if that was the
    // final one.
    uploadQueuedPackage();
}

void UploadManager::uploadStatusFailed(const QUrl &, int code, const QString &message, QObject *object)
{
    UploadPackage *package = failedRequestPackage(QStringLiteral("Upload status request"), code, message, object);
    if (!package)
        return;
    // A failed status request cannot settle the doubt, so the entry goes, and the new code decides
    // instead of the chunk's.
    chunksInDoubt.remove(package);
    package->setUploadErrorCode(code);
    if (isRestartCode(code))
        restartUpload(package, code);
    else
        endFailedUpload(package, code);
}

void UploadManager::removeUploadSucceeded(const QUrl &, QObject *object)
{
    UploadPackage *package = answeredRequestPackage(object);
    if (!package)
        return;
    // Second half of a removal begun by deleteUploadOnServer: only now do the package and its
    // files go. The package must not be used after this call.
    removePackageAt(int(packages.indexOf(package)), true);
}

void UploadManager::removeUploadFailed(const QUrl &, int code, const QString &message, QObject *object)
{
    UploadPackage *package = failedRequestPackage(QStringLiteral("Upload removal"), code, message, object);
    if (!package)
        return;
    package->setUploadErrorCode(code);
}
