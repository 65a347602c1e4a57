// Saving a previewed recording: the save dialog's choices reach the package
// and the remembered defaults, the keyboard-history editor chooses which key
// strokes stay, and "keyboard_events.json" lists exactly those, as valid JSON
// that an independent reader accepts. Recordings come from the recorder's
// real writers (session fixture and input event log).
#include "ui/preview/PreviewDialog.h"

#include "core/ApplicationSettings.h"
#include "core/InputEventLog.h"
#include "core/InputEventRecord.h"
#include "core/RawVideoEditList.h"
#include "core/TimeUtils.h"
#include "postprocess/tests/support/SessionFixture.h"
#include "core/KeyEventList.h"
#include "testsupport/TestSupport.h"
#include "ui/preview/KeyEventsModel.h"
#include "ui/preview/KeyboardHistoryEditorDialog.h"
#include "ui/preview/SaveRecordingDialogue.h"
#include "ui/preview/VideoTimeLineWidget.h"
#include "ui/tests/support/PreviewSession.h"
#include "upload/UploadPackage.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Plays a user's steps on the modal windows as they come up: each step
// waits for the active modal window it is meant for and acts on it. A step
// that opens another modal window does so from the event loop (queued), so
// that the next step's turn comes.
class ModalSteps
{
public:
    // Returns true when the modal window was the step's and it acted.
    using Step = std::function<bool(QWidget *modal)>;

    explicit ModalSteps(std::vector<Step> steps)
        : steps(std::move(steps))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && next < this->steps.size() && this->steps[next](modal))
                ++next;
        });
        timer.start(30);
    }

    bool done() const { return next == steps.size(); }

private:
    std::vector<Step> steps;
    size_t next = 0;
    QTimer timer;
};

template <typename Dialog>
Dialog *as(QWidget *modal)
{
    auto *dialog = qobject_cast<Dialog *>(modal);
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

void chooseByData(QComboBox *combo, const QString &value)
{
    combo->setCurrentIndex(combo->findData(value));
}

// The "KeyLabel" values of a key-event file, after python's JSON reader has
// accepted the file too.
QStringList savedKeyLabels(const QString &file)
{
    QByteArray checked;
    EXPECT_EQ(TestSupport::runProgram(QStringLiteral("python3"),
                                      {QStringLiteral("-c"),
                                       QStringLiteral("import json,sys; d=json.load(open(sys.argv[1])); "
                                                      "print(d['id'], len(d['events']))"),
                                       file},
                                      &checked),
              0)
        << "not valid JSON: " << file.toStdString();
    const QJsonDocument document = QJsonDocument::fromJson(TestSupport::readFile(file));
    EXPECT_TRUE(document.isObject());
    EXPECT_EQ(document.object().value(QStringLiteral("id")).toInt(), 9);
    QStringList labels;
    for (const QJsonValue &event : document.object().value(QStringLiteral("events")).toArray()) {
        const QJsonObject object = event.toObject();
        for (const char *field : {"StartTime", "EndTime", "Repeats", "KeyLabel", "KeyCode", "KeyCodeData",
                                  "RawScanCode", "Layout"})
            EXPECT_TRUE(object.contains(QLatin1String(field))) << field;
        labels << object.value(QStringLiteral("KeyLabel")).toString();
    }
    EXPECT_EQ(checked.trimmed(), QByteArray("9 ") + QByteArray::number(labels.size()));
    return labels;
}

class PreviewSaveTest : public ::testing::Test
{
protected:
    void SetUp() override { clearDefaults(); }
    void TearDown() override { clearDefaults(); }
    static void clearDefaults()
    {
        ApplicationSettings settings;
        settings.remove(QStringLiteral("Packages/defaultLanguage"));
        settings.remove(QStringLiteral("Packages/defaultSharingOption"));
    }
};

} // namespace

// The whole save: the user fills in the save dialog, opens the keyboard
// history from it, keeps the typed word and drops Ctrl+C, and uploads.
TEST_F(PreviewSaveTest, TheSaveDialogsChoicesReachThePackageAndTheKeyEventFileListsTheKeptStrokes)
{
    PreviewSession recording(PreviewSession::TypedKeys);
    PreviewDialog dialog(&recording.package, nullptr, true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_NE(dialog.keyEventList(), nullptr);
    // The press during the pause is gone; the others are on the edited timeline.
    EXPECT_EQ(dialog.keyEventList()->events().size(), 5u);

    QString firstLanguage;
    int firstSharing = -1;
    QStringList rows;
    ModalSteps user({
        [&](QWidget *modal) {
            auto *details = as<SaveRecordingDialogue>(modal);
            if (!details)
                return false;
            firstLanguage = details->language();
            firstSharing = details->sharing();
            QTest::keyClicks(details->findChild<QLineEdit *>(QStringLiteral("titleEdit")),
                             QStringLiteral("  Bracket housing "));
            details->findChild<QPlainTextEdit *>(QStringLiteral("descriptionEdit"))
                ->setPlainText(QStringLiteral("Line one\nLine two"));
            chooseByData(details->findChild<QComboBox *>(QStringLiteral("languageCombo")), QStringLiteral("de"));
            chooseByData(details->findChild<QComboBox *>(QStringLiteral("categoryCombo")), QStringLiteral("Design"));
            chooseByData(details->findChild<QComboBox *>(QStringLiteral("skillCombo")), QStringLiteral("Advanced"));
            details->findChild<QComboBox *>(QStringLiteral("sharingCombo"))->setCurrentIndex(0);
            auto *link = details->findChild<QLabel *>(QStringLiteral("viewEventsLink"));
            EXPECT_NE(link, nullptr);
            if (link)
                QTimer::singleShot(0, link, [link] { emit link->linkActivated(QStringLiteral("#")); });
            return true;
        },
        [&](QWidget *modal) {
            auto *editor = as<KeyboardHistoryEditorDialog>(modal);
            if (!editor)
                return false;
            KeyEventsModel *model = editor->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QString text = model->index(row, KeyEventsModel::KeysColumn).data().toString();
                rows << text;
                const bool keep = !text.contains(QStringLiteral("Ctrl"));
                model->setData(model->index(row, KeyEventsModel::IncludeColumn), keep ? Qt::Checked : Qt::Unchecked,
                               Qt::CheckStateRole);
            }
            editor->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            return true;
        },
        [&](QWidget *modal) {
            auto *details = as<SaveRecordingDialogue>(modal);
            if (!details)
                return false;
            auto *upload = details->findChild<QPushButton *>(QStringLiteral("uploadButton"));
            EXPECT_TRUE(upload->isEnabled());
            upload->click();
            return true;
        },
    });
    dialog.button(QStringLiteral("saveAndUpload"))->click();
    ASSERT_TRUE(user.done());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.deletionConfirmed());

    // The first save dialog offered English and no sharing choice.
    EXPECT_EQ(firstLanguage, QStringLiteral("en"));
    EXPECT_EQ(firstSharing, 0);
    EXPECT_EQ(rows.size(), 2) << rows.join(QLatin1Char('|')).toStdString();

    const UploadPackage &package = recording.package;
    EXPECT_EQ(package.title(), QStringLiteral("Bracket housing"));
    EXPECT_EQ(package.description(), QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(package.language(), QStringLiteral("de"));
    EXPECT_EQ(package.category(), QStringLiteral("Design"));
    EXPECT_EQ(package.skillLevel(), QStringLiteral("Advanced"));
    EXPECT_EQ(package.sharingOption(), UploadPackage::unlisted);
    EXPECT_TRUE(package.includeAudio());
    ApplicationSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("Packages/defaultLanguage")).toString(), QStringLiteral("de"));
    EXPECT_EQ(settings.value(QStringLiteral("Packages/defaultSharingOption")).toString(), QStringLiteral("unlisted"));

    // Only the kept strokes, in a file only the user may read.
    const QStringList labels = savedKeyLabels(recording.keyEventsFile());
    EXPECT_EQ(labels.size(), 3) << labels.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(labels.join(QString()).contains(QStringLiteral("C"))) << labels.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QFile::permissions(recording.keyEventsFile()) & (QFile::ReadOther | QFile::ReadGroup), 0);

    // The package's stored record carries the choices.
    QTemporaryDir store;
    QSettings record(QDir(store.path()).filePath(QStringLiteral("record.ini")), QSettings::IniFormat);
    package.save(record);
    record.sync();
    UploadPackage restored;
    ASSERT_TRUE(restored.restore(record));
    EXPECT_EQ(restored.title(), package.title());
    EXPECT_EQ(restored.description(), package.description());
    EXPECT_EQ(restored.language(), QStringLiteral("de"));
    EXPECT_EQ(restored.sharingOption(), UploadPackage::unlisted);
}

// A second save starts from the choices made last; cancelling it resumes
// playback and changes nothing; leaving out the key strokes writes an empty
// list even where the editor kept some.
TEST_F(PreviewSaveTest, TheNextSaveStartsFromTheLastChoicesAndCancelOrNoKeysBehave)
{
    {
        ApplicationSettings settings;
        settings.beginGroup(QStringLiteral("Packages"));
        settings.setValue(QStringLiteral("defaultLanguage"), QStringLiteral("fr"));
        UploadPackage::setDefaultSharingOption(settings, UploadPackage::private_);
    }
    PreviewSession recording(PreviewSession::TypedKeys);
    PreviewDialog dialog(&recording.package, nullptr, true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    VideoTimeLineWidget *timeline = dialog.timeLine();
    ASSERT_NE(timeline, nullptr);

    QString language;
    int sharing = -1;
    bool uploadReady = false;
    {
        ModalSteps user({[&](QWidget *modal) {
            auto *details = as<SaveRecordingDialogue>(modal);
            if (!details)
                return false;
            language = details->language();
            sharing = details->sharing();
            details->reject();
            return true;
        }});
        dialog.button(QStringLiteral("play"))->click();
        ASSERT_TRUE(timeline->isPlaying());
        dialog.button(QStringLiteral("saveAndUpload"))->click();
        ASSERT_TRUE(user.done());
    }
    EXPECT_EQ(language, QStringLiteral("fr"));
    EXPECT_EQ(sharing, int(UploadPackage::private_));
    EXPECT_TRUE(timeline->isPlaying());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(QFileInfo::exists(recording.keyEventsFile()));
    timeline->pause();

    ModalSteps user({[&](QWidget *modal) {
        auto *details = as<SaveRecordingDialogue>(modal);
        if (!details)
            return false;
        QTest::keyClicks(details->findChild<QLineEdit *>(QStringLiteral("titleEdit")), QStringLiteral("No keys"));
        details->findChild<QCheckBox *>(QStringLiteral("keysCheck"))->setChecked(false);
        auto *upload = details->findChild<QPushButton *>(QStringLiteral("uploadButton"));
        uploadReady = upload->isEnabled();
        upload->click();
        return true;
    }});
    dialog.button(QStringLiteral("saveAndUpload"))->click();
    ASSERT_TRUE(user.done());
    EXPECT_TRUE(uploadReady);
    EXPECT_EQ(recording.package.title(), QStringLiteral("No keys"));
    EXPECT_EQ(recording.package.sharingOption(), UploadPackage::private_);
    EXPECT_TRUE(savedKeyLabels(recording.keyEventsFile()).isEmpty());
}

// A key-event file that cannot be written is reported to the user, and the
// recording is still saved.
TEST_F(PreviewSaveTest, AKeyEventFileThatCannotBeWrittenIsReported)
{
    PreviewSession recording(PreviewSession::TypedKeys);
    PreviewDialog dialog(&recording.package, nullptr, true);
    dialog.show();
    // A folder where the file should go: nothing can replace it.
    ASSERT_TRUE(QDir().mkpath(recording.keyEventsFile()));
    QString warning;
    ModalSteps user({
        [&](QWidget *modal) {
            auto *details = as<SaveRecordingDialogue>(modal);
            if (!details)
                return false;
            QTest::keyClicks(details->findChild<QLineEdit *>(QStringLiteral("titleEdit")), QStringLiteral("Kept"));
            details->findChild<QComboBox *>(QStringLiteral("sharingCombo"))->setCurrentIndex(1);
            details->findChild<QPushButton *>(QStringLiteral("uploadButton"))->click();
            return true;
        },
        [&](QWidget *modal) {
            auto *box = as<QMessageBox>(modal);
            if (!box)
                return false;
            warning = box->text();
            box->accept();
            return true;
        },
    });
    dialog.button(QStringLiteral("saveAndUpload"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return user.done(); }, 20000));
    EXPECT_TRUE(warning.contains(QStringLiteral("could not be saved"))) << warning.toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(recording.package.title(), QStringLiteral("Kept"));
    EXPECT_TRUE(QFileInfo(recording.keyEventsFile()).isDir());
}

// A recording kept without saving in the preview gets the file that saving
// would have written; one without an event log gets an empty list.
TEST_F(PreviewSaveTest, TheDefaultKeyEventFileHoldsEveryStrokeOutsidePauses)
{
    PreviewSession recording(PreviewSession::TypedKeys);
    QString error;
    ASSERT_TRUE(PreviewDialog::writeDefaultKeyEvents(recording.package, &error)) << error.toStdString();
    EXPECT_EQ(savedKeyLabels(recording.keyEventsFile()).size(), 5);

    recording.package.setRawEventLogPath(QString());
    ASSERT_TRUE(PreviewDialog::writeDefaultKeyEvents(recording.package, &error)) << error.toStdString();
    EXPECT_TRUE(savedKeyLabels(recording.keyEventsFile()).isEmpty());

    UploadPackage homeless;
    EXPECT_FALSE(PreviewDialog::writeDefaultKeyEvents(homeless, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The recorder's own hot keys are not the user's typing: the stop hot key
// pressed to end the recording (and a record or screenshot hot key) leaves
// no key stroke behind, with the Ctrl press that served it; the user's own
// Ctrl+C and a plain F10 stay.
TEST_F(PreviewSaveTest, TheRecordersOwnHotKeysAreNoKeyStrokes)
{
    QTemporaryDir dir;
    const QString logPath = QDir(dir.path()).filePath(QStringLiteral("events.log"));
    {
        InputEventLog log;
        log.openForWriting(logPath);
        const int64_t ticksPerMs = TimeUtils::ticksPerSecond() / 1000;
        const auto event = [&](uint32_t type, uint32_t virtualKey, int64_t ms) {
            KeyboardHookRecord hook;
            hook.vkCode = virtualKey;
            hook.scanCode = virtualKey & 0x7f;
            log.appendKeyEvent(type, (SessionFixture::startTimeUs / 1000 + ms) * ticksPerMs, hook,
                               QStringLiteral("us"));
        };
        constexpr uint32_t Ctrl = 162, F9 = 120, F10 = 121;
        event(InputEventRecord::KeyDown, 'H', 1000);
        event(InputEventRecord::KeyUp, 'H', 1080);
        event(InputEventRecord::KeyDown, F10, 2000); // no Ctrl: typing
        event(InputEventRecord::KeyUp, F10, 2050);
        event(InputEventRecord::KeyDown, Ctrl, 3000); // the user's Ctrl+C
        event(InputEventRecord::KeyDown, 'C', 3050);
        event(InputEventRecord::KeyUp, 'C', 3100);
        event(InputEventRecord::KeyUp, Ctrl, 3150);
        event(InputEventRecord::KeyDown, Ctrl, 4000); // pause and resume
        event(InputEventRecord::KeyDown, F9, 4050);
        event(InputEventRecord::KeyUp, F9, 4100);
        event(InputEventRecord::KeyUp, Ctrl, 4150);
        event(InputEventRecord::KeyDown, Ctrl, 7800); // stop
        event(InputEventRecord::KeyDown, F10, 7850);
        event(InputEventRecord::KeyUp, F10, 7900);
        event(InputEventRecord::KeyUp, Ctrl, 7950);
        log.close();
    }
    UploadPackage package;
    package.setRawEventLogPath(logPath);
    package.setRawStartTime(SessionFixture::startTimeUs);
    const std::unique_ptr<KeyEventList> events = PreviewDialog::readKeyEvents(package, RawVideoEditList());
    std::vector<uint32_t> keys;
    for (const KeyEvent &event : events->events())
        keys.push_back(event.hookRecord.vkCode);
    EXPECT_EQ(keys, (std::vector<uint32_t>{'H', 121, 162, 'C'}));
}
