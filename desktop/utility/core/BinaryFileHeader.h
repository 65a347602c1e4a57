#pragma once

#include "core/ErrorCodes.h"

#include <QByteArray>
#include <QtEndian>

#include <type_traits>

class QIODevice;

// The signed fixed-size header that starts each of the recorder's binary
// capture files. The record is kept as its exact file bytes so that what is
// signed, written and read back is always the same N bytes; fields are read
// and written little-endian at their offsets. Bytes from offset 32 on belong
// to the format (fieldAt/setFieldAt).
class BinaryFileHeader
{
public:
    static constexpr int SignatureSize = 16;
    static constexpr int CommonSize = 32; // signature, ID, version, counter, padding, file size

    // A zero header of size bytes (at least CommonSize).
    explicit BinaryFileHeader(int size);

    int size() const { return int(bytes.size()); }
    const QByteArray &data() const { return bytes; }
    // Replaces the record with bytes read from a file; the size must match.
    bool setData(const QByteArray &fileBytes);

    QByteArray signature() const { return bytes.left(SignatureSize); }
    void setSignature(const QByteArray &digest);

    quint8 formatId() const { return fieldAt<quint8>(16); }
    void setFormatId(quint8 id) { setFieldAt<quint8>(16, id); }
    quint8 formatVersion() const { return fieldAt<quint8>(17); }
    void setFormatVersion(quint8 version) { setFieldAt<quint8>(17, version); }
    quint16 counter() const { return fieldAt<quint16>(18); }
    void setCounter(quint16 value) { setFieldAt<quint16>(18, value); }
    qint64 fileSize() const { return fieldAt<qint64>(24); }
    void setFileSize(qint64 value) { setFieldAt<qint64>(24, value); }

    // An integer field at a byte offset, little-endian. The offset must leave
    // room for the whole field.
    template <typename T>
    T fieldAt(int offset) const
    {
        static_assert(std::is_integral_v<T>);
        Q_ASSERT(offset >= 0 && offset + int(sizeof(T)) <= bytes.size());
        return qFromLittleEndian<T>(bytes.constData() + offset);
    }
    template <typename T>
    void setFieldAt(int offset, T value)
    {
        static_assert(std::is_integral_v<T>);
        Q_ASSERT(offset >= 0 && offset + int(sizeof(T)) <= bytes.size());
        qToLittleEndian<T>(value, bytes.data() + offset);
    }

private:
    QByteArray bytes;
};

// MD5 digest (16 raw bytes) of header bytes 16 to N-1.
QByteArray computeHeaderSignature(const BinaryFileHeader &header);

// Stores the device's size and the signature in the header, writes it at
// offset 0 and closes the device. On failure sets error to 7 and leaves the
// device open; on success leaves error untouched.
void writeBinaryFileHeader(BinaryFileHeader &header, QIODevice *device, ErrorCodes::ErrorCode &error);

// Reads header.size() bytes from offset 0 into header and checks them: the
// signature, ID and version (verifyBinaryFileHeader), then the stored size
// against the device's size. Returns false with error 3, 4, 5, 6 or 8. The
// device is left directly after the header.
bool readBinaryFileHeader(QIODevice *device, quint8 expectedId, quint8 expectedVersion,
                          BinaryFileHeader &header, ErrorCodes::ErrorCode &error);

// Checks a header in memory: signature (8), format ID (3), version (4), in
// that order. Returns the stored file size, or 0 with error set.
qint64 verifyBinaryFileHeader(const BinaryFileHeader &header, quint8 expectedId, quint8 expectedVersion,
                              ErrorCodes::ErrorCode &error);
