// The preferences dialog driven with QTest on the test display: each control
// writes its setting on OK and nothing on Cancel, the proxy password never
// reaches the settings file in the clear, the data folder's checks, the
// sound settings program, a hot key held by another X client, and the main
// window's menu entry that opens it with the hot keys let go.
#include "ui/dialogs/PrefsDialog.h"

#include "capture/AudioDeviceComboBox.h"
#include "core/ApplicationSettings.h"
#include "core/Preferences.h"
#include "platform/X11GlobalHotkeys.h"
#include "ui/tests/support/OtherXClient.h"
#include "testsupport/MessageBoxAnswerer.h"
#include "testsupport/TestSupport.h"
#include "ui/desktop/HotkeyWidget.h"
#include "ui/desktop/Hotkeys.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMenu>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace {

// Upper limit, 30 seconds, for the wait on a started program; the wait ends as soon as its
// condition holds, so a passing run is not slowed.
constexpr int WaitMs = 30000;

// Looks a control up by type and object name at any depth. ASSERT cannot be used in a function
// that returns a value, so a missing control is recorded as a failure with its name and null goes
// back to the caller.
template <typename T>
T *child(QWidget *dialog, const char *name)
{
    T *found = dialog->findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPushButton *dialogButton(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    return dialog->findChild<QDialogButtonBox *>()->button(which);
}

// Every key of the settings with its value.
std::map<QString, QVariant> allSettings()
{
    ApplicationSettings settings;
    std::map<QString, QVariant> values;
    // allKeys lists the keys of all groups with their full path, such as "Options/stopHotkey", so
    // two of these maps are equal only if no setting was added, removed or changed.
    for (const QString &key : settings.allKeys())
        values[key] = settings.value(key);
    return values;
}

// Runs handle on the next modal dialog once it is open (polled: exec opens
// it after the caller has gone into it).
void whenModalOpens(QObject *context, std::function<void(QWidget *)> handle)
{
    // A child of context, so that it goes away with it if no dialog ever opens.
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handle] {
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            // Stopped before handle runs, so that handle is called only once even if it runs an
            // event loop itself. The timer is still inside its own signal here, hence deleteLater
            // instead of delete.
            timer->stop();
            timer->deleteLater();
            handle(modal);
        }
    });
    timer->start(20);
}

// Removing the empty key drops every entry of every group; the sync carries that to the settings
// file at once.
void clearSettings()
{
    ApplicationSettings settings;
    settings.remove(QString());
    settings.sync();
}

// Sets a hot-key row as a user would: the key from the list, the boxes with
// the space bar.
void chooseHotkey(HotkeyWidget *row, const QString &key, bool ctrl, bool shift, bool alt)
{
    // A key missing from the list makes findText return -1, which leaves the list with no
    // selection instead of failing here.
    auto *combo = row->findChild<QComboBox *>();
    combo->setCurrentIndex(combo->findText(key));
    // The boxes are told apart by position alone: the row must create them in the order Ctrl,
    // Shift, Alt.
    const QList<QCheckBox *> boxes = row->findChildren<QCheckBox *>();
    const bool wanted[] = {ctrl, shift, alt};
    for (int i = 0; i < 3; ++i) {
        // The space bar toggles, so it is pressed only where the state differs. From the default
        // Ctrl+F9 to Shift+Alt+F5 all three boxes are toggled; a box already right is left alone.
        if (boxes[i]->isChecked() != wanted[i])
            QTest::keyClick(boxes[i], Qt::Key_Space);
    }
}

// Gives each test empty settings and no registered hot keys, so that it starts from the defaults
// whatever ran before, and clears the settings again afterwards.
class PrefsDialogSerialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without a display no
        // window is made.
        ASSERT_TRUE(TestSupport::hasDisplay());
        clearSettings();
        // The hot keys belong to one instance shared by the whole process; a key still registered
        // there would look taken to the dialog's rows.
        Hotkeys::instance()->unregisterAll();
    }
    void TearDown() override { clearSettings(); }
};

TEST_F(PrefsDialogSerialTest, EachControlWritesItsSettingOnOk)
{
    // Captured by reference in the folder case's functions, so it must outlive the loop over the
    // cases.
    QTemporaryDir chosenFolder;
    struct Case
    {
        const char *name;
        std::function<void(PrefsDialog &)> change;
        std::function<void()> check;
    };
    // Each change must lead away from the default, otherwise its check would pass with nothing
    // written. Audio, for example, is recorded by default, so one press of the space bar has to
    // store false.
    const Case cases[] = {
        {"record audio", [](PrefsDialog &dialog) { QTest::keyClick(child<QCheckBox>(&dialog, "recordAudioCheck"), Qt::Key_Space); },
         [] { EXPECT_FALSE(Preferences().recordAudio()); }},
        {"audio device",
         [](PrefsDialog &dialog) {
             auto *combo = child<AudioDeviceComboBox>(&dialog, "audioDeviceCombo");
             // ASSERT leaves only this lambda, not the test: the loop goes on to press OK, and the
             // failure is reported under the case's name.
             ASSERT_FALSE(combo->currentData().value<QAudioDevice>().isNull()) << "the test's sound server has inputs";
             combo->setCurrentIndex(combo->count() - 1);
         },
         [] {
             const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
             ASSERT_FALSE(inputs.isEmpty());
             // The last entry was chosen, so this also relies on the list keeping the order of
             // QMediaDevices.
             EXPECT_EQ(Preferences().audioDevice(), inputs.last().description());
         }},
        {"mouse visualizations",
         [](PrefsDialog &dialog) { QTest::keyClick(child<QCheckBox>(&dialog, "mouseOverlayCheck"), Qt::Key_Space); },
         [] { EXPECT_FALSE(Preferences().drawMouseOverlay()); }},
        {"hot keys",
         [](PrefsDialog &dialog) {
             chooseHotkey(child<HotkeyWidget>(&dialog, "recordPauseHotkey"), QStringLiteral("F5"), false, true, true);
             // Without a key there is no hot key: Ctrl stays ticked, yet an empty sequence is
             // expected in the settings.
             chooseHotkey(child<HotkeyWidget>(&dialog, "stopHotkey"), QStringLiteral("None"), true, false, false);
             chooseHotkey(child<HotkeyWidget>(&dialog, "screenshotHotkey"), QStringLiteral("Q"), true, false, true);
         },
         [] {
             Preferences preferences;
             EXPECT_EQ(preferences.recordPauseHotkey(), QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_F5));
             EXPECT_TRUE(preferences.stopHotkey().isEmpty());
             EXPECT_EQ(preferences.screenshotHotkey(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q));
         }},
        {"local data folder",
         [&chosenFolder](PrefsDialog &dialog) {
             // Stands in for the folder dialog, which would otherwise wait for a user.
             dialog.setFolderChooser([&chosenFolder](QWidget *, const QString &, const QString &) { return chosenFolder.path(); });
             QTest::mouseClick(child<QPushButton>(&dialog, "browseButton"), Qt::LeftButton);
         },
         [&chosenFolder] { EXPECT_EQ(Preferences().localDataPath(), chosenFolder.path()); }},
        {"keep local copies",
         [](PrefsDialog &dialog) { QTest::keyClick(child<QCheckBox>(&dialog, "keepLocalCopiesCheck"), Qt::Key_Space); },
         [] { EXPECT_TRUE(Preferences().keepLocalCopies()); }},
        {"no proxy",
         [](PrefsDialog &dialog) { QTest::keyClick(child<QRadioButton>(&dialog, "noProxyRadio"), Qt::Key_Space); },
         [] { EXPECT_EQ(Preferences().networkProxy(), Preferences::NoProxy); }},
        {"manual proxy",
         [](PrefsDialog &dialog) {
             dialog.setCurrentTab(PrefsDialog::NetworkTab);
             // The radio button comes first: the fields below are disabled until the manual proxy
             // is chosen, and a disabled field ignores typed keys.
             QTest::keyClick(child<QRadioButton>(&dialog, "manualProxyRadio"), Qt::Key_Space);
             // Entry 1 is the one the check below expects back as a SOCKS 5 proxy, so the order of
             // this list matters.
             child<QComboBox>(&dialog, "proxyTypeCombo")->setCurrentIndex(1);
             QTest::keyClicks(child<QLineEdit>(&dialog, "proxyHostEdit"), QStringLiteral("proxy.example"));
             child<QSpinBox>(&dialog, "proxyPortSpin")->setValue(1080);
             QTest::keyClicks(child<QLineEdit>(&dialog, "proxyUserEdit"), QStringLiteral("ana"));
             QTest::keyClicks(child<QLineEdit>(&dialog, "proxyPasswordEdit"), QStringLiteral("s3cret-Proxy-Word"));
         },
         [] {
             Preferences preferences;
             EXPECT_EQ(preferences.networkProxy(), Preferences::ManualProxy);
             const QNetworkProxy proxy = preferences.networkProxySettings();
             EXPECT_EQ(proxy.type(), QNetworkProxy::Socks5Proxy);
             EXPECT_EQ(proxy.hostName(), QStringLiteral("proxy.example"));
             EXPECT_EQ(proxy.port(), 1080);
             EXPECT_EQ(proxy.user(), QStringLiteral("ana"));
             // The password must come back readable although the file does not hold it so; the
             // sealing therefore has to be reversible.
             EXPECT_EQ(proxy.password(), QStringLiteral("s3cret-Proxy-Word"));
             ApplicationSettings settings;
             // Brings the file on disk up to date before it is read directly.
             settings.sync();
             const QByteArray file = TestSupport::readFile(settings.fileName());
             // Without this, the two checks that follow would also pass on an empty or wrong file.
             EXPECT_TRUE(file.contains("proxy.example")) << "the file read is the settings file";
             EXPECT_FALSE(file.contains("s3cret-Proxy-Word")) << "the password is sealed";
             // A password that was merely encoded is refused as well.
             EXPECT_FALSE(file.contains(QByteArray("s3cret-Proxy-Word").toBase64()));
         }},
    };
    for (const Case &test : cases) {
        // Adds the case's name to each failure reported in this round, including those from its
        // functions.
        SCOPED_TRACE(test.name);
        clearSettings();
        // The state before any dialog; compared again after the Cancel pass at the end of the
        // round.
        const auto before = allSettings();
        {
            // The Shift modifier is passed in, not read from the keyboard; without it the
            // keep-local box of one of the cases would not exist.
            PrefsDialog dialog(nullptr, Qt::ShiftModifier);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            test.change(dialog);
            // The case's name decides the expected flag: a new case that touches the proxy needs
            // "proxy" in its name, and no other case may have it.
            const bool proxyTouched = QByteArray(test.name).contains("proxy");
            QTest::mouseClick(dialogButton(&dialog, QDialogButtonBox::Ok), Qt::LeftButton);
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.networkProxyChanged, proxyTouched);
        }
        // Runs once the dialog is gone and reads through new Preferences objects, so it sees what
        // was stored and not what the controls show.
        test.check();

        // Cancel after the same change writes nothing at all.
        clearSettings();
        {
            PrefsDialog dialog(nullptr, Qt::ShiftModifier);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            test.change(dialog);
            QTest::mouseClick(dialogButton(&dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
        }
        EXPECT_EQ(allSettings(), before);
    }
}

TEST_F(PrefsDialogSerialTest, OkWithoutChangesWritesBackWhatItShows)
{
    {
        Preferences preferences;
        preferences.setRecordAudio(false);
        preferences.setKeepLocalCopies(true);
        preferences.setAudioDevice(QStringLiteral("A microphone that went away"));
        // Written under its raw key because the row offers no 5: this plays a value that the
        // dialog itself could not have stored.
        ApplicationSettings().setValue(QStringLiteral("Options/stopHotkey"), QStringLiteral("Ctrl+5"));
    }
    {
        // Without Shift: no Advanced tab and no keep-local box.
        PrefsDialog dialog(nullptr, Qt::NoModifier);
        auto *tabs = dialog.findChild<QTabWidget *>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->count(), 2);
        EXPECT_EQ(dialog.findChild<QCheckBox *>(QStringLiteral("keepLocalCopiesCheck")), nullptr);
        EXPECT_FALSE(child<QCheckBox>(&dialog, "recordAudioCheck")->isChecked());
        // The device list is disabled while audio recording is off, yet OK still writes the device
        // it shows.
        EXPECT_FALSE(child<AudioDeviceComboBox>(&dialog, "audioDeviceCombo")->isEnabled());
        dialog.accept();
        EXPECT_FALSE(dialog.networkProxyChanged);
    }
    Preferences preferences;
    ApplicationSettings settings;
    // Nothing in this test set a resolution, so the value comes from OK writing back the default
    // shown.
    EXPECT_EQ(settings.value(QStringLiteral("Options/videoResolution")).toString(), QStringLiteral("1280x800"));
    EXPECT_TRUE(preferences.keepLocalCopies()) << "left alone without the box";
    EXPECT_FALSE(preferences.recordAudio());
    // value(0) yields a default device instead of reading past the end when there are no inputs.
    EXPECT_EQ(preferences.audioDevice(), QMediaDevices::audioInputs().value(0).description())
        << "a device no longer present gives way to the one shown";
    EXPECT_TRUE(preferences.stopHotkey().isEmpty()) << "a key the row cannot show is written back empty";
    // Never set here: this is the default key, which other tests rely on too.
    EXPECT_EQ(preferences.recordPauseHotkey(), QKeySequence(Qt::CTRL | Qt::Key_F9));
    EXPECT_EQ(preferences.networkProxy(), Preferences::SystemProxy);
    EXPECT_FALSE(settings.contains(QStringLiteral("Options/networkProxy"))) << "unchanged, so not written";

    // With Shift: the Advanced tab and the box.
    PrefsDialog advanced(nullptr, Qt::ShiftModifier);
    EXPECT_EQ(advanced.findChild<QTabWidget *>()->count(), 3);
    EXPECT_TRUE(child<QCheckBox>(&advanced, "keepLocalCopiesCheck")->isChecked());
}

TEST_F(PrefsDialogSerialTest, WithoutAnAudioDeviceTheStoredDeviceIsKept)
{
    Preferences().setAudioDevice(QStringLiteral("USB headset"));
    PrefsDialog dialog(nullptr, Qt::NoModifier);
    auto *combo = child<AudioDeviceComboBox>(&dialog, "audioDeviceCombo");
    // Every input went away.
    combo->updateDeviceList({});
    EXPECT_EQ(combo->currentText(), QStringLiteral("None available"));
    // The box is disabled but keeps its tick, which is why true is written back below.
    EXPECT_FALSE(child<QCheckBox>(&dialog, "recordAudioCheck")->isEnabled());
    dialog.accept();
    // With no device shown there is nothing to replace the stored name. This differs from the test
    // above, where another device was present and took its place.
    EXPECT_EQ(Preferences().audioDevice(), QStringLiteral("USB headset"));
    EXPECT_TRUE(Preferences().recordAudio()) << "the box's state is written as it was";
}

TEST_F(PrefsDialogSerialTest, TheResetActsAtOnceAndSurvivesCancel)
{
    // With both questions suppressed there is something to reset, which is what enables the
    // button.
    Preferences().setShowAspectRatioDialog(false);
    Preferences().setShowSignOutDialog(false);
    PrefsDialog dialog(nullptr, Qt::ShiftModifier);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.setCurrentTab(PrefsDialog::AdvancedTab);
    auto *reset = child<QPushButton>(&dialog, "resetMessagesButton");
    ASSERT_TRUE(reset->isEnabled());
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_FALSE(reset->isEnabled());
    // Read before the dialog is closed: the click itself must have stored the reset, without
    // waiting for OK.
    EXPECT_FALSE(Preferences().hasSuppressedMessages());
    dialog.reject();
    EXPECT_TRUE(Preferences().showAspectRatioDialog());
    EXPECT_TRUE(Preferences().showSignOutDialog());

    // A new dialog works out the button's state from the settings, not from what the first one
    // did.
    PrefsDialog again(nullptr, Qt::ShiftModifier);
    EXPECT_FALSE(child<QPushButton>(&again, "resetMessagesButton")->isEnabled()) << "nothing left to reset";
}

TEST_F(PrefsDialogSerialTest, TheManualPanelFollowsItsRadioButton)
{
    PrefsDialog dialog(nullptr, Qt::NoModifier);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.setCurrentTab(PrefsDialog::NetworkTab);
    auto *panel = child<QWidget>(&dialog, "manualProxyPanel");
    EXPECT_TRUE(child<QRadioButton>(&dialog, "systemProxyRadio")->isChecked()) << "no setting means system";
    EXPECT_FALSE(panel->isEnabled());
    QTest::keyClick(child<QRadioButton>(&dialog, "manualProxyRadio"), Qt::Key_Space);
    EXPECT_TRUE(panel->isEnabled());
    // Typed while the panel is enabled; choosing another radio button afterwards disables the
    // field but keeps its text, and OK stores it.
    QTest::keyClicks(child<QLineEdit>(&dialog, "proxyHostEdit"), QStringLiteral("gateway.example"));
    QTest::keyClick(child<QRadioButton>(&dialog, "noProxyRadio"), Qt::Key_Space);
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_EQ(child<QLineEdit>(&dialog, "proxyPasswordEdit")->echoMode(), QLineEdit::Password);
    // The help link leads to the FAQ's firewall part.
    EXPECT_TRUE(child<QLabel>(&dialog, "firewallLink")->text().contains(QStringLiteral("/FAQ#firewall")));

    // A change in the panel counts even when no proxy is chosen in the end.
    dialog.accept();
    EXPECT_TRUE(dialog.networkProxyChanged);
    EXPECT_EQ(Preferences().networkProxy(), Preferences::NoProxy);
    EXPECT_EQ(Preferences().networkProxySettings().hostName(), QStringLiteral("gateway.example"));
}

TEST_F(PrefsDialogSerialTest, AnUnwritableFolderIsRefusedWithAChoice)
{
    QTemporaryDir folders;
    // An ordinary folder; only the check installed below treats it as closed.
    const QString locked = folders.filePath(QStringLiteral("locked"));
    const QString open = folders.filePath(QStringLiteral("open"));
    QDir().mkpath(locked);
    QDir().mkpath(open);
    Preferences().setLocalDataPath(folders.path());

    PrefsDialog dialog(nullptr, Qt::NoModifier);
    QStringList startedAt;
    // The chooser's replies, taken from the front. Once the list is empty the chooser returns an
    // empty string, which stands for a cancelled dialog.
    QStringList answers{locked, open};
    dialog.setFolderChooser([&](QWidget *, const QString &caption, const QString &start) {
        EXPECT_EQ(caption, QStringLiteral("Choose Directory"));
        startedAt << start;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    });
    // As for a user to whom this folder is closed (the tests may run as root,
    // to whom every folder is open).
    QStringList checked;
    dialog.setFolderWritableCheck([&](const QString &folder) {
        checked << folder;
        return folder != locked;
    });
    auto *path = child<QLineEdit>(&dialog, "localDataEdit");

    // No: the chooser opens again at the refused folder.
    {
        MessageBoxAnswerer no(QStringLiteral("No"));
        QTest::mouseClick(child<QPushButton>(&dialog, "browseButton"), Qt::LeftButton);
        ASSERT_EQ(no.texts.size(), 1);
        EXPECT_TRUE(no.texts.at(0).contains(QStringLiteral("\"%1\"\nis not writable").arg(locked)));
    }
    // One click ran the whole exchange: the chooser started at the stored folder, "locked" was
    // refused, and after No it started again at "locked" and got "open".
    EXPECT_EQ(startedAt, (QStringList{folders.path(), locked}));
    EXPECT_EQ(checked, (QStringList{locked, open}));
    EXPECT_EQ(path->text(), open);

    // Yes: the default folder.
    answers = QStringList{locked};
    {
        MessageBoxAnswerer yes(QStringLiteral("Yes"));
        QTest::mouseClick(child<QPushButton>(&dialog, "browseButton"), Qt::LeftButton);
        // One question only: after Yes the default folder is taken.
        EXPECT_EQ(yes.texts.size(), 1);
    }
    EXPECT_EQ(path->text(), Preferences::defaultLocalDataPath());

    // Cancelled: unchanged.
    QTest::mouseClick(child<QPushButton>(&dialog, "browseButton"), Qt::LeftButton);
    // The Yes round used up the only reply, so this time the chooser returned nothing.
    EXPECT_EQ(path->text(), Preferences::defaultLocalDataPath());

    // The default check itself: a folder that exists takes a probe folder and
    // keeps nothing; one that does not exist is refused.
    EXPECT_TRUE(PrefsDialog::canCreateSubfolder(open));
    EXPECT_TRUE(QDir(open).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(PrefsDialog::canCreateSubfolder(folders.filePath(QStringLiteral("missing"))));
}

// A stored data path too long to name a folder (planted in the settings)
// gives way to the default folder in the field, as an unwritable choice does:
// the field would cut it at its own length limit and OK store the rest. OK
// stores the default; Cancel leaves the setting alone. A long path that can
// be a folder is shown as it is.
TEST_F(PrefsDialogSerialTest, ADataPathTooLongToBeAFolderGivesWayToTheDefault)
{
    QTemporaryDir folders;
    // 4 * 1024 * 1024 is 4194304 characters in a single folder name.
    const QString tooLong = folders.filePath(QString(4 * 1024 * 1024, QLatin1Char('x')));
    // Two names of 200 characters each make a path of more than 400. Each name stays below the
    // usual limit of 255, so the path as a whole must not be judged by that limit.
    const QString longButFine = folders.filePath(QString(200, QLatin1Char('y')) + QStringLiteral("/")
                                                 + QString(200, QLatin1Char('z')));
    Preferences().setLocalDataPath(tooLong);
    {
        PrefsDialog dialog(nullptr, Qt::NoModifier);
        const QString shown = child<QLineEdit>(&dialog, "localDataEdit")->text();
        // Compared with == inside EXPECT_TRUE and cut to 200 characters, because EXPECT_EQ would
        // print millions of them on failure.
        EXPECT_TRUE(shown == Preferences::defaultLocalDataPath()) << shown.left(200).toStdString();
        dialog.reject();
    }
    EXPECT_TRUE(Preferences().localDataPath() == tooLong);
    {
        // Cancel left the long path stored, so this dialog starts from the same setting as the
        // first.
        PrefsDialog dialog(nullptr, Qt::NoModifier);
        dialog.accept();
    }
    const QString stored = Preferences().localDataPath();
    EXPECT_TRUE(stored == Preferences::defaultLocalDataPath()) << stored.left(200).toStdString();

    Preferences().setLocalDataPath(longButFine);
    PrefsDialog dialog(nullptr, Qt::NoModifier);
    EXPECT_EQ(child<QLineEdit>(&dialog, "localDataEdit")->text(), longButFine);
}

TEST_F(PrefsDialogSerialTest, AudioLevelsOpensTheSoundSettingsOrSaysThereAreNone)
{
    QTemporaryDir bin;
    // PATH belongs to the whole process, so it has to be put back for the tests that follow.
    const QByteArray savedPath = qgetenv("PATH");
    const QString record = bin.filePath(QStringLiteral("started"));
    PrefsDialog dialog(nullptr, Qt::NoModifier);
    auto *levels = child<QPushButton>(&dialog, "audioLevelsButton");

    // Nothing installed: the user is told.
    qputenv("PATH", bin.path().toLocal8Bit());
    {
        MessageBoxAnswerer ok(QStringLiteral("OK"));
        QTest::mouseClick(levels, Qt::LeftButton);
        ASSERT_EQ(ok.texts.size(), 1);
        EXPECT_TRUE(ok.texts.at(0).contains(QStringLiteral("pavucontrol")));
    }

    // A sound mixer on the path is started on its input page.
    const QString mixer = bin.filePath(QStringLiteral("pavucontrol"));
    ASSERT_TRUE(TestSupport::writeFile(mixer, "#!/bin/sh\necho \"$@\" > '" + record.toLocal8Bit() + "'\n"));
    // Without the execute permission the file could not be started as a program.
    QFile::setPermissions(mixer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTest::mouseClick(levels, Qt::LeftButton);
    // The program is looked up during the click, so the old path can return before the script has
    // finished.
    qputenv("PATH", savedPath);
    // Waits for content, not for the file: the shell creates it before echo has written anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !TestSupport::readFile(record).isEmpty(); }, WaitMs));
    EXPECT_EQ(TestSupport::readFile(record), QByteArray("--tab=4\n"));
}

TEST_F(PrefsDialogSerialTest, AHotkeyHeldByAnotherProgramShowsTheWarning)
{
    // A separate X client is needed because a key grab conflicts only with grabs of other clients.
    OtherXClient other;
    ASSERT_NE(other.grabs(), nullptr);
    // Ctrl+F9 is the default for record and pause, so exactly that row finds its key taken; the
    // stop row must stay without a warning.
    ASSERT_TRUE(other.grabs()->registerHotkey(1, Qt::ControlModifier, Qt::Key_F9));
    PrefsDialog dialog(nullptr, Qt::NoModifier);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto *recordPause = child<HotkeyWidget>(&dialog, "recordPauseHotkey");
    EXPECT_TRUE(recordPause->isWarningShown());
    EXPECT_EQ(recordPause->warningText(),
              QStringLiteral("This hotkey is not available; it may be in use by another program."));
    EXPECT_FALSE(child<HotkeyWidget>(&dialog, "stopHotkey")->isWarningShown());
    // Only a warning: OK still stores it.
    dialog.accept();
    EXPECT_EQ(Preferences().recordPauseHotkey(), QKeySequence(Qt::CTRL | Qt::Key_F9));
}

TEST_F(PrefsDialogSerialTest, TheMainWindowOpensItWithItsHotkeysLetGo)
{
    QTemporaryDir data;
    // Stored before the window is made, so that it finds the temporary folder from the start.
    Preferences().setLocalDataPath(data.path());
    Preferences().setRecordAudio(false);
    MainWindow window;
    ASSERT_TRUE(Hotkeys::instance()->isRegistered(Hotkeys::RecordOrPause));
    QAction *settings = nullptr;
    // The entry is found by its text, ampersand included; renaming the menu entry means changing
    // it here too.
    for (QMenu *menu : window.findChildren<QMenu *>()) {
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("&Settings"))
                settings = action;
    }
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->isEnabled());

    // While it is open the window's own keys are let go (its rows would see
    // them as taken); OK stores the new key, which is then registered.
    bool registeredWhileOpen = true;
    bool rowWarned = true;
    // Set up before the trigger, which returns only after the dialog has closed; the handler runs
    // inside that call, and so may use the locals by reference.
    whenModalOpens(&window, [&](QWidget *modal) {
        auto *dialog = qobject_cast<PrefsDialog *>(modal);
        if (!dialog) {
            ADD_FAILURE() << "no preferences dialog";
            return;
        }
        registeredWhileOpen = Hotkeys::instance()->isRegistered(Hotkeys::RecordOrPause);
        auto *row = dialog->findChild<HotkeyWidget *>(QStringLiteral("recordPauseHotkey"));
        // A warning here would mean that the window's own grab was still held when the row tried
        // the key.
        rowWarned = row->isWarningShown();
        chooseHotkey(row, QStringLiteral("G"), true, true, false);
        dialog->accept();
    });
    settings->trigger();
    EXPECT_FALSE(registeredWhileOpen);
    EXPECT_FALSE(rowWarned);
    EXPECT_EQ(Preferences().recordPauseHotkey(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    // The settings alone are not enough: the window must also have registered the new key on the
    // way out.
    EXPECT_EQ(Hotkeys::instance()->hotkey(Hotkeys::RecordOrPause), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));

    // Cancel: the old keys come back.
    whenModalOpens(&window, [](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
    settings->trigger();
    EXPECT_TRUE(Hotkeys::instance()->isRegistered(Hotkeys::Stop));
    // Still the key stored by the earlier OK, since Cancel changed nothing.
    EXPECT_EQ(Hotkeys::instance()->hotkey(Hotkeys::RecordOrPause), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
}

} // namespace
