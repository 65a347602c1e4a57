/*
 * Checks the signed header at the start of a binary file: its byte layout, the error code for each
 * kind of damage, and the state in which the read and write calls leave the device. Most tests
 * build a complete file in memory with finishedFile, alter or cut its bytes, and pass it to
 * readBack, which returns the reader's error code. Finishing comes last because the header stores
 * the total file size and a signature over its own remaining bytes. A test that changes a signed
 * field must therefore sign again, or the signature error hides the one it wants.
 */
#include "core/BinaryFileHeader.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A finished file as a writer leaves it: a header of headerSize bytes with a
// few format fields, then some data, signed at the end.
QByteArray finishedFile(int headerSize, quint8 id, quint8 version, const QByteArray &body = "frame data")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    BinaryFileHeader header(headerSize);
    header.setFormatId(id);
    header.setFormatVersion(version);
    header.setCounter(1);
    // Offset 32 is the first byte after the common fields. Eight different byte values make a
    // wrong offset or byte order show up.
    header.setFieldAt<qint64>(32, 0x0102030405060708);
    // This unsigned header only reserves the space, so that the body lands at headerSize.
    // writeBinaryFileHeader later overwrites it with the final size and signature.
    buffer.write(header.data());
    buffer.write(body);
    ErrorCodes::ErrorCode error = 0;
    writeBinaryFileHeader(header, &buffer, error);
    EXPECT_EQ(error, 0);
    // A successful finish closes the device; a failed one leaves it open.
    EXPECT_FALSE(buffer.isOpen());
    return bytes;
}

// Reads bytes back as a header of headerSize; returns the error (0 on success).
ErrorCodes::ErrorCode readBack(QByteArray bytes, int headerSize, quint8 id, quint8 version)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    BinaryFileHeader header(headerSize);
    ErrorCodes::ErrorCode error = 0;
    const bool ok = readBinaryFileHeader(&buffer, id, version, header, error);
    // The return value and the error code must agree, whichever way the read ends.
    EXPECT_EQ(ok, error == 0);
    if (ok) {
        // After a successful read the device stands at the first body byte, so a caller can go on
        // reading from there.
        EXPECT_EQ(buffer.pos(), headerSize);
    }
    return error;
}

// Stores a chosen file size in a finished file and signs the header again. The size lies inside
// the signed range, so it has to be set before the signature is computed; the reader then fails on
// the size itself.
QByteArray resignedWithSize(QByteArray bytes, int headerSize, qint64 storedSize)
{
    BinaryFileHeader header(headerSize);
    header.setData(bytes.left(headerSize));
    header.setFileSize(storedSize);
    header.setSignature(computeHeaderSignature(header));
    bytes.replace(0, headerSize, header.data());
    return bytes;
}

} // namespace

// The header's byte layout checked by an independent reader of the file.
TEST(BinaryFileHeaderTest, FinishedFileLayoutAsSeenByPython)
{
    QTemporaryDir dir;
    for (const int size : {88, 40}) {
        const QString path = dir.filePath(QStringLiteral("h%1.bin").arg(size));
        ASSERT_TRUE(TestSupport::writeFile(path, finishedFile(size, 2, 7)));
        QByteArray out;
        // The digest fills bytes 0 to 15 and covers byte 16 to the header's end. The unpacked
        // fields take 1+1+2+4+8 = 16 bytes, little-endian and without padding, and so end at
        // offset 32.
        const QString script = QStringLiteral(
            "import hashlib,struct,sys\n"
            "b=open(sys.argv[1],'rb').read(); n=int(sys.argv[2])\n"
            "assert b[0:16]==hashlib.md5(b[16:n]).digest()\n"
            "fid,ver,cnt,pad,fsz=struct.unpack_from('<BBHIq',b,16)\n"
            "assert (fid,ver,cnt,pad)==(2,7,1,0)\n"
            "assert fsz==len(b)\n"
            "assert struct.unpack_from('<q',b,32)[0]==0x0102030405060708\n"
            "print('ok')\n");
        ASSERT_EQ(TestSupport::runProgram(QStringLiteral("python3"),
                                          {QStringLiteral("-c"), script, path, QString::number(size)}, &out),
                  0);
        EXPECT_EQ(out.trimmed(), "ok");
    }
}

// The intact file has 88 + 10 = 98 bytes: 97 or 99 contradict the stored size (5), while 87 cannot
// even fill the header (6). The version must match exactly, so older and newer both give 4.
TEST(BinaryFileHeaderTest, DamagedAndForeignFilesGiveTheirCodes)
{
    const QByteArray good = finishedFile(88, 1, 3);
    QByteArray unsigned88 = good;
    unsigned88.replace(0, 16, QByteArray(16, '\0'));
    QByteArray version2(finishedFile(88, 1, 2));
    struct Case {
        const char *name;
        QByteArray bytes;
        int headerSize;
        quint8 id;
        quint8 version;
        ErrorCodes::ErrorCode expected;
    } cases[] = {
        {"intact", good, 88, 1, 3, 0},
        {"cut by one byte", good.chopped(1), 88, 1, 3, 5},
        {"cut into the header", good.left(87), 88, 1, 3, 6},
        {"empty", QByteArray(), 88, 1, 3, 6},
        {"extended by one byte", good + 'x', 88, 1, 3, 5},
        {"never finalised", unsigned88, 88, 1, 3, 8},
        {"stored size zero", resignedWithSize(good, 88, 0), 88, 1, 3, 5},
        {"stored size negative", resignedWithSize(good, 88, -1), 88, 1, 3, 5},
        {"other format", finishedFile(88, 2, 3), 88, 1, 3, 3},
        {"older version", version2, 88, 1, 3, 4},
        {"older version read as such", version2, 88, 1, 2, 0},
        {"newer version", finishedFile(88, 1, 4), 88, 1, 3, 4},
        {"short header read as long", finishedFile(40, 1, 3, QByteArray(100, 'z')), 88, 1, 3, 8},
        {"long header read as short", good, 40, 1, 3, 8},
        {"input event log", finishedFile(40, 2, 2), 40, 2, 2, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readBack(c.bytes, c.headerSize, c.id, c.version), c.expected) << c.name;
}

// Flipping a bit in bytes 0 to 15 spoils the stored digest, and in later header bytes the data it
// covers. Damage to the id, version or size also reports the signature, which shows that it is
// checked first.
TEST(BinaryFileHeaderTest, EveryHeaderByteIsCoveredBySignature)
{
    for (const int size : {88, 40}) {
        const QByteArray good = finishedFile(size, 1, 3);
        for (int offset = 0; offset < size; ++offset) {
            QByteArray damaged = good;
            damaged[offset] = char(damaged[offset] ^ 0x01);
            EXPECT_EQ(readBack(damaged, size, 1, 3), ErrorCodes::HeaderSignatureMismatch)
                << "header " << size << " offset " << offset;
        }
        // Bytes after the header are the format's business.
        QByteArray payload = good;
        payload[size] = char(payload[size] ^ 0x01);
        EXPECT_EQ(readBack(payload, size, 1, 3), 0);
    }
}

// The header starts out wrong in all three respects, and each step repairs one to reveal the next
// error. Success returns the stored size, here 1234, and failure returns 0.
TEST(BinaryFileHeaderTest, VerifyChecksSignatureThenIdThenVersion)
{
    BinaryFileHeader header(40);
    header.setFormatId(2);
    header.setFormatVersion(5);
    header.setFileSize(1234);
    ErrorCodes::ErrorCode error = 0;
    EXPECT_EQ(verifyBinaryFileHeader(header, 1, 3, error), 0);
    EXPECT_EQ(error, ErrorCodes::HeaderSignatureMismatch);

    header.setSignature(computeHeaderSignature(header));
    error = 0;
    EXPECT_EQ(verifyBinaryFileHeader(header, 1, 3, error), 0);
    EXPECT_EQ(error, ErrorCodes::HeaderFormatIdMismatch);
    error = 0;
    EXPECT_EQ(verifyBinaryFileHeader(header, 2, 3, error), 0);
    EXPECT_EQ(error, ErrorCodes::HeaderVersionMismatch);
    error = 0;
    EXPECT_EQ(verifyBinaryFileHeader(header, 2, 5, error), 1234);
    EXPECT_EQ(error, 0);
}

TEST(BinaryFileHeaderTest, FailedWriteReportsSevenAndLeavesDeviceOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readonly.bin"));
    ASSERT_TRUE(TestSupport::writeFile(path, QByteArray(100, '\0')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    BinaryFileHeader header(88);
    ErrorCodes::ErrorCode error = 0;
    writeBinaryFileHeader(header, &file, error);
    EXPECT_EQ(error, ErrorCodes::FileWriteFailed);
    EXPECT_TRUE(file.isOpen());
    file.close();
    EXPECT_EQ(TestSupport::readFile(path), QByteArray(100, '\0'));

    // A missing file cannot even be positioned.
    QFile missing(dir.filePath(QStringLiteral("missing.bin")));
    // ReadOnly does not create the file, so this open fails and the reader is given a closed
    // device.
    missing.open(QIODevice::ReadOnly);
    error = 0;
    EXPECT_FALSE(readBinaryFileHeader(&missing, 1, 3, header, error));
    EXPECT_EQ(error, ErrorCodes::HeaderSeekOrReadFailed);
}
