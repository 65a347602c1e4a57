/*
 * Seals stored passwords with a key kept in a per-user file and, separately, packs texts into
 * interleaved signing blocks. Both protectString and unprotectString fetch the key through
 * loadKey, but only sealing may create the file. A sealed value is laid out as marker, nonce, then
 * authentication tag with ciphertext, and both directions compute their offsets from that order.
 * Signing uses no key file: signRequestCallback turns UTF-16 into bytes and hands them to
 * scrambleCredential with the constant from the settings or the built-in table.
 */
#include "core/CredentialProtection.h"

#include "core/ApplicationSettings.h"
#include "core/ErrorLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts every sealed value. Its leading zero byte cannot begin a stored
// plain-text password, so the two never mix.
const QByteArray SealMarker("\0VSB1", 5);

constexpr size_t KeyBytes = crypto_secretbox_KEYBYTES;
static_assert(KeyBytes == 32);

const unsigned char BuiltInSigningConstant[CredentialProtection::SigningConstantBytes] = {
    0xAE, 0xEB, 0xB0, 0xF6, 0x06, 0xF9, 0xF8, 0xDD, 0xAB, 0xA2, 0x33, 0xDE,
    0xB4, 0xB7, 0x54, 0x9D, 0xDC, 0xA6, 0xAA, 0x47, 0x5F, 0x1E, 0x85, 0x6F,
    0x85, 0xE3, 0xF7, 0x8F, 0x31, 0x4D, 0x95, 0xE0, 0x3A, 0x47, 0x76, 0xA5,
    0x6A, 0x0D, 0xDE, 0xAA, 0x8E, 0xAA, 0x44, 0xBD, 0x2C, 0xE9, 0x59, 0x80,
    0x9A, 0x4B, 0xF3, 0x50, 0xCF, 0x9E, 0x16, 0xB5, 0xA0, 0x6E, 0x74, 0x3B,
    0x10, 0x9B, 0xDD, 0x49, 0x17, 0xC6, 0x96, 0x3C, 0x2B, 0x12, 0x0F, 0x4C,
    0xCF, 0xA8, 0x33, 0x39, 0xDD, 0x11, 0xDD, 0x3C, 0x8B, 0x96, 0xCF, 0x75,
    0xBC, 0x6A, 0xC1, 0x8A, 0x49, 0x9F, 0xCE, 0x05, 0xD0, 0x7C, 0xF3, 0xB7,
    0x15, 0x66, 0xCB, 0x19, 0xAC, 0x73, 0xDB, 0xE0, 0xAE, 0x75, 0xBC, 0x90,
    0x04, 0xCB, 0x08, 0xBF, 0xCD, 0xFC, 0x2D, 0xFA, 0x97, 0x69, 0x16, 0x65,
    0xBD, 0x6E, 0xFB, 0x0E, 0x2F, 0x73, 0x40, 0x9A, 0x08, 0x4F, 0x57, 0x9B,
    0xE7, 0xDE, 0x22, 0xC1, 0x97, 0xE3, 0x9C, 0x6C, 0xC0, 0x99, 0xF7, 0xB2,
    0x5D, 0x25, 0x50, 0xB6, 0xE9, 0xCA, 0xE6, 0x4E, 0xA3, 0x34, 0x7F, 0xA6,
    0x0E, 0xEC, 0xC6, 0xE8, 0xA5, 0x49, 0x55, 0x6D, 0x9A, 0x61, 0xCE, 0x9D,
    0x45, 0x6A, 0xD8, 0x5D, 0x86,
};

QString tr(const char *text)
{
    return QCoreApplication::translate("CredentialProtection", text);
}

// Missing is kept apart from Unusable because it is the one result that lets loadKey create a key.
enum class KeyFile { Read, Missing, Unusable };

// Reads exactly KeyBytes from an existing key file.
KeyFile readKey(const QByteArray &path, unsigned char *key)
{
    // With O_NOFOLLOW a symbolic link at the final name fails to open with an error other than
    // ENOENT, so it counts as Unusable and no new key is made.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeyFile::Missing : KeyFile::Unusable;
    struct stat info;
    const bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == off_t(KeyBytes)
        && ::read(fd, key, KeyBytes) == ssize_t(KeyBytes);
    ::close(fd);
    return ok ? KeyFile::Read : KeyFile::Unusable;
}

// Writes a new random key beside the final name, then links it into place:
// the key appears whole or not at all, and a key another caller created first
// wins and is never replaced.
bool createKey(const QByteArray &path, unsigned char *key)
{
    // mkostemp overwrites the X's in this array with the name it chose. The file shares the key's
    // folder because a hard link cannot cross file systems.
    QByteArray temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return false;
    randombytes_buf(key, KeyBytes);
    // The bytes are forced to disk before the final name exists, so a crash cannot leave that name
    // on a key that was never written out.
    bool written = ::write(fd, key, KeyBytes) == ssize_t(KeyBytes) && fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    // Unlike a rename, link fails with EEXIST when the name is taken. Its errno is saved at once
    // because unlink may change it.
    bool linked = written && ::link(temporary.constData(), path.constData()) == 0;
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (linked)
        return true;
    // This key never got its final name, so nothing may be sealed with it. If another caller won
    // the race, that caller's key is read and both go on with the same one.
    sodium_memzero(key, KeyBytes);
    return written && linkError == EEXIST && readKey(path, key) == KeyFile::Read;
}

bool loadKey(const QString &keyFilePath, bool create, unsigned char *key)
{
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and calling it each time is fine.
    if (sodium_init() < 0 || keyFilePath.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(keyFilePath);
    const KeyFile found = readKey(path, key);
    if (found != KeyFile::Missing)
        return found == KeyFile::Read; // a damaged key is never replaced: it may seal stored values
    if (!create)
        return false;
    QDir().mkpath(QFileInfo(keyFilePath).absolutePath());
    return createKey(path, key);
}

// Swaps the bytes of each pair (a last odd byte stays), then reverses all.
QByteArray transform(const QByteArray &bytes)
{
    // For example, 1 2 3 4 5 becomes 2 1 4 3 5 after the swaps and 5 3 4 1 2 after the reversal.
    QByteArray out = bytes;
    for (qsizetype i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    std::reverse(out.begin(), out.end());
    return out;
}

void putLe16(QByteArray &block, qsizetype at, uint16_t value)
{
    block[at] = char(value & 0xFF);
    block[at + 1] = char(value >> 8);
}

} // namespace

QString CredentialProtection::defaultKeyFilePath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return QString();
    return config + QStringLiteral("/Quorvane/Vidorra.key");
}

QByteArray CredentialProtection::defaultRequestSigningConstant()
{
    return QByteArray(reinterpret_cast<const char *>(BuiltInSigningConstant), SigningConstantBytes);
}

QByteArray CredentialProtection::requestSigningConstant()
{
    const QByteArray stored = ApplicationSettings().value(QStringLiteral("RequestSigning/constant")).toByteArray();
    return stored.size() == SigningConstantBytes ? stored : defaultRequestSigningConstant();
}

QByteArray CredentialProtection::scrambleCredential(const QByteArray &input, const QByteArray &constant)
{
    const qsizetype inputBytes = input.size();
    const qsizetype constantBytes = constant.size();
    const qsizetype dataBytes = inputBytes + constantBytes;
    // The header holds the block length, the constant's length and one 16-bit slot number per
    // constant byte. With 173 constant bytes it takes 350 bytes, which leaves room for at most
    // 65012 input bytes.
    const qsizetype headerBytes = 4 + 2 * constantBytes;
    // The length field has 16 bits; a longer block would announce a wrong length.
    if (inputBytes < 1 || constantBytes < 1 || headerBytes + dataBytes > 0xFFFF)
        return QByteArray();

    const QByteArray in = transform(input);
    const QByteArray fixed = transform(constant);
    QByteArray block(headerBytes + dataBytes, '\0');
    putLe16(block, 0, uint16_t(headerBytes + dataBytes));
    putLe16(block, 2, uint16_t(constantBytes));
    qsizetype nextIn = 0, nextFixed = 0;
    for (qsizetype slot = 0; slot < dataBytes; ++slot) {
        // Input goes first and the two alternate until one runs out, then the rest of the other
        // follows. Three input and two constant bytes give input, constant, input, constant,
        // input, so the header lists slots 1 and 3.
        const bool takeInput = nextFixed == constantBytes || (nextIn < inputBytes && nextIn <= nextFixed);
        if (takeInput) {
            block[headerBytes + slot] = in[nextIn++];
        } else {
            // Slots count from the start of the data area, not of the block.
            putLe16(block, 4 + 2 * nextFixed, uint16_t(slot));
            block[headerBytes + slot] = fixed[nextFixed++];
        }
    }
    return block;
}

QByteArray protectString(const QString &text)
{
    return protectString(text, CredentialProtection::defaultKeyFilePath());
}

QByteArray protectString(const QString &text, const QString &keyFilePath)
{
    if (text.isEmpty())
        return QByteArray();
    unsigned char key[KeyBytes];
    if (!loadKey(keyFilePath, true, key)) {
        reportError(tr("The key for stored passwords could not be read or created: %1").arg(keyFilePath), false);
        return QByteArray();
    }
    const QByteArray plain = text.toUtf8();
    // An 8-byte password takes 5 + 24 + 16 + 8 = 53 bytes.
    QByteArray sealed(SealMarker.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                      '\0');
    memcpy(sealed.data(), SealMarker.constData(), SealMarker.size());
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data() + SealMarker.size());
    // A nonce must not repeat under one key, so each call draws a new one; sealing the same text
    // twice gives different bytes. It is stored unencrypted because opening needs it.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.constData()),
                          plain.size(), nonce, key);
    sodium_memzero(key, sizeof key);
    return sealed;
}

QString unprotectString(const QByteArray &stored)
{
    return unprotectString(stored, CredentialProtection::defaultKeyFilePath());
}

QString unprotectString(const QByteArray &stored, const QString &keyFilePath)
{
    if (stored.isEmpty())
        return QString();
    if (!stored.startsWith(SealMarker)) {
        const qsizetype end = stored.indexOf('\0');
        return QString::fromUtf8(end < 0 ? stored : stored.left(end));
    }
    const qsizetype overhead = SealMarker.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    unsigned char key[KeyBytes];
    bool opened = false;
    QByteArray plain;
    // The length is checked first, since a shorter value would give a negative plain size. No key
    // is created here: a new one could not open a value sealed earlier.
    if (stored.size() >= overhead && loadKey(keyFilePath, false, key)) {
        plain.resize(stored.size() - overhead);
        const auto *nonce = reinterpret_cast<const unsigned char *>(stored.constData() + SealMarker.size());
        opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                            nonce + crypto_secretbox_NONCEBYTES,
                                            stored.size() - SealMarker.size() - crypto_secretbox_NONCEBYTES,
                                            nonce, key)
            == 0;
        sodium_memzero(key, sizeof key);
    }
    if (!opened) {
        reportError(tr("A stored password could not be opened; it has to be entered again."), false);
        return QString();
    }
    // Opened text also ends at its first zero byte, as old plain values do.
    const qsizetype end = plain.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? plain : plain.left(end));
    sodium_memzero(plain.data(), plain.size());
    return text;
}

int signRequestCallback(const char16_t *text, char *buffer, int bufferSize)
{
    if (!text)
        return -1;
    size_t units = 0;
    // The bound stops the scan of a text with no near terminator: 0x10000 units are 131072 bytes,
    // twice what the 16-bit length can express.
    while (text[units] != 0 && units < 0x10000)
        ++units;
    if (text[units] != 0)
        return 0; // far beyond what a block can hold
    QByteArray input;
    input.reserve(qsizetype(units + 1) * 2);
    // Each unit is stored low byte first. Because the terminator is included, even an empty text
    // gives two input bytes and a block of 350 + 175 = 525 bytes.
    for (size_t i = 0; i <= units; ++i) { // with the terminator
        input.append(char(text[i] & 0xFF));
        input.append(char(text[i] >> 8));
    }
    const QByteArray block =
        CredentialProtection::scrambleCredential(input, CredentialProtection::requestSigningConstant());
    if (block.isEmpty())
        return 0;
    if (!buffer || bufferSize <= 0)
        return int(block.size());
    if (block.size() > bufferSize)
        return -1;
    memcpy(buffer, block.constData(), block.size());
    return int(block.size());
}
