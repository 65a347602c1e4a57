/*
 * Holds the login state of the process and turns it, together with the configuration, into signed
 * authorization texts. Login or RestoreLogin sets the signed-in name after looking up the account
 * in the installation file, and SetConfiguration supplies the key and secret; SignRequest needs
 * both before it yields a text. This state lives in file-level variables guarded by one mutex,
 * while file access, password checking and the signing callback run outside the lock. The
 * signed-in name is also stored on disk, so that a later process can restore it.
 */
#include "qvwebservices/WebServicesManager.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace Quorvane::WebServices {

namespace {

// 129 bytes in Base64 give 129 / 3 * 4 = 172 characters, with no padding; generateConsumerText
// relies on the same sum.
constexpr int ConsumerTextLength = 172;

// Guards the two variables below. It is not recursive, so a method that holds it must not call
// another one that locks it, such as IsLoginValid.
std::mutex stateMutex;
WebServicesConfiguration currentConfiguration;
QString signedInName; // empty: nobody signed in

QString toQString(const std::u16string &text)
{
    return QString::fromStdU16String(text);
}

// Null becomes an empty text, so Login with a null name fails in accountHash like one with an
// empty name.
QString toQString(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// A variable that is set but empty counts as unset.
QString configHome()
{
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : QString::fromLocal8Bit(home);
}

QString loginFilePath()
{
    return configHome() + QStringLiteral("/Quorvane/QvWebServicesLogin.conf");
}

// The first existing file wins, with the user's folder searched before the system ones. The result
// is worked out anew on each call, so a changed environment or a new file takes effect at once.
QString configurationPath()
{
    const QByteArray direct = qgetenv("QVWEBSERVICES_CONFIG");
    // A direct path that names no file gives an empty result; the search below is not used as a
    // fallback.
    if (!direct.isEmpty())
        return QFileInfo(QString::fromLocal8Bit(direct)).isFile() ? QString::fromLocal8Bit(direct) : QString();
    QStringList folders{configHome()};
    const QByteArray dirs = qgetenv("XDG_CONFIG_DIRS");
    // Empty entries are dropped: "/a::/b" adds just /a and /b.
    for (const QString &dir : QString::fromLocal8Bit(dirs.isEmpty() ? QByteArray("/etc/xdg") : dirs)
                                  .split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir;
    for (const QString &folder : folders) {
        const QString path = folder + QStringLiteral("/Quorvane/QvWebServices.conf");
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

// Checks length and alphabet without decoding. A text that passes has no quote or line break, so
// it fits unescaped into the authorization text and the canonical text, and toLatin1 loses nothing
// of it.
bool isConsumerText(const QString &text)
{
    if (text.size() != ConsumerTextLength)
        return false;
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        const bool base64 = (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z')
            || (unit >= u'0' && unit <= u'9') || unit == u'+' || unit == u'/' || unit == u'=';
        if (!base64)
            return false;
    }
    return true;
}

// The stored hash of an account, or an empty text when it is not known.
QByteArray accountHash(const QString &name)
{
    const QString path = configurationPath();
    if (path.isEmpty() || name.isEmpty())
        return QByteArray();
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Accounts"));
    // A hash written by hand is not quoted; its commas then split it into a list.
    const QVariant value = settings.value(name);
    // For example, "m=65536,t=2,p=1" arrives as three pieces, and joining them with commas gives
    // back the text that the verification needs.
    return (value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(',')) : value.toString())
        .toLatin1();
}

QByteArray percentEncoded(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

} // namespace

// The object carries no data of its own; the language makes its first creation safe when several
// threads call at once.
WebServicesManager *WebServicesManager::GetInstance()
{
    static WebServicesManager instance;
    return &instance;
}

void WebServicesManager::SetConfiguration(const WebServicesConfiguration &configuration)
{
    std::lock_guard lock(stateMutex);
    currentConfiguration = configuration;
}

// Replaces the active name in either case: when the stored login is not accepted, whoever was
// signed in before is signed out. The files are read before the lock is taken.
bool WebServicesManager::RestoreLogin()
{
    QSettings stored(loginFilePath(), QSettings::IniFormat);
    const QString name = stored.value(QStringLiteral("Login/name")).toString();
    // The account must still have a hash in the installation file, and the session must have the
    // 32 characters that Login writes, which are 16 bytes in hexadecimal.
    const bool known = !name.isEmpty() && !accountHash(name).isEmpty()
        && stored.value(QStringLiteral("Login/session")).toString().size() == 32;
    std::lock_guard lock(stateMutex);
    signedInName = known ? name : QString();
    return known;
}

bool WebServicesManager::IsLoggedIn() const
{
    std::lock_guard lock(stateMutex);
    return !signedInName.isEmpty();
}

bool WebServicesManager::IsLoginValid() const
{
    std::lock_guard lock(stateMutex);
    return !signedInName.isEmpty() && isConsumerText(toQString(currentConfiguration.consumerKey()))
        && isConsumerText(toQString(currentConfiguration.consumerSecret()));
}

// With a null buffer or no capacity it returns 0 and writes nothing. For a six-letter name and
// capacity 5, length is min(6, 4) = 4, so four characters and the NUL are written and 4 is
// returned.
int WebServicesManager::GetLoginUserName(char16_t *buffer, int capacity) const
{
    if (!buffer || capacity <= 0)
        return 0;
    QString name;
    {
        std::lock_guard lock(stateMutex);
        name = signedInName;
    }
    const int length = std::min<int>(int(name.size()), capacity - 1);
    std::memcpy(buffer, name.utf16(), size_t(length) * sizeof(char16_t));
    buffer[length] = 0;
    return length;
}

// Runs in stages: check the login, let the callback pack the URL, take a copy of the state under
// the lock, then sign and format from that copy.
char16_t *WebServicesManager::SignRequest(const char16_t *url, const RequestParam *, int, HttpMethod, ParsingMode,
                                          const char16_t *, const char16_t *, SignRequestCallback callback)
{
    if (!url || !callback || !IsLoginValid())
        return nullptr;
    // The callback is asked twice, first for the size and then for the data. The mutex is not held
    // during either call, so the callback may use the manager itself.
    const int needed = callback(url, nullptr, 0);
    if (needed <= 0)
        return nullptr;
    QByteArray block(needed, '\0');
    const int written = callback(url, block.data(), needed);
    if (written <= 0 || written > needed)
        return nullptr;
    // The second call may write less than announced; the unused tail must not enter the signed
    // block.
    block.truncate(written);

    QString key, secret, product, name;
    {
        std::lock_guard lock(stateMutex);
        key = toQString(currentConfiguration.consumerKey());
        secret = toQString(currentConfiguration.consumerSecret());
        product = toQString(currentConfiguration.productLineCode());
        name = signedInName;
    }
    // A Logout may have come in from another thread since the check at the top, while the callback
    // was running.
    if (name.isEmpty())
        return nullptr;
    QByteArray nonceBytes(16, '\0');
    // Four 32-bit values fill the 16 bytes, which toHex turns into 32 digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(nonceBytes.data()), 4);

    const QByteArray keyText = key.toLatin1();
    const QByteArray user = percentEncoded(name);
    const QByteArray productText = percentEncoded(product);
    const QByteArray timestamp = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    const QByteArray nonce = nonceBytes.toHex();
    const QByteArray blockText = block.toBase64();
    // The user and product are percent-encoded and so hold no line break, which keeps the fields
    // separable. The same byte arrays go into the authorization text below, so both sides sign
    // identical values.
    const QByteArray canonical = "QvSig-1\n" + keyText + '\n' + user + '\n' + productText + '\n' + timestamp + '\n'
        + nonce + '\n' + blockText;
    const QByteArray signature =
        QMessageAuthenticationCode::hash(canonical, secret.toLatin1(), QCryptographicHash::Sha256).toBase64();

    // The arguments go in through a single arg call, which replaces all the markers in one pass.
    // With chained calls, a "%20" from an encoded name could be taken for a marker.
    const QString authorization = QStringLiteral("QvSig key=\"%1\", user=\"%2\", product=\"%3\", ts=\"%4\", "
                                                 "nonce=\"%5\", block=\"%6\", signature=\"%7\"")
                                      .arg(QString::fromLatin1(keyText), QString::fromLatin1(user),
                                           QString::fromLatin1(productText), QString::fromLatin1(timestamp),
                                           QString::fromLatin1(nonce), QString::fromLatin1(blockText),
                                           QString::fromLatin1(signature));
    auto *result = new char16_t[size_t(authorization.size()) + 1];
    std::memcpy(result, authorization.utf16(), size_t(authorization.size()) * sizeof(char16_t));
    result[authorization.size()] = 0;
    return result;
}

// Verifies first and changes nothing on a mismatch, so an earlier login stays active. On a match
// it writes the login file and then sets the name in memory.
bool WebServicesManager::Login(const char16_t *name, const char16_t *password)
{
    const QString account = toQString(name);
    QByteArray secret = toQString(password).toUtf8();
    const QByteArray hash = accountHash(account);
    // sodium_init returns 1 when the library is already initialised, so only a negative value is a
    // failure. An unknown account has an empty hash and fails before any verification.
    const bool matches = !hash.isEmpty() && sodium_init() >= 0
        && crypto_pwhash_str_verify(hash.constData(), secret.constData(), size_t(secret.size())) == 0;
    // Comes before the result is tested, so that the UTF-8 copy of the password is wiped on both
    // outcomes.
    sodium_memzero(secret.data(), size_t(secret.size()));
    if (!matches)
        return false;

    // The session id only marks a login as ours; no password is kept.
    QByteArray session(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(session.data()), 4);
    const QString path = loginFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QSettings stored(path, QSettings::IniFormat);
        stored.setValue(QStringLiteral("Login/name"), account);
        stored.setValue(QStringLiteral("Login/session"), QString::fromLatin1(session.toHex()));
        stored.sync();
    }
    // Follows the block above because sync has to write the file before its permissions can be
    // set.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::lock_guard lock(stateMutex);
    signedInName = account;
    return true;
}

// Removes the stored login as well as the active name, since otherwise RestoreLogin would sign the
// user in again.
void WebServicesManager::Logout()
{
    QFile::remove(loginFilePath());
    std::lock_guard lock(stateMutex);
    signedInName.clear();
}

// The resulting string carries its own random salt and cost limits. The same password therefore
// gives a different text each time, and Login can verify it without further settings.
std::string hashAccountPassword(const std::string &password)
{
    if (sodium_init() < 0)
        return std::string();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return std::string();
    return std::string(hash);
}

std::string generateConsumerText()
{
    QByteArray bytes(129, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes.toBase64().toStdString();
}

// The outputs are assigned only when both values are present, so on false the caller's strings
// keep their contents. The form of the values is not checked here; IsLoginValid does that once
// they are configured.
bool readInstallationConsumer(std::u16string &key, std::u16string &secret)
{
    const QString path = configurationPath();
    if (path.isEmpty())
        return false;
    QSettings settings(path, QSettings::IniFormat);
    const QString storedKey = settings.value(QStringLiteral("Consumer/key")).toString();
    const QString storedSecret = settings.value(QStringLiteral("Consumer/secret")).toString();
    if (storedKey.isEmpty() || storedSecret.isEmpty())
        return false;
    key = storedKey.toStdU16String();
    secret = storedSecret.toStdU16String();
    return true;
}

std::string installationConfigurationPath()
{
    return configurationPath().toStdString();
}

// The login path comes first and is always present, so the result has one or two entries.
std::vector<std::string> settingsFilePaths()
{
    std::vector<std::string> paths{loginFilePath().toStdString()};
    const QString configuration = configurationPath();
    if (!configuration.isEmpty())
        paths.push_back(configuration.toStdString());
    return paths;
}

} // namespace Quorvane::WebServices
