/*
 * Signs, writes, reads and checks the fixed-size header at the start of a binary file. Writing
 * fills in the file size, signs the record and stores it at offset 0; reading loads the same
 * number of bytes and tests signature, format ID, version and file size in turn. The first failed
 * test sets the error code and ends the check.
 */
#include "core/BinaryFileHeader.h"

#include "core/ErrorLog.h"

#include <QCryptographicHash>
#include <QIODevice>

// Smaller sizes are raised to CommonSize, so the common fields always fit.
BinaryFileHeader::BinaryFileHeader(int size)
    : bytes(qMax(size, CommonSize), '\0')
{
}

bool BinaryFileHeader::setData(const QByteArray &fileBytes)
{
    // A short read from a truncated file fails here and leaves the record unchanged.
    if (fileBytes.size() != bytes.size())
        return false;
    bytes = fileBytes;
    return true;
}

void BinaryFileHeader::setSignature(const QByteArray &digest)
{
    Q_ASSERT(digest.size() == SignatureSize);
    // The digest must be exactly 16 bytes, or the replacement would change the record's length and
    // shift its fields.
    bytes.replace(0, SignatureSize, digest.left(SignatureSize));
}

QByteArray computeHeaderSignature(const BinaryFileHeader &header)
{
    const QByteArray &bytes = header.data();
    // Leaves out the bytes that hold the signature, so the digest is the same before and after it
    // is stored.
    return QCryptographicHash::hash(
        QByteArrayView(bytes).sliced(BinaryFileHeader::SignatureSize), QCryptographicHash::Md5);
}

namespace {

bool verifyHeader(const BinaryFileHeader &header, quint8 expectedId, quint8 expectedVersion,
                  ErrorCodes::ErrorCode &error)
{
    // Checked first, because the other fields mean nothing in a damaged record.
    const QByteArray computed = computeHeaderSignature(header);
    if (computed != header.signature()) {
        trace(QStringLiteral("binary file header signature check failed. Computed %1, read: %2")
                  .arg(QString::fromLatin1(computed.toHex()),
                       QString::fromLatin1(header.signature().toHex())));
        error = ErrorCodes::HeaderSignatureMismatch;
        return false;
    }
    if (header.formatId() != expectedId) {
        trace(QStringLiteral("binary file format ID check failed"));
        error = ErrorCodes::HeaderFormatIdMismatch;
        return false;
    }
    if (header.formatVersion() != expectedVersion) {
        trace(QStringLiteral("binary file format version check failed"));
        error = ErrorCodes::HeaderVersionMismatch;
        return false;
    }
    return true;
}

} // namespace

void writeBinaryFileHeader(BinaryFileHeader &header, QIODevice *device, ErrorCodes::ErrorCode &error)
{
    // The size lies in the signed bytes and must be set before signing. The device must already
    // hold the complete file, with room kept for the header, since the write at offset 0 replaces
    // what is there.
    header.setFileSize(device->size());
    header.setSignature(computeHeaderSignature(header));
    if (!device->seek(0)) {
        error = ErrorCodes::FileWriteFailed;
        return;
    }
    if (device->write(header.data()) != header.size()) {
        error = ErrorCodes::FileWriteFailed;
        return;
    }
    device->close();
}

bool readBinaryFileHeader(QIODevice *device, quint8 expectedId, quint8 expectedVersion,
                          BinaryFileHeader &header, ErrorCodes::ErrorCode &error)
{
    if (!device->seek(0)) {
        error = ErrorCodes::HeaderSeekOrReadFailed;
        return false;
    }
    if (!header.setData(device->read(header.size()))) {
        error = ErrorCodes::HeaderSeekOrReadFailed;
        return false;
    }
    if (!verifyHeader(header, expectedId, expectedVersion, error))
        return false;
    // A verified header may still store 0: that is a size mismatch, not a pass.
    const qint64 storedSize = header.fileSize();
    if (storedSize <= 0 || storedSize != device->size()) {
        error = ErrorCodes::HeaderFileSizeMismatch;
        return false;
    }
    return true;
}

qint64 verifyBinaryFileHeader(const BinaryFileHeader &header, quint8 expectedId, quint8 expectedVersion,
                              ErrorCodes::ErrorCode &error)
{
    // A valid header that stores 0 also returns 0, but leaves error as it was.
    return verifyHeader(header, expectedId, expectedVersion, error) ? header.fileSize() : 0;
}
