#include "upload/ZipFile.h"

#include "core/UserOnlyFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>

namespace {

constexpr qint64 BlockSize = 4096;
constexpr qint64 Zip64Threshold = 0xFFFFFFFFLL;
// General-purpose flag bit 11: the entry's name is UTF-8.
constexpr uLong Utf8NamesFlag = 0x800;

// MS-DOS date and time of a local time: two-second resolution, years from
// 1980 (earlier times are clamped to its first day).
uLong dosDateTime(const QDateTime &localTime)
{
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    if (!date.isValid() || date.year() < 1980)
        return (1u << 21) | (1u << 16); // 1980-01-01 00:00:00
    const uLong year = uLong(qMin(date.year(), 2107) - 1980);
    return (year << 25) | (uLong(date.month()) << 21) | (uLong(date.day()) << 16) | (uLong(time.hour()) << 11)
           | (uLong(time.minute()) << 5) | (uLong(time.second()) / 2);
}

zipFile handleOf(void *handle)
{
    return static_cast<zipFile>(handle);
}

} // namespace

ZipFile::ZipFile(QObject *parent) : QObject(parent)
{
}

ZipFile::ZipFile(const QString &fileName, QObject *parent) : QObject(parent), m_fileName(fileName)
{
}

ZipFile::~ZipFile()
{
    close();
}

bool ZipFile::open(const QString &fileName)
{
    m_fileName = fileName;
    return open();
}

bool ZipFile::open()
{
    close();
    if (m_fileName.isEmpty())
        return false;
    // minizip creates through fopen, which leaves the mode to the umask: the
    // file is made (or narrowed) user-only first, and minizip truncates it.
    QFile file(m_fileName);
    if (!UserOnlyFiles::open(file, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.close();
    // minizip's own 64-bit stdio functions; APPEND_STATUS_CREATE truncates
    // an existing file.
    m_handle = zipOpen64(QFile::encodeName(m_fileName).constData(), APPEND_STATUS_CREATE);
    m_names.clear();
    return m_handle != nullptr;
}

bool ZipFile::claimName(const QString &nameInZip)
{
    if (!m_handle || nameInZip.isEmpty() || m_names.contains(nameInZip))
        return false;
    m_names.insert(nameInZip);
    return true;
}

bool ZipFile::addFile(const QString &nameInZip, const QString &filePath, bool store)
{
    const QFileInfo info(filePath);
    if (!m_handle || !info.isFile())
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (!claimName(nameInZip))
        return false;

    zip_fileinfo entryInfo = {};
    entryInfo.dosDate = dosDateTime(info.lastModified().toLocalTime());
    const int zip64 = info.size() > Zip64Threshold ? 1 : 0;
    const QByteArray name = nameInZip.toUtf8();
    if (zipOpenNewFileInZip4_64(handleOf(m_handle), name.constData(), &entryInfo, nullptr, 0, nullptr, 0, nullptr,
                                store ? 0 : Z_DEFLATED, store ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, Utf8NamesFlag, zip64)
        != ZIP_OK) {
        return false;
    }

    bool ok = true;
    char buffer[BlockSize];
    for (;;) {
        const qint64 read = file.read(buffer, BlockSize);
        if (read < 0) {
            ok = false; // the copy stops; the entry is incomplete
            break;
        }
        if (read == 0)
            break;
        if (zipWriteInFileInZip(handleOf(m_handle), buffer, unsigned(read)) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    // A copy that stopped short must not look like the whole file: the
    // caller treats any false result as a failed archive.
    if (ok && file.size() != file.pos())
        ok = false;
    if (zipCloseFileInZip(handleOf(m_handle)) != ZIP_OK)
        ok = false;
    return ok;
}

bool ZipFile::addData(const QString &nameInZip, const QByteArray &data, bool store)
{
    if (!claimName(nameInZip))
        return false;
    zip_fileinfo entryInfo = {};
    entryInfo.dosDate = dosDateTime(QDateTime::currentDateTime());
    const QByteArray name = nameInZip.toUtf8();
    if (zipOpenNewFileInZip4_64(handleOf(m_handle), name.constData(), &entryInfo, nullptr, 0, nullptr, 0, nullptr,
                                store ? 0 : Z_DEFLATED, store ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, Utf8NamesFlag, 0)
        != ZIP_OK) {
        return false;
    }
    bool ok = true;
    if (!data.isEmpty() && zipWriteInFileInZip(handleOf(m_handle), data.constData(), unsigned(data.size())) != ZIP_OK)
        ok = false;
    if (zipCloseFileInZip(handleOf(m_handle)) != ZIP_OK)
        ok = false;
    return ok;
}

bool ZipFile::close()
{
    if (!m_handle)
        return true;
    const int result = zipClose(handleOf(m_handle), nullptr);
    m_handle = nullptr;
    m_names.clear();
    return result == ZIP_OK;
}
