#pragma once

#include <QByteArray>
#include <QString>

// Two unrelated ways of keeping a credential out of plain sight.
//
// Protection: a password is sealed (libsodium secret box) with a key of 32
// random bytes kept in a file readable only by this user under the user's
// config folder, so the settings file alone does not reveal it.
//
// Request signing: the web-services library asks signRequestCallback to pack
// a text with a fixed 173-byte value into an interleaved block. This is an
// obfuscation, not encryption: anyone who holds the program can undo it.
//
// Any thread; the key file is created once, atomically, by whichever caller
// needs it first.
namespace CredentialProtection {

constexpr int SigningConstantBytes = 173;

// $XDG_CONFIG_HOME/Quorvane/Vidorra.key (or its equivalent under HOME).
QString defaultKeyFilePath();

// The value mixed into every signing block: the setting
// "RequestSigning/constant" (173 bytes) of the application settings, else the
// built-in value, which the receiving side shares.
QByteArray requestSigningConstant();
QByteArray defaultRequestSigningConstant();

// The block for input (at least one byte), or an empty array when the input is
// empty or the block would be longer than its 16-bit length field can say.
QByteArray scrambleCredential(const QByteArray &input, const QByteArray &constant);

} // namespace CredentialProtection

// Seals a password (UTF-8) for this user. An empty text, or a failure to get
// the key, gives an empty array: a password is never stored in the clear.
QByteArray protectString(const QString &text);
QByteArray protectString(const QString &text, const QString &keyFilePath);

// Opens what protectString stored. A sealed value that does not open (another
// key, damaged bytes, no key file) gives an empty text and a recoverable
// error; a value without the seal's marker is old plain text, read as UTF-8 up
// to the first zero byte.
QString unprotectString(const QByteArray &stored);
QString unprotectString(const QByteArray &stored, const QString &keyFilePath);

// Packs the NUL-terminated UTF-16 text (its bytes with the terminator) into a
// signing block. Without a buffer (or with size <= 0) returns the block's
// length; with one, copies the block and returns its length, or returns -1
// and writes nothing when it does not fit. A null text gives -1, a text that
// cannot be packed 0.
int signRequestCallback(const char16_t *text, char *buffer, int bufferSize);
