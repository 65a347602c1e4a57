#include "upload/ZipFile.h"

#include "core/UserOnlyFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>
#include <zlib.h>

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

// One entry being written. A deflated entry is compressed here and handed to
// minizip raw: minizip's own deflate marks every entry that zlib takes for
// text with the internal "text" attribute, and the package's entries carry 0.
class EntryWriter
{
public:
    EntryWriter(zipFile handle, bool store) : m_handle(handle), m_store(store) {}
    ~EntryWriter()
    {
        if (m_deflating)
            deflateEnd(&m_stream);
    }

    bool open(const QByteArray &name, const zip_fileinfo &info, int zip64)
    {
        if (zipOpenNewFileInZip4_64(m_handle, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    m_store ? 0 : Z_DEFLATED, m_store ? 0 : Z_DEFAULT_COMPRESSION, m_store ? 0 : 1,
                                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, Utf8NamesFlag, zip64)
            != ZIP_OK)
            return false;
        m_open = true;
        if (m_store)
            return true;
        if (deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY)
            != Z_OK)
            return false;
        m_deflating = true;
        return true;
    }

    bool write(const char *data, qint64 size)
    {
        if (size <= 0)
            return true;
        if (m_store)
            return zipWriteInFileInZip(m_handle, data, unsigned(size)) == ZIP_OK;
        m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef *>(data), z_size_t(size));
        m_size += size;
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_stream.avail_in = uInt(size);
        return pump(Z_NO_FLUSH);
    }

    // Closes the entry; false when anything written into it failed.
    bool close(bool ok)
    {
        if (!m_open)
            return false;
        if (m_store)
            return zipCloseFileInZip(m_handle) == ZIP_OK && ok;
        if (ok && m_deflating)
            ok = pump(Z_FINISH);
        return zipCloseFileInZipRaw64(m_handle, ZPOS64_T(m_size), m_crc) == ZIP_OK && ok;
    }

private:
    bool pump(int flush)
    {
        Bytef output[BlockSize];
        int result = Z_OK;
        do {
            m_stream.next_out = output;
            m_stream.avail_out = sizeof output;
            result = deflate(&m_stream, flush);
            if (result == Z_STREAM_ERROR)
                return false;
            const uInt produced = uInt(sizeof output - m_stream.avail_out);
            if (produced > 0 && zipWriteInFileInZip(m_handle, output, produced) != ZIP_OK)
                return false;
        } while (m_stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return true;
    }

    zipFile m_handle;
    bool m_store;
    bool m_open = false;
    bool m_deflating = false;
    z_stream m_stream = {};
    uLong m_crc = crc32(0, nullptr, 0);
    qint64 m_size = 0;
};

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
    EntryWriter entry(handleOf(m_handle), store);
    if (!entry.open(nameInZip.toUtf8(), entryInfo, zip64)) {
        entry.close(false);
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
        if (!entry.write(buffer, read)) {
            ok = false;
            break;
        }
    }
    // A copy that stopped short must not look like the whole file: the
    // caller treats any false result as a failed archive.
    if (ok && file.size() != file.pos())
        ok = false;
    return entry.close(ok);
}

bool ZipFile::addData(const QString &nameInZip, const QByteArray &data, bool store)
{
    if (!claimName(nameInZip))
        return false;
    zip_fileinfo entryInfo = {};
    entryInfo.dosDate = dosDateTime(QDateTime::currentDateTime());
    EntryWriter entry(handleOf(m_handle), store);
    if (!entry.open(nameInZip.toUtf8(), entryInfo, 0)) {
        entry.close(false);
        return false;
    }
    return entry.close(entry.write(data.constData(), data.size()));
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
