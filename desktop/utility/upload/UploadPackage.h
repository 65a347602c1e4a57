#pragma once

#include <QDateTime>
#include <QDir>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

class QFile;
class QSettings;
class QXmlStreamWriter;
class ZipFile;

namespace TimeUtils {
class TimeCode;
}

// One recording on its way from capture to the web service: its files, the
// metadata that goes to the service, its life-cycle state and the bookkeeping
// of its upload. Saved in the settings with the upload queue, so that it
// survives restarts. Lives on the GUI thread; its parent is the upload manager.
//
// File paths are kept relative to the package's folder (set the folder first).
// The getters of the file paths return absolute paths.
//
// A suspended post-process run keeps its state here: setRestoreState with the
// worker's state map, setPostProcessProgress with the percentage reached and
// the two output paths. save() writes each map entry as a value of its own;
// restore() takes the map back only when every key of
// PostProcessWorker::stateKeys() is present, otherwise the map is empty and
// the recording is processed again from its beginning. Values restored from
// the settings file come back as text where the file holds text (numbers
// too), so read them with QVariant's conversions (toLongLong, toULongLong,
// toString) rather than by type.
class UploadPackage : public QObject
{
    Q_OBJECT

public:
    // Stored by name (stateName), never by number.
    enum State {
        preparing = 0,
        readyToProcess = 1,
        processing = 2,
        processingNeedsMoreSpace = 3,
        processingFailed = 4,
        processingComplete = 5,
        readyToAssemble = 6,
        assembling = 7,
        assemblyFailed = 8,
        assemblyComplete = 9,
        readyToUpload = 10,
        uploading = 11,
        uploadFailed = 12,
        uploadComplete = 13,
        notFound = 14,
        missingFiles = 15,
    };

    // Stored by name. Two names are C++ keywords, hence the trailing
    // underscore; the stored names ("public", "private") have none.
    enum SharingOption {
        undefined = 0,
        public_ = 1,
        unlisted = 2,
        private_ = 3,
    };

    // Stored by name. foreground: the main window owes the user the
    // notification dialog; background: owed after an upload completed, first
    // announced in the tray.
    enum UserNotification {
        none = 0,
        foreground = 1,
        background = 2,
    };

    explicit UploadPackage(QObject *parent = nullptr);
    ~UploadPackage() override;

    // Names and conversions. A state text that is none of the sixteen names
    // but a whole number in range reads as that number (settings files hand
    // numbers back as text); any other text, or a number out of range, reads
    // as notFound. An invalid variant reads as preparing.
    static QString stateName(State state);
    static State stateFromVariant(const QVariant &value);
    static QString sharingOptionName(SharingOption option);
    static SharingOption sharingOptionFromName(const QString &name);
    static QString userNotificationName(UserNotification notification);
    static UserNotification userNotificationFromName(const QString &name);
    // The user's last sharing choice, "defaultSharingOption" in the settings'
    // current group (default "public").
    static SharingOption defaultSharingOption(QSettings &settings);
    static void setDefaultSharingOption(QSettings &settings, SharingOption option);

    // Metadata.
    QString category() const { return m_category; }
    void setCategory(const QString &category) { m_category = category; }
    QString description() const { return m_description; }
    void setDescription(const QString &description) { m_description = description; }
    QString language() const { return m_language; }
    void setLanguage(const QString &language) { m_language = language; }
    QString skillLevel() const { return m_skillLevel; }
    void setSkillLevel(const QString &skillLevel) { m_skillLevel = skillLevel; }
    QString title() const { return m_title; }
    // Keeps at most the first 100 characters.
    void setTitle(const QString &title);
    SharingOption sharingOption() const { return m_sharingOption; }
    void setSharingOption(SharingOption option) { m_sharingOption = option; }
    bool includeAudio() const { return m_includeAudio; }
    void setIncludeAudio(bool include) { m_includeAudio = include; }
    QDateTime datetime() const { return m_datetime; }
    void setDatetime(const QDateTime &datetime) { m_datetime = datetime; }
    // Milliseconds of the processed recording.
    int duration() const { return m_durationMs; }
    void setDuration(const TimeUtils::TimeCode &duration);
    qint64 rawStartTime() const { return m_rawStartTime; }
    void setRawStartTime(qint64 startTime) { m_rawStartTime = startTime; }

    // The service's view of the recording.
    QUrl tessalineUrl() const { return m_tessalineUrl; }
    void setTessalineUrl(const QUrl &url) { m_tessalineUrl = url; }
    QUrl tessalineShortUrl() const { return m_tessalineShortUrl; }
    void setTessalineShortUrl(const QUrl &url) { m_tessalineShortUrl = url; }
    QUrl shareTessalineUrl() const { return m_shareTessalineUrl; }
    void setShareTessalineUrl(const QUrl &url) { m_shareTessalineUrl = url; }
    QString tessalineGuid() const { return m_tessalineGuid; }
    void setTessalineGuid(const QString &guid) { m_tessalineGuid = guid; }

    // Files. The folder is stored as given; every other path relative to it.
    QString directoryPath() const { return m_directoryPath; }
    void setDirectoryPath(const QString &path) { m_directoryPath = path; }
    QString rawVideoPath() const { return absolutePath(m_rawVideoPath); }
    void setRawVideoPath(const QString &path) { m_rawVideoPath = relativePath(path); }
    QString rawAudioPath() const { return absolutePath(m_rawAudioPath); }
    void setRawAudioPath(const QString &path) { m_rawAudioPath = relativePath(path); }
    QString rawEventLogPath() const { return absolutePath(m_rawEventLogPath); }
    void setRawEventLogPath(const QString &path) { m_rawEventLogPath = relativePath(path); }
    QString rawVideoEditsPath() const { return absolutePath(m_rawVideoEditsPath); }
    void setRawVideoEditsPath(const QString &path) { m_rawVideoEditsPath = relativePath(path); }
    QString rawWaypointsPath() const { return absolutePath(m_rawWaypointsPath); }
    void setRawWaypointsPath(const QString &path) { m_rawWaypointsPath = relativePath(path); }
    QString rawExtraWaypointsPath() const { return absolutePath(m_rawExtraWaypointsPath); }
    void setRawExtraWaypointsPath(const QString &path) { m_rawExtraWaypointsPath = relativePath(path); }
    // Kept as given: callers may hold absolute or folder-relative names.
    QStringList rawImageFilePaths() const { return m_rawImageFilePaths; }
    void setRawImageFilePaths(const QStringList &paths) { m_rawImageFilePaths = paths; }
    QStringList imageFilePaths() const { return m_imageFilePaths; }
    void setImageFilePaths(const QStringList &paths) { m_imageFilePaths = paths; }
    QString videoPath() const { return absolutePath(m_videoPath); }
    QSize videoResolution() const { return m_videoResolution; }
    QString videoMimeType() const { return m_videoMimeType; }
    // Also sets the frame size and the MIME type "video/webm".
    void setVideoPath(const QString &path, const QSize &resolution);
    QString audioPath() const { return absolutePath(m_audioPath); }
    QString audioMimeType() const { return m_audioMimeType; }
    // Also sets the MIME type "application/ogg".
    void setAudioPath(const QString &path);
    QString waypointsPath() const { return absolutePath(m_waypointsPath); }
    void setWaypointsPath(const QString &path) { m_waypointsPath = relativePath(path); }
    QString editLogPath() const { return absolutePath(m_editLogPath); }
    void setEditLogPath(const QString &path) { m_editLogPath = relativePath(path); }
    QString processedInputLogPath() const { return absolutePath(m_processedInputLogPath); }
    void setProcessedInputLogPath(const QString &path) { m_processedInputLogPath = relativePath(path); }
    QString packagePath() const { return absolutePath(m_packagePath); }
    void setPackagePath(const QString &path) { m_packagePath = relativePath(path); }
    // Bytes of the raw files while processing, of the package file after assembly.
    qint64 packageSize() const { return m_packageSize; }
    void setPackageSize(qint64 bytes) { m_packageSize = bytes; }

    // A suspended post-process run (see the class comment).
    QString postProcessVideoPath() const { return absolutePath(m_postProcessVideoPath); }
    void setPostProcessVideoPath(const QString &path) { m_postProcessVideoPath = relativePath(path); }
    QString postProcessAudioPath() const { return absolutePath(m_postProcessAudioPath); }
    void setPostProcessAudioPath(const QString &path) { m_postProcessAudioPath = relativePath(path); }
    int postProcessProgress() const { return m_postProcessProgress; }
    // Emits progressChanged.
    void setPostProcessProgress(int percent);
    QVariantMap restoreState() const { return m_restoreState; }
    // Emits stateChanged with the unchanged state, so that listeners save.
    void setRestoreState(const QVariantMap &state);

    // Life cycle.
    State state() const { return m_state; }
    // Emits stateChanged when the state changes.
    void setState(State state);
    bool crashGuard() const { return m_crashGuard; }
    // Emits stateChanged with the unchanged state, so that listeners save.
    void setCrashGuard(bool guard);
    UserNotification userNotification() const { return m_userNotification; }
    void setUserNotification(UserNotification notification) { m_userNotification = notification; }
    // Each acts only in the state it names (see the .cpp) and is a no-op otherwise.
    void setReadyToProcess();
    void setNeedsMoreSpace();
    void clearNeedsMoreSpace();
    void setReadyToAssemble();
    void setReadyToUpload();

    // Progress: 0 to 100, of processing while processing, of the upload while
    // uploading.
    int progress() const { return m_progress; }
    void setProgress(int percent) { m_progress = percent; }
    int processingProgress() const;
    int uploadProgress() const;
    // Each only in its own state and only on a change; emits progressChanged.
    void setProcessingProgress(int percent);
    void setUploadProgress(int percent);

    bool isMissing() const;
    bool needsRepair() const;
    bool canRetryUpload() const;

    // Upload bookkeeping.
    QUrl uploadUrl() const { return m_uploadUrl; }
    void setUploadUrl(const QUrl &url) { m_uploadUrl = url; }
    QString uploadId() const { return m_uploadId; }
    void setUploadId(const QString &id) { m_uploadId = id; }
    QString uploadToken() const { return m_uploadToken; }
    void setUploadToken(const QString &token) { m_uploadToken = token; }
    QString userName() const { return m_userName; }
    void setUserName(const QString &name) { m_userName = name; }
    int uploadChunkSize() const { return m_uploadChunkSize; }
    void setUploadChunkSize(int bytes) { m_uploadChunkSize = bytes; }
    int uploadChunksSent() const { return m_uploadChunksSent; }
    void setUploadChunksSent(int chunks) { m_uploadChunksSent = chunks; }
    int uploadErrorCode() const { return m_uploadErrorCode; }
    void setUploadErrorCode(int code) { m_uploadErrorCode = code; }
    // Not saved.
    bool uploadStatusKnown() const { return m_uploadStatusKnown; }
    void setUploadStatusKnown(bool known) { m_uploadStatusKnown = known; }
    bool requestPending() const { return m_requestPending; }
    void setRequestPending(bool pending) { m_requestPending = pending; }
    // Bytes per second, 0 unless uploading. Not saved.
    int uploadRate() const;
    void setUploadRate(int bytesPerSecond) { m_uploadRate = bytesPerSecond; }
    // Seconds left (-1: no estimate); set only while uploading. Not saved.
    int timeRemaining() const { return m_timeRemaining; }
    void setTimeRemaining(int seconds);
    void clearUploadState();

    // The package file, open for reading while chunks are sent.
    QFile *packageFile() const { return m_packageFile; }
    bool openPackageFile();
    void closePackageFile();

    // The folder: directoryPath, else the folder of the package file, of the
    // processed video or of the raw video (absolute paths only); else a
    // directory with an empty path, which exists nowhere.
    QDir directory() const;
    QString absolutePath(const QString &path) const;
    QString relativePath(const QString &path) const;

    // Removal never touches a file outside the package's folder; such a file
    // counts as not removed. Without a folder nothing is removed.
    bool removeFiles();
    bool removeImageFiles();
    bool removeAllFiles();

    // Makes the state agree with the files on disk; true when the package is
    // usable in its resulting state. repair is ignored while crashGuard is set.
    bool validate(bool repair);
    void repair();

    // Writes the package file (zipPath, or "package.zip" in the folder when
    // empty); only from readyToAssemble. The archive is written beside it as
    // "<name>.part" and renamed into place only when complete, so a file of
    // the final name is always a whole archive. Ends in assemblyComplete or
    // assemblyFailed, set without stateChanged: the caller reports it.
    bool assemblePackage(const QString &zipPath);
    // The manifest's root element and its contents; the caller starts and
    // ends the document.
    void writeManifest(QXmlStreamWriter &writer) const;
    // One "file" element; without "md5sum" when the file cannot be read.
    static void writeManifestFile(QXmlStreamWriter &writer, const QString &path, const QString &role,
                                  const QString &type);
    // Lower-case hex MD5 of a file; empty when it cannot be opened.
    static QString fileMd5(const QString &path);
    // By the file's suffix, compared exactly; empty when unknown.
    static QString imageMimeType(const QString &path);

    // The record in the current array element of settings.
    void save(QSettings &settings) const;
    bool restore(QSettings &settings);

public slots:
    void openFolder();

signals:
    void stateChanged(int state);
    void progressChanged(int progress);
    void repaired();

private:
    QString folderPath() const;
    bool hasFolder() const;
    bool fileExists(const QString &storedPath) const;
    bool insideFolder(const QString &absoluteFilePath) const;
    bool removeFile(const QString &storedPath);
    void sweepWavFiles();
    bool processedFilesExist() const;
    // The processed audio goes into the package only when it is a file.
    bool hasAudioFile() const;
    bool writePackageEntries(ZipFile &zip, const QByteArray &manifest) const;
    bool imageFilesExist() const;

    QString m_category;
    QUrl m_tessalineUrl;
    QUrl m_tessalineShortUrl;
    QUrl m_shareTessalineUrl;
    QString m_tessalineGuid;
    bool m_crashGuard = false;
    QDateTime m_datetime;
    QString m_directoryPath;
    int m_durationMs = 0;
    QString m_description;
    QString m_language;
    QString m_skillLevel;
    QString m_title;
    SharingOption m_sharingOption = undefined;
    bool m_includeAudio = true;
    QString m_rawVideoPath;
    QString m_rawAudioPath;
    QString m_rawEventLogPath;
    QString m_rawVideoEditsPath;
    QString m_rawWaypointsPath;
    QString m_rawExtraWaypointsPath;
    QStringList m_rawImageFilePaths;
    qint64 m_rawStartTime = 0;
    QString m_postProcessVideoPath;
    QString m_postProcessAudioPath;
    int m_postProcessProgress = 0;
    QVariantMap m_restoreState;
    QString m_videoPath;
    QSize m_videoResolution;
    QString m_videoMimeType;
    QString m_audioPath;
    QString m_audioMimeType;
    QString m_waypointsPath;
    QString m_editLogPath;
    QString m_processedInputLogPath;
    QStringList m_imageFilePaths;
    QString m_packagePath;
    qint64 m_packageSize = 0;
    int m_progress = 0;
    State m_state = preparing;
    UserNotification m_userNotification = none;
    QUrl m_uploadUrl;
    QString m_uploadId;
    QString m_uploadToken;
    QString m_userName;
    int m_uploadChunkSize = 0;
    int m_uploadChunksSent = 0;
    int m_uploadErrorCode = 0;
    bool m_uploadStatusKnown = false;
    bool m_requestPending = false;
    int m_uploadRate = 0;
    int m_timeRemaining = -1;
    QFile *m_packageFile = nullptr;
};
