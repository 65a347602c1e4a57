// The building host's add-in, loaded by the stand-in host through its
// manifest, against the recorder's real server and waypoint store: documents
// and dialogs land once while recording; the journal's commands and setting
// changes land when the recording pauses or stops, each with the journal's
// own time; nothing while paused or idle.
#include "HostEventLog.h"
#include "HostRecorder.h"
#include "LaunchIcon.h"
#include "RecordedWaypoint.h"
#include "Utility.h"

#include "testsupport/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One journal entry as the host wrote it.
struct JournalEntry {
    qint64 time = 0;
    QString kind;
    QString name;
};

QList<JournalEntry> readJournal(const QString &path)
{
    QList<JournalEntry> entries;
    for (const QByteArray &line : TestSupport::readFile(path).split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        bool ok = false;
        const qint64 time = fields.value(0).toLongLong(&ok);
        if (ok && fields.size() >= 3)
            entries.append({time, QString::fromUtf8(fields.at(1)), QString::fromUtf8(fields.at(2))});
    }
    return entries;
}

qint64 journalTime(const QList<JournalEntry> &journal, const QString &kind, const QString &name)
{
    for (const JournalEntry &entry : journal)
        if (entry.kind == kind && entry.name == name)
            return entry.time;
    return -1;
}

const RecordedWaypoint *find(const QList<RecordedWaypoint> &waypoints, const QString &attribute, const QString &value)
{
    for (const RecordedWaypoint &waypoint : waypoints)
        if (waypoint.attributes.value(attribute) == value)
            return &waypoint;
    return nullptr;
}

// The recorder's real server and store, and the building host with the
// add-in's manifest and a journal in the scratch folder.
class BuildingHostRecorder : public HostRecorder
{
public:
    BuildingHostRecorder()
        : HostRecorder(QStringLiteral(BILDARA_HOST))
    {
        setHostOptions({QStringLiteral("--addin"), QStringLiteral(BILDARA_MANIFEST), QStringLiteral("--install-path"),
                        folder(QStringLiteral("install")), QStringLiteral("--journal"), journalPath(),
                        QStringLiteral("--event-log"), eventLogPath()});
    }

    QString journalPath() const { return folder(QStringLiteral("documents/journal.txt")); }
    QString eventLogPath() const { return folder(QStringLiteral("documents/events.txt")); }
};

QStringList thumbnailFilesLeft()
{
    return HostRecorder::thumbnailFilesLeft(QStringLiteral("BildaraThumbnail")) + HostRecorder::thumbnailFilesLeft(QStringLiteral("Img_"));
}

void settle()
{
    HostRecorder::settle();
}

} // namespace

TEST(BuildingAddInTest, DocumentsDialogsAndJournalLandOnceWithTheirOwnTimesAndNothingWhilePausedOrIdle)
{
    BuildingHostRecorder recorder;
    ASSERT_TRUE(recorder.listen());
    const QStringList thumbnailsBefore = thumbnailFilesLeft();

    ASSERT_TRUE(recorder.startHost(QStringLiteral(
        // Idle: nothing of this is reported.
        "new-document Idle\n"
        "command IdleCommand 50\n"
        "set-setting IdleSetting 1\n"
        "close-document\n"
        "wait-for-file recording\n"
        "new-document Plan\n"
        "type \"ground floor\"\n"
        "command Wall 400\n"
        "start-command Door\n"
        "start-command Measure\n"
        "end-command Measure\n"
        "wait 150\n"
        "end-command Door\n"
        "set-setting Units metric\n"
        "journal-line \"garbage that is no journal entry\"\n"
        "new-view \"Door schedule\" 5\n"
        "save-document plan.txt\n"
        "new-view Section 2\n"
        "switch-view Default\n"
        "save-document\n"
        "modeless-dialog Properties\n"
        "wait 100\n"
        "close-dialog Properties\n"
        "modal-dialog \"Print Setup\" 400x300\n"
        "wait 200\n"
        "close-dialog \"Print Setup\"\n"
        "new-document Site\n"
        "switch-document Plan\n"
        "close-document\n"
        "wait-for-file paused\n"
        "new-document WhilePaused\n"
        "command PausedCommand 50\n"
        "set-setting PausedSetting 2\n"
        "modeless-dialog PausedDialog\n"
        "close-dialog PausedDialog\n"
        "save-document paused-done.txt\n"
        "wait-for-file resumed\n"
        "command Roof 300\n"
        // The host is writing a line when the recording stops: only complete
        // lines are read.
        "journal-text \"99 command-start Half\"\n"
        "save-document resumed-done.txt\n"
        "wait-for-file stopped\n")));
    // The product registration at start-up is all that comes while idle.
    ASSERT_TRUE(BuildingHostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 1; }));
    QTest::qWait(1000);
    EXPECT_EQ(recorder.reportedWaypoints(), 1) << "nothing is reported while idle";

    recorder.startRecording();
    settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("recording")));
    // New, Activate (Site), ..., each document waypoint and dialog; the journal waits for the pause.
    const int documentsAndDialogs = 10;
    ASSERT_TRUE(BuildingHostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 1 + documentsAndDialogs; }))
        << describe(userWaypoints(recorder.captureFile())).toStdString();
    QTest::qWait(500);

    recorder.pauseRecording();
    const int journalItems = 4; // Wall, Door, Measure, Units
    ASSERT_TRUE(BuildingHostRecorder::waitUntil(
        [&] { return recorder.reportedWaypoints() >= 1 + documentsAndDialogs + journalItems; }));
    settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("paused")));
    ASSERT_TRUE(BuildingHostRecorder::waitUntil(
        [&] { return QFileInfo::exists(recorder.folder(QStringLiteral("documents/paused-done.txt"))); }));
    QTest::qWait(1000); // anything sent while paused would have arrived by now
    EXPECT_EQ(recorder.reportedWaypoints(), 1 + documentsAndDialogs + journalItems) << "nothing is reported while paused";

    recorder.resumeRecording();
    settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("resumed")));
    ASSERT_TRUE(BuildingHostRecorder::waitUntil(
        [&] { return QFileInfo::exists(recorder.folder(QStringLiteral("documents/resumed-done.txt"))); }));
    QTest::qWait(300);
    recorder.stopRecording(false);
    ASSERT_TRUE(BuildingHostRecorder::waitUntil(
        [&] { return recorder.reportedWaypoints() >= 1 + documentsAndDialogs + journalItems + 2; }));
    settle();
    recorder.completeRecording();
    ASSERT_TRUE(recorder.release(QStringLiteral("stopped")));
    EXPECT_EQ(recorder.waitForHost(), 0) << recorder.hostErrors().toStdString();
    EXPECT_TRUE(recorder.hostErrors().contains(QStringLiteral("skipped a line"))) << "broken journal lines are logged";

    const QList<RecordedWaypoint> recorded = userWaypoints(recorder.captureFile());
    const QString all = describe(recorded);
    QStringList categories;
    for (const RecordedWaypoint &waypoint : recorded)
        categories.append(waypoint.category);
    EXPECT_EQ(recorded.size(), documentsAndDialogs + journalItems + 2) << all.toStdString();

    // Documents, each once, with a thumbnail unless a schedule was shown.
    // The document made while paused is reported only when saved after the resume.
    EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(),
                            [](const RecordedWaypoint &waypoint) {
                                return waypoint.attributes.value(QStringLiteral("DocumentName")) == QLatin1String("WhilePaused");
                            }),
              1)
        << all.toStdString();
    for (const char *name : {"Idle", "IdleCommand", "IdleSetting", "PausedCommand", "PausedSetting",
                             "PausedDialog", "Broken", "Half"})
        EXPECT_FALSE(all.contains(QString::fromLatin1(name))) << name << "\n" << all.toStdString();

    // A modal dialog lands once, at its closing, with a duration; a
    // modeless one at opening and at closing.
    const RecordedWaypoint *modal = find(recorded, QStringLiteral("DialogTitle"), QStringLiteral("Print Setup"));
    ASSERT_TRUE(modal) << all.toStdString();
    EXPECT_EQ(modal->attributes.value(QStringLiteral("DialogAction")), QStringLiteral("Modal"));
    EXPECT_GT(modal->duration, 0);
    EXPECT_EQ(all.count(QStringLiteral("DialogTitle=Properties")), 2) << all.toStdString();
    // Each dialog's rectangle at its opening is the window's on the screen
    // (placed over the host's window), as the host placed it.
    const QList<HostEvent> events = readHostEvents(recorder.eventLogPath());
    for (const char *title : {"Print Setup", "Properties"}) {
        const HostEvent *opened = findHostEvent(events, QStringLiteral("dialog-open"), QLatin1String(title));
        const RecordedWaypoint *dialog = find(recorded, QStringLiteral("DialogTitle"), QLatin1String(title));
        ASSERT_TRUE(opened && dialog) << title;
        EXPECT_EQ(dialog->attributes.value(QStringLiteral("DialogRectangle")), opened->details.value(0)) << title;
        EXPECT_FALSE(opened->details.value(0).startsWith(QStringLiteral("0,0,"))) << title;
    }
    EXPECT_TRUE(modal->attributes.value(QStringLiteral("DialogRectangle")).endsWith(QStringLiteral(",400,300")));
    // Saved while a schedule was shown: no thumbnail; saved from a plan view: one.
    QList<const RecordedWaypoint *> saves;
    for (const RecordedWaypoint &waypoint : recorded)
        if (waypoint.attributes.value(QStringLiteral("DocumentAction")) == QLatin1String("Save")
            && waypoint.attributes.value(QStringLiteral("DocumentName")) == QLatin1String("Plan"))
            saves.append(&waypoint);
    ASSERT_EQ(saves.size(), 2) << all.toStdString();
    EXPECT_FALSE(saves.at(0)->attributes.contains(QStringLiteral("DocumentThumbnail")));
    EXPECT_TRUE(saves.at(1)->attributes.contains(QStringLiteral("DocumentThumbnail")));
    // Switching to another document's view reports it (the new Site, then
    // Plan); views of one document and a view shown after its document
    // closed (no previous view) do not.
    EXPECT_EQ(all.count(QStringLiteral("DocumentAction=Activate")), 2) << all.toStdString();

    // The journal's items carry its own times: durations exactly, distances
    // between items within the rounding of two clock readings.
    const QList<JournalEntry> journal = readJournal(recorder.journalPath());
    const RecordedWaypoint *wall = find(recorded, QStringLiteral("CommandName"), QStringLiteral("Wall"));
    const RecordedWaypoint *door = find(recorded, QStringLiteral("CommandName"), QStringLiteral("Door"));
    const RecordedWaypoint *roof = find(recorded, QStringLiteral("CommandName"), QStringLiteral("Roof"));
    const RecordedWaypoint *units = find(recorded, QStringLiteral("Units"), QStringLiteral("metric"));
    ASSERT_TRUE(wall && door && roof && units) << all.toStdString();
    EXPECT_EQ(wall->duration, journalTime(journal, "command-end", "Wall") - journalTime(journal, "command-start", "Wall"));
    EXPECT_EQ(door->duration, journalTime(journal, "command-end", "Door") - journalTime(journal, "command-start", "Door"));
    EXPECT_EQ(roof->duration, journalTime(journal, "command-end", "Roof") - journalTime(journal, "command-start", "Roof"));
    EXPECT_NEAR(double(units->timestamp - wall->timestamp),
                double(journalTime(journal, "setting", "Units") - journalTime(journal, "command-start", "Wall")), 50);
    EXPECT_NEAR(double(roof->timestamp - wall->timestamp),
                double(journalTime(journal, "command-start", "Roof") - journalTime(journal, "command-start", "Wall")), 50);

    EXPECT_EQ(thumbnailFilesLeft(), thumbnailsBefore) << "thumbnail files are removed after use";
    EXPECT_TRUE(QFileInfo(QStringLiteral(BILDARA_MANIFEST)).absoluteDir().entryList({QStringLiteral("Img_*")}).isEmpty())
        << "no picture goes to the add-in's own folder";
}

// A user ends a session in the host by closing it while it is recorded:
// what the journal holds since the last resume lands as the host exits,
// with the journal's own times, and what was read at the pause lands once.
TEST(BuildingAddInTest, AHostClosedWhileRecordedLeavesItsLastCommandsInTheRecording)
{
    BuildingHostRecorder recorder;
    ASSERT_TRUE(recorder.listen());
    ASSERT_TRUE(recorder.startHost(QStringLiteral("wait-for-file recording\n"
                                                  "new-document Plan\n"
                                                  "command Stair 200\n"
                                                  "create-file first-span\n"
                                                  "wait-for-file resumed\n"
                                                  "command Wall 300\n"
                                                  "set-setting Units metric\n"
                                                  "save-document plan.txt\n")));
    ASSERT_TRUE(BuildingHostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 1; }));

    recorder.startRecording();
    settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("recording")));
    ASSERT_TRUE(BuildingHostRecorder::waitUntil(
        [&] { return QFileInfo::exists(recorder.folder(QStringLiteral("documents/first-span"))); }));
    recorder.pauseRecording();
    // The product, New and Stair, read at the pause.
    ASSERT_TRUE(BuildingHostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 3; }))
        << describe(userWaypoints(recorder.captureFile())).toStdString();
    recorder.resumeRecording();
    settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("resumed")));
    // The script ends and the host with it, the recording still running.
    EXPECT_EQ(recorder.waitForHost(), 0) << recorder.hostErrors().toStdString();
    // Save, Wall and Units come with the host's exit.
    BuildingHostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 6; }, 10000);
    recorder.stopRecording();

    const QList<RecordedWaypoint> recorded = userWaypoints(recorder.captureFile());
    const QString all = describe(recorded);
    EXPECT_EQ(recorded.size(), 5) << all.toStdString();
    for (const char *name : {"CommandName=Stair", "CommandName=Wall", "Units=metric", "DocumentAction=Save"})
        EXPECT_EQ(all.count(QLatin1String(name)), 1) << name << "\n" << all.toStdString();
    const QList<JournalEntry> journal = readJournal(recorder.journalPath());
    const RecordedWaypoint *stair = find(recorded, QStringLiteral("CommandName"), QStringLiteral("Stair"));
    const RecordedWaypoint *wall = find(recorded, QStringLiteral("CommandName"), QStringLiteral("Wall"));
    const RecordedWaypoint *units = find(recorded, QStringLiteral("Units"), QStringLiteral("metric"));
    ASSERT_TRUE(stair && wall && units) << all.toStdString();
    EXPECT_EQ(wall->duration, journalTime(journal, "command-end", "Wall") - journalTime(journal, "command-start", "Wall"));
    EXPECT_NEAR(double(units->timestamp - wall->timestamp),
                double(journalTime(journal, "setting", "Units") - journalTime(journal, "command-start", "Wall")), 50);
}

TEST(BuildingAddInTest, WithoutTheRecorderTheAddInGivesUpAndInstallsNothing)
{
    BuildingHostRecorder recorder; // not listening: the library cannot start
    ASSERT_TRUE(recorder.startHost(QStringLiteral("expect-addin failed\n"
                                                  "expect-button LaunchVidorraButton no\n"
                                                  "new-document Plan\n"
                                                  "close-document\n")));
    EXPECT_EQ(recorder.waitForHost(), 0) << recorder.hostErrors().toStdString();
    EXPECT_TRUE(recorder.hostErrors().contains(QStringLiteral("failed to start")));
}

TEST(BuildingAddInTest, TheRibbonButtonShowsTheRecorder)
{
    BuildingHostRecorder recorder;
    ASSERT_TRUE(recorder.listen());
    ASSERT_TRUE(recorder.startHost(QStringLiteral("expect-addin started\n"
                                                  "expect-button LaunchVidorraButton yes\n"
                                                  "expect-button-icon LaunchVidorraButton 16 32\n"
                                                  "click \"Launch Vidorra\"\n"
                                                  "wait-for-file shown\n")));
    ASSERT_TRUE(BuildingHostRecorder::waitUntil([&] { return recorder.showRequests() >= 1; }));
    ASSERT_TRUE(recorder.release(QStringLiteral("shown")));
    EXPECT_EQ(recorder.waitForHost(), 0) << recorder.hostErrors().toStdString();
}

// The launch button's pictures are the icon's frames 7 (small) and 5
// (large): the recording dot in the middle, the frame at the edge.
TEST(BuildingAddInTest, LaunchIconFramesAreTheSmallAndLargeImages)
{
    const BildaraVidorra::LaunchIcon icon = BildaraVidorra::LoadLaunchIcon();
    const struct {
        const Bildara::BitmapSource &image;
        int size;
    } cases[] = {{icon.small, 16}, {icon.large, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_FALSE(c.image.isEmpty());
        EXPECT_EQ(c.image.width, c.size);
        EXPECT_EQ(c.image.height, c.size);
        const std::uint32_t centre = c.image.pixels[std::size_t(c.size / 2) * std::size_t(c.size) + std::size_t(c.size / 2)];
        EXPECT_EQ(centre >> 24, 0xFFu);
        EXPECT_GT((centre >> 16) & 0xFF, 180u) << std::hex << centre; // red dot
        EXPECT_LT((centre >> 8) & 0xFF, 80u) << std::hex << centre;
        EXPECT_EQ(c.image.pixels[0] >> 24, 0xFFu); // opaque frame
    }
}

TEST(BuildingAddInTest, LanguageCodes)
{
    const std::pair<const char *, const char *> cases[] = {
        {"English_USA", "en_us"}, {"German", "de"}, {"Chinese_Traditional", "zh_TW"},
        {"Brazilian_Portuguese", "pt-br"}, {"Hungarian", "hu"}, {"english_usa", "unknown"}, {"Klingon", "unknown"}, {"", "unknown"},
    };
    for (const auto &[name, code] : cases)
        EXPECT_EQ(Utility::GetLanguageCode(name), code) << name;
}
