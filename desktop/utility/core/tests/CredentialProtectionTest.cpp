#include "core/ApplicationSettings.h"
#include "core/CredentialProtection.h"
#include "core/ErrorLog.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace CredentialProtection;

namespace {

// Undoes the byte transform of the block: reverse, then swap each pair.
QByteArray untransform(QByteArray bytes)
{
    std::reverse(bytes.begin(), bytes.end());
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

uint16_t le16(const QByteArray &bytes, qsizetype at)
{
    return uint16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
}

} // namespace

TEST(CredentialProtectionTest, SealsPasswordsWithAPrivateKey)
{
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("config/Quorvane/Vidorra.key"));
    const QString password = QStringLiteral("pässwörd 密码 🔑");

    const QByteArray stored = protectString(password, keyFile);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(password.toUtf8()));
    EXPECT_FALSE(stored.contains("ssw"));
    EXPECT_EQ(unprotectString(stored, keyFile), password);

    // The key: 32 bytes, readable by this user only, made once and kept.
    ASSERT_TRUE(QFileInfo::exists(keyFile));
    EXPECT_EQ(QFileInfo(keyFile).size(), 32);
    EXPECT_EQ(TestSupport::fileMode(keyFile), 0600);
    const QByteArray key = TestSupport::readFile(keyFile);
    const QByteArray again = protectString(password, keyFile);
    EXPECT_NE(again, stored); // a fresh nonce every time
    EXPECT_EQ(TestSupport::readFile(keyFile), key);
    EXPECT_EQ(unprotectString(again, keyFile), password);

    EXPECT_TRUE(protectString(QString(), keyFile).isEmpty());
    EXPECT_EQ(unprotectString(QByteArray(), keyFile), QString());
}

TEST(CredentialProtectionTest, DefaultKeyLivesInTheUsersConfigFolder)
{
    const QString keyFile = defaultKeyFilePath();
    EXPECT_TRUE(keyFile.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quorvane/")))
        << keyFile.toStdString();
    EXPECT_EQ(unprotectString(protectString(QStringLiteral("secret"))), QStringLiteral("secret"));
    EXPECT_EQ(TestSupport::fileMode(keyFile), 0600);
}

TEST(CredentialProtectionTest, ValuesThatDoNotOpenGiveAnEmptyTextAndAnError)
{
    QTemporaryDir dir;
    ASSERT_NE(ErrorLog::instance(dir.filePath(QStringLiteral("VidorraUtility.log"))), nullptr);
    const QString keyA = dir.filePath(QStringLiteral("a.key"));
    const QString keyB = dir.filePath(QStringLiteral("b.key"));
    const QByteArray stored = protectString(QStringLiteral("hunter2"), keyA);
    ASSERT_FALSE(protectString(QStringLiteral("other"), keyB).isEmpty()); // creates key B

    QByteArray tampered = stored;
    tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 1);
    const struct {
        const char *what;
        QByteArray bytes;
        QString keyFile;
    } cases[] = {
        {"another user's key", stored, keyB},
        {"no key file", stored, dir.filePath(QStringLiteral("missing.key"))},
        {"a changed byte", tampered, keyA},
        {"cut short", stored.left(20), keyA},
        {"marker only", stored.left(5), keyA},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unprotectString(c.bytes, c.keyFile), QString()) << c.what;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing.key")))); // reading creates no key

    ErrorLog::instance()->close();
    const QString log = QString::fromUtf8(TestSupport::readFile(dir.filePath(QStringLiteral("VidorraUtility.log"))));
    EXPECT_EQ(log.count(QStringLiteral("A recoverable error occurred: A stored password could not be opened")),
              int(std::size(cases)))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("hunter2")));
}

TEST(CredentialProtectionTest, PlainTextWithoutTheMarkerIsReadAsText)
{
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("k.key"));
    EXPECT_EQ(unprotectString(QByteArray("old password"), keyFile), QStringLiteral("old password"));
    EXPECT_EQ(unprotectString(QByteArray("p\xC3\xA4ss\0garbage", 13), keyFile), QStringLiteral("päss"));
}

TEST(CredentialProtectionTest, DamagedKeyFileIsNeitherUsedNorReplaced)
{
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("short.key"));
    ASSERT_TRUE(TestSupport::writeFile(keyFile, QByteArray(16, 'k')));
    EXPECT_TRUE(protectString(QStringLiteral("secret"), keyFile).isEmpty()); // never stored in the clear
    EXPECT_EQ(TestSupport::readFile(keyFile), QByteArray(16, 'k'));
}

TEST(CredentialProtectionTest, ConcurrentFirstUseAgreesOnOneKey)
{
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("race/Vidorra.key"));
    std::vector<QByteArray> sealed(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back([&, i] { sealed[i] = protectString(QStringLiteral("pw%1").arg(i), keyFile); });
    for (auto &t : threads)
        t.join();
    for (size_t i = 0; i < sealed.size(); ++i)
        EXPECT_EQ(unprotectString(sealed[i], keyFile), QStringLiteral("pw%1").arg(i));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("race"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Vidorra.key")}); // no temporary left behind
}

TEST(CredentialProtectionTest, ScrambledBlockLayout)
{
    const QByteArray constant = defaultRequestSigningConstant();
    ASSERT_EQ(constant.size(), 173);
    for (int n : {1, 2, 3, 172, 173, 174, 200, 201}) {
        QByteArray input(n, '\0');
        for (int i = 0; i < n; ++i)
            input[i] = char(i * 7 + 1);
        const QByteArray block = scrambleCredential(input, constant);
        ASSERT_EQ(block.size(), n + 523) << n;
        EXPECT_EQ(le16(block, 0), n + 523);
        EXPECT_EQ(le16(block, 2), 173);

        const QByteArray data = block.mid(350);
        QByteArray constantSlots, inputSlots;
        std::vector<bool> isConstant(data.size(), false);
        for (int k = 0; k < 173; ++k) {
            const int slot = le16(block, 4 + 2 * k);
            // Alternating from slot 0 (input first) until one side runs out.
            const int expected = k < n ? 2 * k + 1 : n + k;
            ASSERT_EQ(slot, expected) << "input of " << n << ", constant byte " << k;
            isConstant[slot] = true;
            constantSlots.append(data[slot]);
        }
        for (qsizetype s = 0; s < data.size(); ++s)
            if (!isConstant[s])
                inputSlots.append(data[s]);
        EXPECT_EQ(untransform(inputSlots), input) << n;
        EXPECT_EQ(untransform(constantSlots), constant) << n;
    }

    // One byte: the input at slot 0, the constant at slots 1 to 173.
    const QByteArray one = scrambleCredential(QByteArray("A"), constant);
    EXPECT_EQ(one[350], 'A');
}

TEST(CredentialProtectionTest, ScramblerRefusesWhatItsLengthFieldCannotHold)
{
    const QByteArray constant = defaultRequestSigningConstant();
    EXPECT_TRUE(scrambleCredential(QByteArray(), constant).isEmpty());
    EXPECT_EQ(scrambleCredential(QByteArray(65535 - 523, 'x'), constant).size(), 65535);
    EXPECT_TRUE(scrambleCredential(QByteArray(65536 - 523, 'x'), constant).isEmpty()); // would wrap to 0
}

TEST(CredentialProtectionTest, SignRequestCallback)
{
    const char16_t text[] = u"sign me ✓";
    const int characters = int(std::char_traits<char16_t>::length(text));
    const int expectedLength = 2 * (characters + 1) + 523;
    EXPECT_EQ(signRequestCallback(nullptr, nullptr, 0), -1);
    EXPECT_EQ(signRequestCallback(text, nullptr, 0), expectedLength);
    EXPECT_EQ(signRequestCallback(text, nullptr, 100), expectedLength);

    QByteArray small(expectedLength - 1, '\x5A');
    EXPECT_EQ(signRequestCallback(text, small.data(), small.size()), -1);
    EXPECT_EQ(small, QByteArray(expectedLength - 1, '\x5A')); // nothing written

    QByteArray buffer(expectedLength + 10, '\0');
    ASSERT_EQ(signRequestCallback(text, buffer.data(), buffer.size()), expectedLength);
    QByteArray utf16le;
    for (int i = 0; i <= characters; ++i) {
        utf16le.append(char(text[i] & 0xFF));
        utf16le.append(char(text[i] >> 8));
    }
    EXPECT_EQ(buffer.left(expectedLength), scrambleCredential(utf16le, defaultRequestSigningConstant()));

    // The constant can be set in the settings; a value of the wrong size is ignored.
    const QByteArray other(173, '\x33');
    ApplicationSettings().setValue(QStringLiteral("RequestSigning/constant"), other);
    ASSERT_EQ(signRequestCallback(text, buffer.data(), buffer.size()), expectedLength);
    EXPECT_EQ(buffer.left(expectedLength), scrambleCredential(utf16le, other));
    ApplicationSettings().setValue(QStringLiteral("RequestSigning/constant"), QByteArray(10, 'x'));
    EXPECT_EQ(requestSigningConstant(), defaultRequestSigningConstant());

    // A text too long for one block packs to nothing.
    std::u16string longText(40000, u'a');
    EXPECT_EQ(signRequestCallback(longText.c_str(), nullptr, 0), 0);
}
