/*
 * Checks Preferences against the settings store behind it: defaults, changes made through one
 * object and read through another, odd stored texts, the sealed proxy password and the reset of
 * the "don't show again" choices. Preferences and ApplicationSettings objects work on the same
 * stored values, so a test can write with one and check with the other. Some tests go further and
 * read the settings file itself, to see what really lands on disk.
 */
#include "core/ApplicationSettings.h"
#include "core/Preferences.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <functional>

TEST(PreferencesTest, EmptyStoreGivesEveryDefault)
{
    Preferences prefs;
    // Each getter is wrapped in a function so that one loop can check them all; the name tells
    // which one failed.
    const struct {
        const char *name;
        std::function<bool()> value;
        bool expected;
    } flags[] = {
        {"captureKeyboardEvents", [&] { return prefs.captureKeyboardEvents(); }, true},
        {"confirmExitWhileUploading", [&] { return prefs.confirmExitWhileUploading(); }, true},
        {"drawMouseOverlay", [&] { return prefs.drawMouseOverlay(); }, true},
        {"keepLocalCopies", [&] { return prefs.keepLocalCopies(); }, false},
        {"recordAudio", [&] { return prefs.recordAudio(); }, true},
        {"showAspectRatioDialog", [&] { return prefs.showAspectRatioDialog(); }, true},
        {"showAssistiveDevicesDialog", [&] { return prefs.showAssistiveDevicesDialog(); }, true},
        {"showDesktopCompositionDialog", [&] { return prefs.showDesktopCompositionDialog(); }, true},
        {"showScreenshotDialog", [&] { return prefs.showScreenshotDialog(); }, true},
        {"showSignInLaterDialog", [&] { return prefs.showSignInLaterDialog(); }, true},
        {"showSignOutDialog", [&] { return prefs.showSignOutDialog(); }, true},
        {"showUploadNotificationDialog", [&] { return prefs.showUploadNotificationDialog(); }, true},
        {"hasSuppressedMessages", [&] { return prefs.hasSuppressedMessages(); }, false},
    };
    for (const auto &f : flags)
        EXPECT_EQ(f.value(), f.expected) << f.name;

    EXPECT_EQ(prefs.audioDevice(), QStringLiteral("default"));
    EXPECT_EQ(prefs.recordPauseHotkey(), QKeySequence(Qt::CTRL | Qt::Key_F9));
    EXPECT_EQ(prefs.stopHotkey(), QKeySequence(Qt::CTRL | Qt::Key_F10));
    EXPECT_EQ(prefs.screenshotHotkey(), QKeySequence(Qt::CTRL | Qt::Key_F11));
    // A QRect given by its corners is right - left + 1 wide, so corners 0 and -1 make a width and
    // height of 0, which is what isNull() tests for.
    EXPECT_EQ(prefs.lastUsedCaptureRegion(), QRect(QPoint(0, 0), QPoint(-1, -1)));
    EXPECT_TRUE(prefs.lastUsedCaptureRegion().isNull());
    EXPECT_EQ(prefs.networkProxy(), Preferences::SystemProxy);
    EXPECT_EQ(prefs.videoResolution(), QStringLiteral("1280x800"));

    // The proxy settings are independent of the mode: with SystemProxy in force they still
    // describe an HTTP proxy, with an empty host and port 0.
    const QNetworkProxy proxy = prefs.networkProxySettings();
    EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxy.hostName(), QString());
    EXPECT_EQ(proxy.port(), 0);
    EXPECT_EQ(proxy.password(), QString());

    // The default data folder: the documents folder's "Quorvane Vidorra", made on demand.
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/Quorvane Vidorra");
    EXPECT_EQ(prefs.localDataPath(), expected);
    EXPECT_TRUE(QDir(expected).exists());
    EXPECT_EQ(prefs.localDataDir().absolutePath(), expected);
}

TEST(PreferencesTest, ChangesAreSeenByEveryOtherObjectAndLandInTheStore)
{
    {
        // The enclosing braces end the life of both objects before the settings file is parsed
        // further down.
        Preferences writer;
        writer.setKeepLocalCopies(true);
        writer.setAudioDevice(QStringLiteral("Sine source at 440 Hz"));
        writer.setLastUsedCaptureRegion(QRect(10, 20, 300, 200));
        writer.setStopHotkey(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S));
        writer.setLocalDataPath(QStringLiteral("/tmp/recordings"));
        writer.setVideoResolution(QStringLiteral("640x480"));

        Preferences reader; // nothing cached: a second object sees the change at once
        EXPECT_TRUE(reader.keepLocalCopies());
        EXPECT_EQ(reader.audioDevice(), QStringLiteral("Sine source at 440 Hz"));
        EXPECT_EQ(reader.lastUsedCaptureRegion(), QRect(10, 20, 300, 200));
        EXPECT_EQ(reader.stopHotkey(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S));
        EXPECT_EQ(reader.localDataPath(), QStringLiteral("/tmp/recordings"));
        EXPECT_EQ(reader.videoResolution(), QStringLiteral("1280x800")); // stored, never read
        // The reader already returned true for this value, so a copy kept inside it would show up
        // here.
        writer.setKeepLocalCopies(false);
        EXPECT_FALSE(reader.keepLocalCopies());
    }

    // The INI file under the user's config folder, group "1.0", read by an independent parser.
    const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quorvane/Vidorra.conf");
    QByteArray out;
    // The parser is set up to leave the file's content alone: optionxform=str keeps the case of
    // the keys, which would otherwise be lowered, and RawConfigParser does not expand percent
    // signs. The file separates "Options" from the key by one backslash; Python source needs two
    // for that and the C++ literal four. A failed run stops the test, since its output would mean
    // nothing.
    ASSERT_EQ(TestSupport::runProgram(
                  QStringLiteral("python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import configparser,sys; c=configparser.RawConfigParser(); c.optionxform=str; "
                                  "c.read(sys.argv[1]); s=c['1.0']; "
                                  "print(s['Options\\\\audioDevice'], s['Options\\\\stopHotkey'], "
                                  "s['Options\\\\videoResolution'], s['Options\\\\keepLocalCopies'], sep='|')"),
                   file},
                  &out),
              0)
        << file.toStdString();
    // The resolution is 640x480 here although the reader returned 1280x800, which shows that the
    // setter does write it. The last field is false from the second setKeepLocalCopies call.
    EXPECT_EQ(out.trimmed(), QByteArray("Sine source at 440 Hz|Alt+Shift+S|640x480|false"));
}

TEST(PreferencesTest, StoredTextsAreReadLeniently)
{
    // Writes raw texts under the keys that prefs reads, including texts its own setters would not
    // produce. The one prefs object stays in use throughout, so each getter has to go back to the
    // store.
    ApplicationSettings store;
    Preferences prefs;
    // Known words match in either case; an unknown word such as "direct" and an empty text both
    // fall back to the system proxy.
    const struct {
        const char *stored;
        Preferences::NetworkProxyMode mode;
    } modes[] = {
        {"MANUAL", Preferences::ManualProxy}, {"manual", Preferences::ManualProxy},
        {"None", Preferences::NoProxy},       {"system", Preferences::SystemProxy},
        {"direct", Preferences::SystemProxy}, {"", Preferences::SystemProxy},
    };
    for (const auto &m : modes) {
        store.setValue(QStringLiteral("Options/networkProxy"), QString::fromLatin1(m.stored));
        EXPECT_EQ(prefs.networkProxy(), m.mode) << m.stored;
    }
    // Modes are written in lower case, and the value 7 is written as "system", the same fallback
    // as for reading.
    const struct {
        Preferences::NetworkProxyMode mode;
        const char *written;
    } writes[] = {{Preferences::NoProxy, "none"}, {Preferences::ManualProxy, "manual"},
                  {Preferences::SystemProxy, "system"}, {Preferences::NetworkProxyMode(7), "system"}};
    for (const auto &w : writes) {
        prefs.setNetworkProxy(w.mode);
        EXPECT_EQ(store.value(QStringLiteral("Options/networkProxy")).toString(), QLatin1String(w.written));
    }

    for (const char *type : {"SOCKS5", "socks5", "Socks5"}) {
        store.setValue(QStringLiteral("Options/networkProxyType"), QString::fromLatin1(type));
        EXPECT_EQ(prefs.networkProxySettings().type(), QNetworkProxy::Socks5Proxy) << type;
    }
    // Only "socks5" selects a SOCKS proxy; other texts, even "ftp", give HTTP.
    for (const char *type : {"http", "ftp", ""}) {
        store.setValue(QStringLiteral("Options/networkProxyType"), QString::fromLatin1(type));
        EXPECT_EQ(prefs.networkProxySettings().type(), QNetworkProxy::HttpProxy) << type;
    }

    store.setValue(QStringLiteral("Options/networkProxyPort"), 70000u); // kept to 16 bits
    // The upper bits are dropped, not limited to the highest port: 70000 - 65536 = 4464.
    EXPECT_EQ(prefs.networkProxySettings().port(), quint16(70000 & 0xFFFF));

    for (const char *garbage : {"Ctrl+Bogus", "not a key"}) {
        store.setValue(QStringLiteral("Options/recordPauseHotkey"), QString::fromLatin1(garbage));
        // An unreadable hotkey text gives an empty sequence, so no hotkey, and not the default
        // Ctrl+F9. The default applies when nothing is stored.
        EXPECT_TRUE(prefs.recordPauseHotkey().isEmpty()) << garbage;
    }
}

TEST(PreferencesTest, ProxyPasswordIsStoredSealed)
{
    Preferences prefs;
    // The user name and password make the round trip too, and the "ß" shows whether text outside
    // ASCII survives sealing and opening.
    QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, QStringLiteral("proxy.example"), 1080,
                        QStringLiteral("anna"), QStringLiteral("geheim-ß"));
    prefs.setNetworkProxySettings(proxy);
    // Read through a new object, so the values must come out of the store and not from prefs.
    const QNetworkProxy back = Preferences().networkProxySettings();
    EXPECT_EQ(back.type(), QNetworkProxy::Socks5Proxy);
    EXPECT_EQ(back.hostName(), QStringLiteral("proxy.example"));
    EXPECT_EQ(back.port(), 1080);
    EXPECT_EQ(back.user(), QStringLiteral("anna"));
    EXPECT_EQ(back.password(), QStringLiteral("geheim-ß"));

    ApplicationSettings store;
    EXPECT_EQ(store.value(QStringLiteral("Options/networkProxyType")).toString(), QStringLiteral("socks5"));
    // Brings pending changes to the disk, because the next line reads the file's bytes directly.
    store.sync();
    const QByteArray file = TestSupport::readFile(store.fileName());
    // Without this check a missing or empty file would pass the search below, as it contains no
    // password either.
    EXPECT_FALSE(file.isEmpty());
    // Searches for the ASCII part only, since the bytes of "ß" would depend on how the file is
    // encoded.
    EXPECT_FALSE(file.contains("geheim"));

    // This proxy has no password, so the sealed one from before must be replaced by an empty value
    // and not be left behind.
    prefs.setNetworkProxySettings(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("h"), 8080));
    EXPECT_EQ(store.value(QStringLiteral("Options/networkProxyType")).toString(), QStringLiteral("http"));
    EXPECT_TRUE(store.value(QStringLiteral("Options/networkProxyPassword")).toByteArray().isEmpty());
}

TEST(PreferencesTest, DontShowAgainChoicesReset)
{
    Preferences prefs;
    // One entry for each choice that resetDontShowAgainMessages must restore; a new choice of this
    // kind needs its setter here to be covered.
    const std::function<void(bool)> setters[] = {
        [&](bool on) { prefs.setConfirmExitWhileUploading(on); },
        [&](bool on) { prefs.setShowAspectRatioDialog(on); },
        [&](bool on) { prefs.setShowAssistiveDevicesDialog(on); },
        [&](bool on) { prefs.setShowDesktopCompositionDialog(on); },
        [&](bool on) { prefs.setShowScreenshotDialog(on); },
        [&](bool on) { prefs.setShowSignInLaterDialog(on); },
        [&](bool on) { prefs.setShowSignOutDialog(on); },
        [&](bool on) { prefs.setShowUploadNotificationDialog(on); },
    };
    // The choices are switched off one at a time, with a reset in between, so each must raise
    // hasSuppressedMessages by itself and be restored by itself. Switching them all off together
    // would hide one that is left out.
    for (size_t i = 0; i < std::size(setters); ++i) {
        setters[i](false);
        EXPECT_TRUE(prefs.hasSuppressedMessages()) << "choice " << i;
        prefs.resetDontShowAgainMessages();
        EXPECT_FALSE(prefs.hasSuppressedMessages()) << "choice " << i;
    }
    prefs.setKeepLocalCopies(true); // not a "don't show again" choice
    prefs.setRecordAudio(false);
    EXPECT_FALSE(prefs.hasSuppressedMessages());
}
