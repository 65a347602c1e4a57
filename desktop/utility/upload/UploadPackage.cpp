/*
 * Carries one recording from its raw files through processing and archive assembly to a finished
 * upload, and keeps that record in settings. m_state drives everything: the setReady methods step
 * forward only from the state before, validate steps back to the stage whose files still exist,
 * and repair tries to move on from there. File paths are stored relative to the folder that
 * folderPath finds, so code must pass them through absolutePath before touching the disk.
 * m_progress is shared by processing and upload and is set to 0 between the stages. save and
 * restore must name the same keys.
 */
#include "upload/UploadPackage.h"

#include "core/BuildInfo.h"
#include "core/CredentialProtection.h"
#include "core/ErrorLog.h"
#include "core/TimeCode.h"
#include "postprocess/PostProcessWorker.h"
#include "upload/ZipFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTime>
#include <QXmlStreamWriter>

#include <array>

#include <unistd.h>
#include <cstdio>

namespace {

// Counted in UTF-16 units, so a character outside the basic plane uses two of the hundred.
constexpr int MaxTitleLength = 100;

// A name's position is cast to and from State, so the order must follow the enum. The names are
// also what save writes: renaming one makes older records read as notFound.
constexpr std::array<const char *, 16> StateNames = {
    "preparing",      "readyToProcess", "processing",       "processingNeedsMoreSpace",
    "processingFailed", "processingComplete", "readyToAssemble", "assembling",
    "assemblyFailed", "assemblyComplete", "readyToUpload",   "uploading",
    "uploadFailed",   "uploadComplete", "notFound",         "missingFiles",
};
constexpr std::array<const char *, 4> SharingOptionNames = {"undefined", "public", "unlisted", "private"};
constexpr std::array<const char *, 3> UserNotificationNames = {"none", "foreground", "background"};

// The record's own keys, in the order they are written. A restore-state entry
// never overwrites one of them.
constexpr std::array<const char *, 45> RecordKeys = {
    "category", "tessalineUrl", "tessalineShortUrl", "crashGuard", "datetime", "description",
    "directoryPath", "duration", "imageFilePaths", "packagePath", "packageSize", "progress",
    "rawEventLogPath", "rawImageFilePaths", "rawStartTime", "rawVideoPath", "rawVideoEditsPath",
    "rawAudioPath", "includeAudio", "language", "postProcessVideoPath", "postProcessAudioPath",
    "editLogPath", "postProcessProgress", "shareTessalineUrl", "sharingOption", "skillLevel", "state",
    "title", "uploadChunkSize", "uploadChunksSent", "uploadErrorCode", "uploadToken", "uploadUrl",
    "uploadId", "tessalineGuid", "userName", "userNotification", "videoPath", "audioPath",
    "processedInputLogPath", "videoResolution", "rawWaypointsPath", "rawExtraWaypointsPath",
    "waypointsPath",
};

// Linear search with an exact, case-sensitive comparison. The tables state their size by hand; a
// slot left over would be a null pointer, which compares equal to an empty name.
template<size_t N>
int indexOfName(const std::array<const char *, N> &names, const QString &name)
{
    for (size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i]))
            return int(i);
    }
    return -1;
}

// An index outside the table gives a null string instead of reading past its end.
template<size_t N>
QString nameAt(const std::array<const char *, N> &names, int index)
{
    return index >= 0 && size_t(index) < N ? QString::fromLatin1(names[size_t(index)]) : QString();
}

bool isRecordKey(const QString &key)
{
    return indexOfName(RecordKeys, key) >= 0;
}

// The first characters of a text, without cutting a surrogate pair in half.
QString truncatedTitle(const QString &title)
{
    if (title.size() <= MaxTitleLength)
        return title;
    // If unit 99, the last one kept, is the first half of a pair, the cut moves to 99 units and
    // the whole character is dropped.
    int length = MaxTitleLength;
    if (title.at(length - 1).isHighSurrogate())
        --length;
    return title.left(length);
}

// The folder of an absolute file path; a relative path names no folder.
QString folderOf(const QString &path)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return QString();
    return QFileInfo(path).absolutePath();
}

} // namespace

// A size of (-1, -1) means that no resolution is known; restore uses the same value when the key
// is absent.
UploadPackage::UploadPackage(QObject *parent) : QObject(parent), m_videoResolution(-1, -1)
{
}

UploadPackage::~UploadPackage() = default;

QString UploadPackage::stateName(State state)
{
    return nameAt(StateNames, int(state));
}

// No value at all means a fresh record and gives preparing, while a value that cannot be
// understood gives notFound. A name is tried first, then a number: "uploadComplete" and "13" both
// give index 13, and "16" is past the table and gives notFound.
UploadPackage::State UploadPackage::stateFromVariant(const QVariant &value)
{
    if (!value.isValid())
        return preparing;
    bool isNumber = false;
    int number = 0;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString();
        const int index = indexOfName(StateNames, text);
        if (index >= 0)
            return State(index);
        // A settings file gives numbers back as text.
        number = text.trimmed().toInt(&isNumber);
    } else {
        number = value.toInt(&isNumber);
    }
    if (!isNumber || number < 0 || size_t(number) >= StateNames.size())
        return notFound;
    return State(number);
}

QString UploadPackage::sharingOptionName(SharingOption option)
{
    return nameAt(SharingOptionNames, int(option));
}

// Unknown or empty text becomes undefined, so a damaged setting is not mistaken for a real choice
// such as public.
UploadPackage::SharingOption UploadPackage::sharingOptionFromName(const QString &name)
{
    const int index = indexOfName(SharingOptionNames, name);
    return index < 0 ? undefined : SharingOption(index);
}

QString UploadPackage::userNotificationName(UserNotification notification)
{
    return nameAt(UserNotificationNames, int(notification));
}

UploadPackage::UserNotification UploadPackage::userNotificationFromName(const QString &name)
{
    const int index = indexOfName(UserNotificationNames, name);
    return index < 0 ? none : UserNotification(index);
}

// Public applies only when the key is missing. A stored text that is not one of the names gives
// undefined.
UploadPackage::SharingOption UploadPackage::defaultSharingOption(QSettings &settings)
{
    return sharingOptionFromName(
        settings.value(QStringLiteral("defaultSharingOption"), QStringLiteral("public")).toString());
}

void UploadPackage::setDefaultSharingOption(QSettings &settings, SharingOption option)
{
    settings.setValue(QStringLiteral("defaultSharingOption"), sharingOptionName(option));
}

void UploadPackage::setTitle(const QString &title)
{
    m_title = truncatedTitle(title);
}

void UploadPackage::setDuration(const TimeUtils::TimeCode &duration)
{
    m_durationMs = int(duration.toMilliseconds());
}

// The path, the resolution and the MIME type are set together. The MIME type is not saved, so
// restore goes through this method to get it back.
void UploadPackage::setVideoPath(const QString &path, const QSize &resolution)
{
    m_videoPath = relativePath(path);
    m_videoResolution = resolution;
    m_videoMimeType = QStringLiteral("video/webm");
}

void UploadPackage::setAudioPath(const QString &path)
{
    m_audioPath = relativePath(path);
    m_audioMimeType = QStringLiteral("application/ogg");
}

void UploadPackage::setPostProcessProgress(int percent)
{
    m_postProcessProgress = percent;
    emit progressChanged(percent);
}

// The state itself is unchanged, but stateChanged is still emitted so that listeners learn that
// the record has changed. setCrashGuard does the same.
void UploadPackage::setRestoreState(const QVariantMap &state)
{
    m_restoreState = state;
    emit stateChanged(m_state);
}

void UploadPackage::setState(State state)
{
    // Setting the current state again emits nothing, so listeners hear of real changes only.
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(m_state);
}

void UploadPackage::setCrashGuard(bool guard)
{
    m_crashGuard = guard;
    emit stateChanged(m_state);
}

void UploadPackage::setReadyToProcess()
{
    if (m_state != preparing)
        return;
    // A path that is unset or names no regular file counts as 0 bytes, so optional inputs need no
    // special case.
    const auto sizeOf = [this](const QString &storedPath) -> qint64 {
        if (storedPath.isEmpty())
            return 0;
        const QFileInfo info(absolutePath(storedPath));
        return info.isFile() ? info.size() : 0;
    };
    // Until the archive exists, the package size is the sum of the raw inputs; assemblePackage
    // later replaces it with the size of the archive.
    m_packageSize = sizeOf(m_rawEventLogPath) + sizeOf(m_rawVideoPath) + sizeOf(m_rawAudioPath)
                    + sizeOf(m_rawWaypointsPath) + sizeOf(m_rawExtraWaypointsPath);
    m_progress = 0;
    setState(readyToProcess);
}

// Works as a pair with clearNeedsMoreSpace: processing can pause for space and resume, and
// m_progress is kept over the pause. In any other state both calls do nothing.
void UploadPackage::setNeedsMoreSpace()
{
    if (m_state == processing)
        setState(processingNeedsMoreSpace);
}

void UploadPackage::clearNeedsMoreSpace()
{
    if (m_state == processingNeedsMoreSpace)
        setState(processing);
}

// Also clears m_progress, which still holds the last processing percentage and would otherwise
// carry over into the next stage.
void UploadPackage::setReadyToAssemble()
{
    if (m_state != processingComplete)
        return;
    m_progress = 0;
    setState(readyToAssemble);
}

void UploadPackage::setReadyToUpload()
{
    if (m_state != assemblyComplete)
        return;
    m_progress = 0;
    setState(readyToUpload);
}

// m_progress counts only while processing runs or waits for space. Earlier and failed or missing
// states give 0, and the later stages fall into the default and give 100, since processing lies
// behind them.
int UploadPackage::processingProgress() const
{
    switch (m_state) {
    case processing:
    case processingNeedsMoreSpace:
        return m_progress;
    case preparing:
    case readyToProcess:
    case processingFailed:
    case notFound:
    case missingFiles:
        return 0;
    default:
        return 100;
    }
}

int UploadPackage::uploadProgress() const
{
    // uploadFailed keeps the percentage the upload had reached. States before the upload fall into
    // the default and give 0, even when m_progress holds a processing percentage.
    switch (m_state) {
    case uploading:
    case uploadFailed:
        return m_progress;
    case uploadComplete:
    case notFound:
    case missingFiles:
        return 100;
    default:
        return 0;
    }
}

// A report that arrives after processing has ended or paused is dropped, so it cannot overwrite
// the progress of another stage. An unchanged value emits nothing. setUploadProgress follows the
// same rule for uploading.
void UploadPackage::setProcessingProgress(int percent)
{
    if (m_state != processing || percent == m_progress)
        return;
    m_progress = percent;
    emit progressChanged(percent);
}

void UploadPackage::setUploadProgress(int percent)
{
    if (m_state != uploading || percent == m_progress)
        return;
    m_progress = percent;
    emit progressChanged(percent);
}

bool UploadPackage::isMissing() const
{
    return m_state == notFound || m_state == missingFiles;
}

// A failed upload is left out on purpose of this set: its archive can be sent again, which
// canRetryUpload answers.
bool UploadPackage::needsRepair() const
{
    return m_state == processingFailed || m_state == assemblyFailed || isMissing();
}

// After a failed assembly or with files missing, a recorded archive path is enough for a yes. The
// file itself is not looked up here.
bool UploadPackage::canRetryUpload() const
{
    if (m_state == uploadFailed)
        return true;
    if (m_state == assemblyFailed || isMissing())
        return !m_packagePath.isEmpty();
    return false;
}

int UploadPackage::uploadRate() const
{
    return m_state == uploading ? m_uploadRate : 0;
}

void UploadPackage::setTimeRemaining(int seconds)
{
    if (m_state == uploading)
        m_timeRemaining = seconds;
}

// Drops what ties the package to one upload session, so that the next one starts at chunk 0 with
// no old token or address. m_progress and the error code are left alone.
void UploadPackage::clearUploadState()
{
    m_uploadChunkSize = 0;
    m_uploadChunksSent = 0;
    m_uploadRate = 0;
    m_uploadToken.clear();
    m_uploadId.clear();
    m_tessalineGuid.clear();
    m_uploadUrl.clear();
    m_uploadStatusKnown = false;
}

// Calling it again while the file is open succeeds and keeps the same file object. The file is a
// child of the package, so it is destroyed with the package if closePackageFile is not called.
bool UploadPackage::openPackageFile()
{
    if (m_packageFile)
        return true;
    auto *file = new QFile(packagePath(), this);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return false;
    }
    m_packageFile = file;
    return true;
}

void UploadPackage::closePackageFile()
{
    if (!m_packageFile)
        return;
    m_packageFile->close();
    // Deletion waits for the event loop, but the pointer is cleared at once, so the package file
    // can be reopened straight away.
    m_packageFile->deleteLater();
    m_packageFile = nullptr;
}

// An explicit folder wins. Otherwise the first absolute path among archive, video and raw video
// gives it: /rec/a/package.zip names /rec/a. If all are empty or relative, the result is empty,
// and callers must not turn that into a QDir, because an empty path there means the working
// folder.
QString UploadPackage::folderPath() const
{
    if (!m_directoryPath.isEmpty())
        return m_directoryPath;
    for (const QString *path : {&m_packagePath, &m_videoPath, &m_rawVideoPath}) {
        const QString folder = folderOf(*path);
        if (!folder.isEmpty())
            return folder;
    }
    return QString();
}

bool UploadPackage::hasFolder() const
{
    const QString folder = folderPath();
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

QDir UploadPackage::directory() const
{
    return QDir(folderPath());
}

// Turns a stored path into one usable on disk: in /rec/a, "img/1.png" becomes /rec/a/img/1.png. An
// absolute path is returned as it is, and so is a relative one when no folder is known, so the
// result may still be relative.
QString UploadPackage::absolutePath(const QString &path) const
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    const QString folder = folderPath();
    if (folder.isEmpty())
        return path;
    return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}

// The counterpart of absolutePath, used before storing. In /rec/a, /rec/a/v.webm becomes "v.webm",
// and a file elsewhere gets a path with "..", for example "../b/v.webm".
QString UploadPackage::relativePath(const QString &path) const
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return path;
    // Without a folder an absolute path stays absolute: made relative to the
    // working folder it would point elsewhere once that changes.
    const QString folder = folderPath();
    if (folder.isEmpty())
        return path;
    return QDir(folder).relativeFilePath(path);
}

bool UploadPackage::fileExists(const QString &storedPath) const
{
    return !storedPath.isEmpty() && QFileInfo(absolutePath(storedPath)).isFile();
}

bool UploadPackage::insideFolder(const QString &absoluteFilePath) const
{
    if (!hasFolder())
        return false;
    const QString folder = QFileInfo(folderPath()).canonicalFilePath();
    // The file's own folder, with links resolved; the file itself may be a
    // link, and removing it removes only the link.
    const QString parent = QFileInfo(QFileInfo(absoluteFilePath).absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || parent.isEmpty())
        return false;
    // The slash keeps a neighbour with the same beginning out: /rec/ab starts with /rec/a but does
    // not lie in it. Both sides are canonical, so links and ".." cannot hide where the file really
    // is.
    return parent == folder || parent.startsWith(folder + QLatin1Char('/'));
}

// Succeeds when the file is gone afterwards, so an unset path or a missing file counts as success.
// Refuses paths that lie outside the recording's folder, because stored paths may be absolute or
// climb out with "..".
bool UploadPackage::removeFile(const QString &storedPath)
{
    if (storedPath.isEmpty())
        return true;
    const QString path = QDir::cleanPath(absolutePath(storedPath));
    const QFileInfo info(path);
    // exists() follows links, so a link to a missing target reports false. The second test keeps
    // such a link from being taken for an already removed file.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (QDir::isRelativePath(path) || !insideFolder(path)) {
        reportError(QStringLiteral("Not removing %1: it lies outside the recording's folder").arg(path), false);
        return false;
    }
    // A real folder is not removed and counts as a failure. A link to a folder passes, and only
    // the link is deleted.
    if (info.isDir() && !info.isSymLink())
        return false;
    // If the removal fails because something else deleted the file in the meantime, the goal is
    // still reached.
    return QFile::remove(path) || !QFileInfo::exists(path);
}

bool UploadPackage::removeImageFiles()
{
    const QStringList &images = m_rawImageFilePaths.isEmpty() ? m_imageFilePaths : m_rawImageFilePaths;
    bool ok = true;
    for (const QString &image : images)
        ok = removeFile(image) && ok;
    return ok;
}

void UploadPackage::sweepWavFiles()
{
    // Left-over takes and silences of the preview. Only in a real folder of
    // the package: an unset folder would otherwise mean the working folder.
    if (!hasFolder())
        return;
    const QDir folder(folderPath());
    const QStringList wavFiles = folder.entryList({QStringLiteral("*.wav")}, QDir::Files);
    for (const QString &name : wavFiles)
        QFile::remove(folder.filePath(name));
}

// Deletes the raw and processed files but leaves the archive, so an assembled package can still be
// uploaded. The path fields keep their values.
bool UploadPackage::removeFiles()
{
    bool ok = true;
    for (const QString *path : {&m_rawEventLogPath, &m_rawVideoPath, &m_rawVideoEditsPath, &m_rawAudioPath,
                                &m_videoPath, &m_audioPath, &m_editLogPath, &m_rawWaypointsPath,
                                &m_rawExtraWaypointsPath, &m_waypointsPath}) {
        // The call stands before "&& ok" so that one failure does not stop the remaining removals;
        // the other order would skip them.
        ok = removeFile(*path) && ok;
    }
    ok = removeImageFiles() && ok;
    ok = removeFile(m_processedInputLogPath) && ok;
    // These files are not part of the record, so a failure to delete one does not affect the
    // result.
    sweepWavFiles();
    return ok;
}

bool UploadPackage::removeAllFiles()
{
    // Both results are taken before they are combined, so the archive is removed even when another
    // file could not be.
    const bool filesRemoved = removeFiles();
    const bool packageRemoved = removeFile(m_packagePath);
    if (hasFolder())
        QDir().rmdir(folderPath()); // only an empty folder goes
    return filesRemoved && packageRemoved;
}

void UploadPackage::openFolder()
{
    if (hasFolder())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(folderPath()).absolutePath()));
}

// The audio track is not asked for here, because a recording may have none; hasAudioFile decides
// that separately.
bool UploadPackage::processedFilesExist() const
{
    return fileExists(m_videoPath) && fileExists(m_waypointsPath) && fileExists(m_processedInputLogPath);
}

// A recording without images passes, since there is nothing to be missing.
bool UploadPackage::imageFilesExist() const
{
    for (const QString &image : m_imageFilePaths) {
        if (!QFileInfo(absolutePath(image)).isFile())
            return false;
    }
    return true;
}

// Checks that the files the state needs are there and falls back stage by stage when they are not.
// True means that the files for the resulting state exist, not that the state is a good one:
// processingFailed with its raw files present also returns true. With repair set, it also moves
// failed states forward where the files allow it.
bool UploadPackage::validate(bool repair)
{
    if (!hasFolder()) {
        if (m_state == uploadComplete)
            return true;
        // With the folder gone, the upload fields can still prove that everything was sent: 3
        // chunks of 5 MiB cover a 14 MiB archive. The casts matter because 2048 chunks of 1 MiB
        // already exceed a 32-bit int.
        const bool uploadRecordComplete = !m_uploadUrl.isEmpty() && !m_uploadToken.isEmpty() && m_progress == 100
                                          && m_packageSize > 0
                                          && qint64(m_uploadChunksSent) * qint64(m_uploadChunkSize) >= m_packageSize;
        if (repair && uploadRecordComplete) {
            clearUploadState();
            setState(uploadComplete);
            return true;
        }
        setState(notFound);
        return false;
    }
    // A package the post-processor was working on when the program ended is
    // not trusted to repair itself.
    if (m_crashGuard)
        repair = false;

    switch (m_state) {
    case preparing:
    case readyToProcess:
    case processing:
    case processingFailed:
        // Everything up to a failed processing run can be done again from these three raw files;
        // without one of them nothing earlier is left to fall back to.
        if (!fileExists(m_rawWaypointsPath) || !fileExists(m_rawVideoPath) || !fileExists(m_rawEventLogPath)) {
            setState(missingFiles);
            return false;
        }
        // The crash guard shows that the run was cut off, so it must not be taken for one still
        // going on.
        if (m_crashGuard && m_state == processing)
            setState(processingFailed);
        return true;
    case processingComplete:
        if (processedFilesExist())
            return true;
        setState(processingFailed);
        // Runs again under the new state, which checks the raw files. The fallbacks go from
        // archive to processed files to raw files and end there, so the recursion stops.
        return validate(repair);
    case readyToAssemble:
    case assembling:
    case assemblyFailed:
        if (!imageFilesExist()) {
            setState(missingFiles);
            return false;
        }
        // Images are checked before this because processing does not bring them back. If only
        // processed files are missing, the package drops to processingFailed and can be processed
        // again.
        if (processedFilesExist()) {
            if (repair && m_state == assemblyFailed)
                setState(readyToAssemble);
            return true;
        }
        setState(processingFailed);
        return validate(repair);
    case assemblyComplete:
    case readyToUpload:
    case uploading:
    case uploadFailed:
        if (fileExists(m_packagePath)) {
            if (repair && m_state == uploadFailed)
                setState(readyToUpload);
            return true;
        }
        // Without the archive the package has to be assembled again. Example with repair set: an
        // uploading package whose archive is gone becomes assemblyFailed, and then readyToAssemble
        // if its images and processed files exist.
        setState(assemblyFailed);
        return validate(repair);
    case notFound:
    case missingFiles:
        if (!repair)
            return false;
        // Starts from the most finished product: an existing archive makes all other files
        // unnecessary. Otherwise the assembly checks take over and fall back further if needed.
        if (fileExists(m_packagePath)) {
            setState(assemblyComplete);
            return true;
        }
        setState(assemblyFailed);
        return validate(true);
    case processingNeedsMoreSpace:
    case uploadComplete:
        return true;
    }
    return false;
}

// Makes one attempt suited to the current state and emits repaired only if the package has left
// the failed and missing states. It can therefore end without a signal. Finding missing files
// again may leave it in processingFailed, which takes a second call to restart.
void UploadPackage::repair()
{
    switch (m_state) {
    case processingFailed:
        // The saved progress of the post-processor is dropped so that processing starts afresh.
        // The crash guard must be cleared before validate, which ignores the repair request while
        // it is set.
        setRestoreState(QVariantMap());
        setCrashGuard(false);
        if (validate(true))
            setState(readyToProcess);
        break;
    case assemblyFailed:
        // assemblePackage refuses every other state. It runs within this call, so the call returns
        // only after the archive has been written or has failed.
        setState(readyToAssemble);
        if (assemblePackage(QString()))
            setReadyToUpload();
        break;
    case notFound:
    case missingFiles:
        validate(true);
        break;
    default:
        break;
    }
    switch (m_state) {
    case processingFailed:
    case assemblyFailed:
    case uploadFailed:
    case notFound:
    case missingFiles:
        break;
    default:
        emit repaired();
    }
}

bool UploadPackage::hasAudioFile() const
{
    return fileExists(m_audioPath);
}

// Reads in 4096-byte blocks, so a large video is not loaded into memory. A file that cannot be
// opened gives an empty string, and the manifest entry then has no md5sum.
QString UploadPackage::fileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    char buffer[4096];
    for (;;) {
        const qint64 read = file.read(buffer, sizeof buffer);
        if (read < 1)
            break;
        hash.addData(QByteArrayView(buffer, read));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Goes by the file name only; the content is not read. An unlisted suffix gives an empty type, and
// the image still gets its manifest entry.
QString UploadPackage::imageMimeType(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return QStringLiteral("image/tiff");
    if (suffix == QLatin1String("bmp"))
        return QStringLiteral("image/bmp");
    if (suffix == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    return QString();
}

void UploadPackage::writeManifestFile(QXmlStreamWriter &writer, const QString &path, const QString &role,
                                      const QString &type)
{
    // The attributes belong to this element only until the next element is written, so they must
    // follow directly.
    writer.writeEmptyElement(QStringLiteral("file"));
    const QString md5 = fileMd5(path);
    if (!md5.isEmpty())
        writer.writeAttribute(QStringLiteral("md5sum"), md5);
    // Only the bare file name is written, and writePackageEntries names its archive entries the
    // same way. The two must stay in step, and file names must be unique within a package even if
    // the folders differ.
    writer.writeAttribute(QStringLiteral("path"), QFileInfo(path).fileName());
    writer.writeAttribute(QStringLiteral("role"), role);
    writer.writeAttribute(QStringLiteral("type"), type);
}

void UploadPackage::writeManifest(QXmlStreamWriter &writer) const
{
    // Asked once, so that the audio element and the audio entry under contents are either both
    // there or both absent.
    const bool withAudio = hasAudioFile();
    const auto text = [&writer](const char *name, const QString &value) {
        writer.writeTextElement(QLatin1String(name), value);
    };

    writer.writeStartElement(QStringLiteral("manifest"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));

    writer.writeStartElement(QStringLiteral("tessaline"));
    text("category", m_category);
    // The time is converted to UTC first because the "Z" is literal text in the format. An invalid
    // date leaves the element empty.
    text("datetime", m_datetime.isValid()
                         ? m_datetime.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'"))
                         : QString());
    text("description", m_description);
    // A time of day: a recording of a day or longer wraps.
    text("duration", QTime(0, 0).addMSecs(m_durationMs).toString(QStringLiteral("hh:mm:ss.zzz")));
    text("language", m_language);
    text("skill-level", m_skillLevel);
    text("title", m_title);
    writer.writeEmptyElement(QStringLiteral("sharing"));
    writer.writeAttribute(QStringLiteral("option"), sharingOptionName(m_sharingOption));
    writer.writeEmptyElement(QStringLiteral("video"));
    writer.writeAttribute(QStringLiteral("width"), QString::number(m_videoResolution.width()));
    writer.writeAttribute(QStringLiteral("height"), QString::number(m_videoResolution.height()));
    writer.writeAttribute(QStringLiteral("src"), QFileInfo(videoPath()).fileName());
    writer.writeAttribute(QStringLiteral("type"), m_videoMimeType);
    if (withAudio) {
        writer.writeEmptyElement(QStringLiteral("audio"));
        writer.writeAttribute(QStringLiteral("src"), QFileInfo(audioPath()).fileName());
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("application/ogg"));
    }
    writer.writeEmptyElement(QStringLiteral("waypoints"));
    writer.writeAttribute(QStringLiteral("src"), QFileInfo(waypointsPath()).fileName());
    writer.writeEndElement(); // tessaline

    writer.writeStartElement(QStringLiteral("contents"));
    writeManifestFile(writer, videoPath(), QStringLiteral("video"), m_videoMimeType);
    if (withAudio)
        writeManifestFile(writer, audioPath(), QStringLiteral("audio"), m_audioMimeType);
    writeManifestFile(writer, waypointsPath(), QStringLiteral("waypoints"), QStringLiteral("text/xml"));
    writeManifestFile(writer, editLogPath(), QStringLiteral("edits"), QStringLiteral("text/plain"));
    writeManifestFile(writer, processedInputLogPath(), QStringLiteral("input-events"),
                      QStringLiteral("application/json"));
    for (const QString &image : m_imageFilePaths) {
        const QString path = absolutePath(image);
        writeManifestFile(writer, path, QStringLiteral("image"), imageMimeType(path));
    }
    writer.writeEndElement(); // contents

    writer.writeStartElement(QStringLiteral("recorder"));
    text("build", BuildInfo::buildText());
    text("name", QCoreApplication::applicationName());
    text("platform", QStringLiteral("Win32"));
    text("version", BuildInfo::versionText());
    writer.writeEndElement(); // recorder
}

// Adds the files that writeManifest lists, so a file added to one must be added to the other. The
// first failure ends the work, and the caller throws the partial archive away.
bool UploadPackage::writePackageEntries(ZipFile &zip, const QByteArray &manifest) const
{
    const auto add = [&zip](const QString &path, bool store) {
        return zip.addFile(QFileInfo(path).fileName(), path, store);
    };
    if (!zip.addData(QStringLiteral("manifest.xml"), manifest, false))
        return false;
    if (!add(videoPath(), true))
        return false;
    if (hasAudioFile() && !add(audioPath(), true))
        return false;
    if (!add(waypointsPath(), false) || !add(editLogPath(), true) || !add(processedInputLogPath(), true))
        return false;
    for (const QString &image : m_imageFilePaths) {
        if (!add(absolutePath(image), true))
            return false;
    }
    return true;
}

namespace {

// The finished archive reaches the disk before it takes its final name, so
// that a file of that name is never a partial archive, even after a power cut.
bool syncFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ::fsync(file.handle()) == 0;
}

} // namespace

// Writes the archive under a temporary name and moves it into place once complete. The states are
// assigned directly and emit no stateChanged: the caller learns the outcome from the return value
// and goes on with setReadyToUpload, which does emit.
bool UploadPackage::assemblePackage(const QString &zipPath)
{
    if (m_state != readyToAssemble)
        return false;
    // Without a folder of its own the package has no place for its archive
    // (an empty folder path must not mean the working folder).
    if (zipPath.isEmpty() && !hasFolder()) {
        m_state = assemblyFailed;
        return false;
    }
    const QString path = zipPath.isEmpty() ? QDir(folderPath()).absoluteFilePath(QStringLiteral("package.zip"))
                                           : QFileInfo(zipPath).absoluteFilePath();
    // The temporary file lies in the same folder as the final one, because a rename is atomic only
    // within one file system.
    const QString partPath = path + QStringLiteral(".part");
    m_state = assembling;

    // The manifest, with its checksums, is built before the archive is opened, so the listed files
    // must not change until they have been added.
    QByteArray manifest;
    {
        QXmlStreamWriter writer(&manifest);
        writer.setAutoFormatting(true);
        writer.writeStartDocument();
        writeManifest(writer);
        writer.writeEndDocument();
    }

    ZipFile zip(partPath);
    bool ok = zip.open();
    ok = ok && writePackageEntries(zip, manifest);
    // close() stands first so that it runs even after a failure. It must also come before
    // syncFile, which can only flush what has been handed to the system.
    ok = zip.close() && ok;
    ok = ok && syncFile(partPath);
    // rename() replaces an existing archive in one step, while QFile::rename refuses when the
    // target exists. If an earlier step failed, the old archive is still untouched.
    ok = ok && ::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        QFile::remove(partPath);
        m_state = assemblyFailed;
        return false;
    }
    m_packagePath = relativePath(path);
    m_packageSize = QFileInfo(path).size();
    m_state = assemblyComplete;
    return true;
}

// Writes the whole record into the settings' current group. State, sharing option and notification
// are stored by name, so the record does not depend on enum values, and the upload token goes
// through protectString first.
void UploadPackage::save(QSettings &settings) const
{
    settings.setValue(QStringLiteral("category"), m_category);
    settings.setValue(QStringLiteral("tessalineUrl"), m_tessalineUrl);
    settings.setValue(QStringLiteral("tessalineShortUrl"), m_tessalineShortUrl);
    settings.setValue(QStringLiteral("crashGuard"), m_crashGuard);
    settings.setValue(QStringLiteral("datetime"), m_datetime);
    settings.setValue(QStringLiteral("description"), m_description);
    settings.setValue(QStringLiteral("directoryPath"), m_directoryPath);
    settings.setValue(QStringLiteral("duration"), m_durationMs);
    settings.setValue(QStringLiteral("imageFilePaths"), m_imageFilePaths);
    settings.setValue(QStringLiteral("packagePath"), m_packagePath);
    settings.setValue(QStringLiteral("packageSize"), m_packageSize);
    settings.setValue(QStringLiteral("progress"), m_progress);
    settings.setValue(QStringLiteral("rawEventLogPath"), m_rawEventLogPath);
    settings.setValue(QStringLiteral("rawImageFilePaths"), m_rawImageFilePaths);
    settings.setValue(QStringLiteral("rawStartTime"), m_rawStartTime);
    settings.setValue(QStringLiteral("rawVideoPath"), m_rawVideoPath);
    settings.setValue(QStringLiteral("rawVideoEditsPath"), m_rawVideoEditsPath);
    settings.setValue(QStringLiteral("rawAudioPath"), m_rawAudioPath);
    settings.setValue(QStringLiteral("includeAudio"), m_includeAudio);
    settings.setValue(QStringLiteral("language"), m_language);
    settings.setValue(QStringLiteral("postProcessVideoPath"), m_postProcessVideoPath);
    settings.setValue(QStringLiteral("postProcessAudioPath"), m_postProcessAudioPath);
    settings.setValue(QStringLiteral("editLogPath"), m_editLogPath);
    settings.setValue(QStringLiteral("postProcessProgress"), m_postProcessProgress);
    settings.setValue(QStringLiteral("shareTessalineUrl"), m_shareTessalineUrl);
    settings.setValue(QStringLiteral("sharingOption"), sharingOptionName(m_sharingOption));
    settings.setValue(QStringLiteral("skillLevel"), m_skillLevel);
    settings.setValue(QStringLiteral("state"), stateName(m_state));
    settings.setValue(QStringLiteral("title"), m_title);
    settings.setValue(QStringLiteral("uploadChunkSize"), m_uploadChunkSize);
    settings.setValue(QStringLiteral("uploadChunksSent"), m_uploadChunksSent);
    settings.setValue(QStringLiteral("uploadErrorCode"), m_uploadErrorCode);
    settings.setValue(QStringLiteral("uploadToken"), protectString(m_uploadToken));
    settings.setValue(QStringLiteral("uploadUrl"), m_uploadUrl);
    settings.setValue(QStringLiteral("uploadId"), m_uploadId);
    settings.setValue(QStringLiteral("tessalineGuid"), m_tessalineGuid);
    settings.setValue(QStringLiteral("userName"), m_userName);
    settings.setValue(QStringLiteral("userNotification"), userNotificationName(m_userNotification));
    settings.setValue(QStringLiteral("videoPath"), m_videoPath);
    settings.setValue(QStringLiteral("audioPath"), m_audioPath);
    settings.setValue(QStringLiteral("processedInputLogPath"), m_processedInputLogPath);
    settings.setValue(QStringLiteral("videoResolution"), m_videoResolution);
    settings.setValue(QStringLiteral("rawWaypointsPath"), m_rawWaypointsPath);
    settings.setValue(QStringLiteral("rawExtraWaypointsPath"), m_rawExtraWaypointsPath);
    settings.setValue(QStringLiteral("waypointsPath"), m_waypointsPath);

    // A state key left from an earlier save would make a cleared state come
    // back after a restart and resume a run that no longer matches its files.
    for (const QString &key : PostProcessWorker::stateKeys()) {
        if (!m_restoreState.contains(key))
            settings.remove(key);
    }
    for (auto it = m_restoreState.cbegin(); it != m_restoreState.cend(); ++it) {
        // A restore-state entry with the name of a record field is skipped, since it would replace
        // the value just written above.
        if (!isRecordKey(it.key()))
            settings.setValue(it.key(), it.value());
    }
}

// Missing keys give empty or zero values, and the result is true whatever the settings hold. The
// files are not checked here; that is the work of validate.
bool UploadPackage::restore(QSettings &settings)
{
    const auto text = [&settings](const char *key) { return settings.value(QLatin1String(key)).toString(); };
    const auto path = [this, &text](const char *key) { return relativePath(text(key)); };

    m_category = text("category");
    m_tessalineUrl = settings.value(QStringLiteral("tessalineUrl")).toUrl();
    m_tessalineShortUrl = settings.value(QStringLiteral("tessalineShortUrl")).toUrl();
    m_crashGuard = settings.value(QStringLiteral("crashGuard")).toBool();
    m_datetime = settings.value(QStringLiteral("datetime")).toDateTime();
    m_description = text("description");
    // Must be read before the first use of path(), because relativePath needs the folder to
    // shorten an absolute path.
    m_directoryPath = text("directoryPath");
    m_durationMs = settings.value(QStringLiteral("duration")).toInt();
    m_imageFilePaths = settings.value(QStringLiteral("imageFilePaths")).toStringList();
    // Without a saved folder, an absolute archive path takes that role for a new object: after
    // /rec/a/package.zip, a log at /rec/a/events.log is stored as "events.log".
    m_packagePath = path("packagePath");
    m_packageSize = settings.value(QStringLiteral("packageSize")).toLongLong();
    m_progress = settings.value(QStringLiteral("progress")).toInt();
    m_rawEventLogPath = path("rawEventLogPath");
    m_rawImageFilePaths = settings.value(QStringLiteral("rawImageFilePaths")).toStringList();
    m_rawStartTime = settings.value(QStringLiteral("rawStartTime")).toLongLong();
    m_rawVideoPath = path("rawVideoPath");
    m_rawVideoEditsPath = path("rawVideoEditsPath");
    m_rawAudioPath = path("rawAudioPath");
    // Audio counts as included when the record does not say, unlike the other flags, which default
    // to false.
    m_includeAudio = settings.value(QStringLiteral("includeAudio"), true).toBool();
    m_language = text("language");
    m_postProcessVideoPath = path("postProcessVideoPath");
    m_postProcessAudioPath = path("postProcessAudioPath");
    m_editLogPath = path("editLogPath");
    setPostProcessProgress(settings.value(QStringLiteral("postProcessProgress")).toInt());
    m_shareTessalineUrl = settings.value(QStringLiteral("shareTessalineUrl")).toUrl();
    m_sharingOption = sharingOptionFromName(text("sharingOption"));
    m_skillLevel = text("skillLevel");
    // Accepts the name that save writes as well as a plain number.
    setState(stateFromVariant(settings.value(QStringLiteral("state"))));
    // Cut again here because the settings may hold a title longer than setTitle allows.
    m_title = truncatedTitle(text("title"));
    m_uploadChunkSize = settings.value(QStringLiteral("uploadChunkSize")).toInt();
    m_uploadChunksSent = settings.value(QStringLiteral("uploadChunksSent")).toInt();
    m_uploadErrorCode = settings.value(QStringLiteral("uploadErrorCode")).toInt();
    m_uploadToken = unprotectString(settings.value(QStringLiteral("uploadToken")).toByteArray());
    m_uploadUrl = settings.value(QStringLiteral("uploadUrl")).toUrl();
    m_uploadId = text("uploadId");
    m_tessalineGuid = text("tessalineGuid");
    m_userName = text("userName");
    m_userNotification = userNotificationFromName(text("userNotification"));
    const QString videoPath = text("videoPath");
    const QSize videoResolution = settings.value(QStringLiteral("videoResolution"), QSize(-1, -1)).toSize();
    // Without a video only the resolution is taken over, so no MIME type is set for a file that
    // does not exist.
    if (videoPath.isEmpty())
        m_videoResolution = videoResolution;
    else
        setVideoPath(videoPath, videoResolution);
    const QString audioPath = text("audioPath");
    if (!audioPath.isEmpty())
        setAudioPath(audioPath);
    m_processedInputLogPath = path("processedInputLogPath");
    m_rawWaypointsPath = path("rawWaypointsPath");
    m_rawExtraWaypointsPath = path("rawExtraWaypointsPath");
    m_waypointsPath = path("waypointsPath");

    QVariantMap saved;
    const QStringList keys = PostProcessWorker::stateKeys();
    for (const QString &key : keys) {
        if (settings.contains(key))
            saved.insert(key, settings.value(key));
    }
    // Post-processing can resume only from a full set of keys. If even one is missing, the rest is
    // dropped, so a half-written record does not resume with mixed values.
    if (saved.size() == keys.size())
        setRestoreState(saved);
    else
        m_restoreState.clear();
    return true;
}
