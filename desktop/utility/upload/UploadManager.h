#pragma once

#include "upload/UploadPackage.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QSettings;
class QTimer;
class UploadService;

// Owns every upload package of the recorder and keeps the queue in the
// settings ("Packages/List", "Packages/nextUntitled",
// "Packages/uploadingPaused" in the group "1.0") across restarts. Tells the
// main window which package to post-process next, drives processed packages
// through the upload service, can be paused by the user, and reports every
// change through its signals. One exists; the main window creates it at
// start-up and deletes it at exit.
//
// The list is saved after a package is added, after completed packages are
// cleared, on every state change of a package (also while it is being
// processed, so that its crash guard reaches the disk), after a removal, and
// in the destructor. A save that the settings store reports as failed is
// logged.
//
// Upload scheduling (tokens, chunks, status, retries, the service's replies)
// runs in the members grouped under "Upload scheduling" below, kept in
// UploadManagerScheduling.cpp; the service's replies are outside input and
// are checked against the package before they are believed.
//
// GUI thread only; the service's replies arrive through the event loop.
class UploadManager : public QObject
{
    Q_OBJECT

public:
    explicit UploadManager(QObject *parent = nullptr);
    ~UploadManager() override;

    // A new package (state preparing) whose signals reach the manager; not
    // yet in the list.
    UploadPackage *createPackage();
    // False for a null package or one already listed. An untitled package is
    // titled "Untitled <n>". Saves the list and emits packageAdded.
    bool addPackage(UploadPackage *package);
    // The first package in assembling, else readyToAssemble, else
    // processingComplete, else processing, else readyToProcess; else null.
    UploadPackage *nextPackageToProcess();
    // The first listed package in the state that validates (without repair)
    // and is still in that state afterwards.
    UploadPackage *findValidPackage(UploadPackage::State state);

    // Recording space ran out, or came back.
    void setNeedsMoreSpace();
    void clearNeedsMoreSpace();

    // Whether exiting now would leave an upload unfinished.
    bool isUploadPending();

    const QList<UploadPackage *> &packageList() const { return packages; }
    bool isUploadingPaused() const { return uploadingPausedFlag; }
    bool isConnected() const { return connected; }
    // Whether the web-services library has a user signed in.
    bool isSignedIn() const;
    int nextUntitledNumber() const { return nextUntitled; }

signals:
    void connectionStateChanged(bool connected);
    void packageAdded(UploadPackage *package);
    void packageChanged(UploadPackage *package);
    void packageAboutToBeRemoved(UploadPackage *package);
    void packageRemoved(UploadPackage *package);
    void packageRepaired(UploadPackage *package);
    void packageUploadCompleted(UploadPackage *package);
    void packageUploadFailed(UploadPackage *package);
    void proxySettingsChanged();
    void uploadingPaused();
    void uploadingResumed();
    void beginProcessing();

public slots:
    // Takes every uploadComplete package out of the list; its files stay.
    void clearCompletedPackages();
    // Ignores a package that is not listed. One holding an upload token is
    // first deleted at the service; otherwise it goes at once with its files.
    void removePackage(UploadPackage *package);
    void pauseUploading();
    void resumeUploading();
    void retryUploading();
    // Emits packageUploadCompleted or packageUploadFailed for every package
    // that owes the user a notification.
    void sendPackageUserNotifications();
    void uploadQueuedPackage();
    void packageProgressChange(int progress);
    void packageStateChange(int state);
    void packageRepaired();
    void signInStateChanged(int state);
    void uploadWasDeletedOnServer(UploadPackage *package);
    void checkForConnection();
    void requestUploadToken(UploadPackage *package);
    void requestTessalineTokenAndGuid(UploadPackage *package);
    void uploadUrlReceived(const QUrl &uploadUrl, const QString &uploadId, QObject *package);
    void uploadUrlFailed(int code, const QString &message, QObject *package);
    void uploadTokenReceived(const QUrl &requestUrl, const QString &token, const QString &tessalineId,
                             const QUrl &shortUrl, const QUrl &tessalineUrl, const QUrl &shareUrl, QObject *package);
    void uploadTokenFailed(const QUrl &requestUrl, int code, const QString &message, QObject *package);
    void sendChunkProgress(const QUrl &requestUrl, int elapsedMs, qint64 bytesSent, QObject *package);
    void sendChunkSucceeded(const QUrl &requestUrl, int elapsedMs, bool complete, QObject *package);
    void sendChunkFailed(const QUrl &requestUrl, int code, const QString &message, QObject *package);
    void uploadCompleted(const QUrl &requestUrl, const QUrl &tessalineUrl, const QUrl &shareUrl, QObject *package);
    void uploadStatusReceived(const QUrl &requestUrl, qint64 lastByte, qint64 lastChunk, qint64 chunkSize,
                              QObject *package);
    void uploadStatusFailed(const QUrl &requestUrl, int code, const QString &message, QObject *package);
    void removeUploadSucceeded(const QUrl &requestUrl, QObject *package);
    void removeUploadFailed(const QUrl &requestUrl, int code, const QString &message, QObject *package);


private:
    void loadSettings();
    // The array indices of the stored packages to read.
    static QList<int> storedPackageIndices(QSettings &settings);
    void saveSettings();
    void connectPackage(UploadPackage *package);
    // Emits the two removal signals around taking the package out, deletes
    // its files and folder when asked, and deletes the object later when the
    // manager owns it.
    void removePackageAt(int index, bool removeFiles);
    UploadPackage *senderPackage() const;

    // Upload scheduling.
    void requestUploadTokens();
    void requestUploadUrlBeforeProcessing(UploadPackage *package);
    void deleteUploadOnServer(UploadPackage *package);
    void createUploadService();
    UploadPackage *nextPackageToUpload();
    bool sendNextChunk(UploadPackage *package);
    QString signedInUserName() const;
    UploadPackage *listedPackage(QObject *object) const;
    // The listed package an answered request was for, no longer pending and
    // without an error; null when it is not listed any more.
    UploadPackage *answeredRequestPackage(QObject *object);
    // The listed package a failed request was for, logged and no longer
    // pending; null when it is not listed any more.
    UploadPackage *failedRequestPackage(const QString &request, int code, const QString &message, QObject *object);
    // A refusal that ends the upload: gone at the service, or failed.
    void endFailedUpload(UploadPackage *package, int code);
    // A chunk refused, or whose reply was lost, may have arrived all the
    // same; the service's status decides before the upload is given up.
    bool checkChunkAtService(UploadPackage *package, int code);
    void setConnected(bool isConnected);
    void scheduleUploadQueuedPackage();
    void restartUpload(UploadPackage *package, int code);
    void uploadGoneAtService(UploadPackage *package);
    void requestUploadUrl(UploadPackage *package);
    bool prepareTokenRequest(UploadPackage *package);
    void tokenRequestNotMade(UploadPackage *package);
    bool startUpload(UploadPackage *package);
    bool requestUploadStatus(UploadPackage *package);
    void markUploadComplete(UploadPackage *package);
    void updateUploadEstimate(UploadPackage *package, qint64 sent, qint64 rate);

    QList<UploadPackage *> packages;
    // Chunks whose refusal waits for the service's status: the chunk's
    // number and the refusal's code.
    struct ChunkInDoubt
    {
        qint64 index = 0;
        int code = 0;
    };
    QHash<const UploadPackage *, ChunkInDoubt> chunksInDoubt;
    bool connected = true;
    bool uploadingPausedFlag = false;
    int nextUntitled = 1;
    QTimer *connectionTimer = nullptr;
    // Saves the list a while after confirmed chunks (at most once a second).
    QTimer *chunkSaveTimer = nullptr;
    // The upload service's client, created with the manager.
    UploadService *service = nullptr;
};
