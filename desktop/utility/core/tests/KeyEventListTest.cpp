/*
 * Follows key presses from a recorded log to the exported JSON. KeyLog writes a real log file and
 * reads it into a KeyEventList, applyEditList moves the presses onto the edited timeline, and
 * KeyEventGroupList gathers them into rows that can be shown or hidden. applyIncludeFlags then
 * carries those choices back to the list, and saveJson writes the presses still shown. The tests
 * keep to this order, with the edit list applied before groups are built or anything is saved.
 */
#include "core/InputEventLog.h"
#include "core/KeyEventGroupList.h"
#include "core/KeyEventList.h"
#include "core/RawVideoEditList.h"
#include "core/tests/support/FakeKeyNameSource.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

using TimeUtils::PrecisionTimeStamp;
using TimeUtils::TimeCode;

namespace {

// Not zero, so a time that was not made relative to the first frame stands out: a record at
// StartUs + 10000 must read back as 10000.
constexpr int64_t StartUs = 5000000; // the recording's first frame on the counter clock

// One key held from downMs to upMs, in milliseconds after the first frame.
struct Press
{
    uint32_t vk;
    int64_t downMs;
    int64_t upMs; // negative: never released
    uint32_t flags = 0;
};

// A single raw record, for sequences that a list of whole presses cannot express, such as a
// release without a key-down.
struct Logged
{
    // Absolute counter time in microseconds, so StartUs must already be added.
    int64_t us;
    uint32_t type;
    uint32_t vk;
    uint32_t flags;
};

// Writes the key records (and a mouse click) of the presses in time order
// into a real log and reads it back into a key event list.
class KeyLog
{
public:
    // Records are gathered in any order and sorted before writing. Both lists may be used
    // together.
    explicit KeyLog(const std::vector<Press> &presses, const std::vector<Logged> &extra = {})
    {
        std::vector<Logged> records = extra;
        for (const Press &p : presses) {
            records.push_back({StartUs + p.downMs * 1000, InputEventRecord::KeyDown, p.vk, p.flags});
            if (p.upMs >= 0)
                records.push_back({StartUs + p.upMs * 1000, InputEventRecord::KeyUp, p.vk, p.flags});
        }
        // Each log gets a mouse click among its keys, so the reader has to pass over records that
        // are not key events.
        records.push_back({StartUs, InputEventRecord::LeftButtonDown, 0, 0});
        // The stable sort keeps records of equal time in the order they were added: extra ones
        // first, then the presses, then the click.
        std::stable_sort(records.begin(), records.end(), [](const Logged &a, const Logged &b) { return a.us < b.us; });

        path = dir.filePath(QStringLiteral("input-events.evt"));
        InputEventLog log;
        log.openForWriting(path);
        for (const Logged &r : records) {
            // 1000 ticks make a microsecond. The additional half microsecond must vanish on
            // reading, as the tests expect whole values.
            const int64_t ticks = r.us * 1000 + 500;
            if (r.type == InputEventRecord::LeftButtonDown) {
                log.appendMouseEvent(r.type, ticks, 10, 10);
            } else {
                KeyboardHookRecord hook;
                hook.vkCode = r.vk;
                // Differs from the key code so that mixing up the two fields is noticed; 'C' is 67
                // and gets 1067.
                hook.scanCode = r.vk + 1000;
                hook.flags = r.flags;
                // Only Q carries another layout, which shows that the layout is kept for each
                // event and not once for the log.
                log.appendKeyEvent(r.type, ticks, hook, r.vk == 'Q' ? QStringLiteral("fr") : QStringLiteral("us"));
            }
        }
        // Closed here because read() opens the same file again.
        log.close();
    }

    // Each call builds a fresh list from the file, so one log can serve several edit lists. The
    // InputEventLog is gone on return, and the list has to manage without it.
    KeyEventList read() const
    {
        InputEventLog log;
        log.openForReading(path, PrecisionTimeStamp(StartUs));
        EXPECT_TRUE(log.isOpenForReading());
        return KeyEventList(log, PrecisionTimeStamp(StartUs));
    }

    // Removes the folder with the log when the KeyLog is destroyed, so read() works only while the
    // KeyLog lives.
    QTemporaryDir dir;
    QString path;
};

// An edit list as the capture leaves it: 10 fps, a snip at the very end.
RawVideoEditList captureEdits()
{
    // Frames 9997 to 10000 at 10 fps are 999.7 to 1000 seconds, far behind any press used here.
    // The list is therefore not empty, yet no press moves.
    RawVideoEditList edits;
    edits.addSnip(TimeCode(uint64_t(9997), 10), TimeCode(uint64_t(10000), 10));
    return edits;
}

struct Row
{
    QString text;
    bool included;
};

std::vector<Row> rowsOf(const KeyEventGroupList &groups)
{
    std::vector<Row> rows;
    for (int i = 0; i < groups.count(); ++i)
        rows.push_back({groups.groupText(i), groups.isIncluded(i)});
    return rows;
}

// Joins the rows into one line with hidden rows in parentheses, so "(AB) | CD" means that only CD
// is shown.
std::string show(const std::vector<Row> &rows)
{
    QStringList parts;
    for (const Row &row : rows)
        parts << (row.included ? row.text : QStringLiteral("(%1)").arg(row.text));
    return parts.join(QStringLiteral(" | ")).toStdString();
}

class KeyEventListTest : public ::testing::Test
{
protected:
    // Character keys name themselves; no display needed.
    void SetUp() override { FakeKeyNameSource::install({{186 + 1000, QStringLiteral(";")}}); }
    // The source is installed through a static call, so it is cleared here to keep the fake from
    // reaching tests outside this fixture.
    void TearDown() override { KeyNameSource::install(nullptr); }
};

// Windows virtual-key codes. Letters and digits need no names, as their codes equal their
// uppercase ASCII characters.
constexpr uint32_t Ctrl = 162, Shift = 160, RightAlt = 165, Enter = 13, Space = 32, Backspace = 8, Tab = 9;

} // namespace

// Releases are matched to the oldest open key-down of the same key: A goes down at 10 and 20 ms
// and up at 30 and 40 ms, giving 10 to 30 and 20 to 40. A press begun before the first frame
// starts at 0, and the list is ordered by key-down, not by release.
TEST_F(KeyEventListTest, PairsKeyDownsWithKeyUpsOfTheSameKey)
{
    const KeyLog log({}, {
                             {StartUs - 20000, InputEventRecord::KeyDown, 'C', 0}, // before the first frame
                             {StartUs + 5000, InputEventRecord::KeyUp, 'A', 0},    // no key-down: ignored
                             {StartUs + 10000, InputEventRecord::KeyDown, 'A', 0},
                             {StartUs + 20000, InputEventRecord::KeyDown, 'A', 0},
                             {StartUs + 25000, InputEventRecord::KeyDown, 'B', 0}, // never released: dropped
                             {StartUs + 30000, InputEventRecord::KeyUp, 'A', 0},
                             {StartUs + 40000, InputEventRecord::KeyUp, 'A', 0},
                             {StartUs + 45000, InputEventRecord::KeyDown, 'Q', 0},
                             {StartUs + 50000, InputEventRecord::KeyDown, 'D', 0}, // never released: dropped
                             {StartUs + 55000, InputEventRecord::KeyUp, 'Q', 0},
                             {StartUs + 60000, InputEventRecord::KeyUp, 'C', 0},
                         });
    const KeyEventList list = log.read();
    const struct
    {
        uint32_t vk;
        int64_t downUs, upUs;
        const char *layout;
    } expected[] = {
        {'C', 0, 60000, "us"},
        {'A', 10000, 30000, "us"},
        {'A', 20000, 40000, "us"},
        {'Q', 45000, 55000, "fr"},
    };
    // Stops the test on a wrong count, since the loop indexes the events by the expected table.
    ASSERT_EQ(list.events().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const KeyEvent &event = list.events()[i];
        EXPECT_EQ(event.hookRecord.vkCode, expected[i].vk) << i;
        EXPECT_EQ(event.hookRecord.scanCode, expected[i].vk + 1000) << i;
        EXPECT_EQ(event.downTime.toMicroseconds(), expected[i].downUs) << i;
        EXPECT_EQ(event.upTime.toMicroseconds(), expected[i].upUs) << i;
        EXPECT_EQ(event.layout, QString::fromLatin1(expected[i].layout)) << i;
        EXPECT_FALSE(event.excluded);
    }
    EXPECT_FALSE(list.isEdited());
}

// Pause and snip are both given on the recording's own clock and each takes out one second. Enter
// at 5000 ms therefore lands at 3000, and D at 3200 falls back to the cut, 3000 less the pause,
// which is 2000 for both its start and its end.
TEST_F(KeyEventListTest, MapsPressesOntoTheEditedTimeline)
{
    const KeyLog log({
        {'A', 500, 600},
        {'B', 1500, 1600},   // inside the pause: removed
        {'C', 900, 1100},    // released in the pause: removed
        {'D', 3200, 3300},   // inside the snip: stays, at the cut
        {Enter, 5000, 5250, KeyboardHookRecord::ExtendedKeyFlag},
    });
    RawVideoEditList edits;
    edits.addPause(TimeCode(uint64_t(10), 10), TimeCode(uint64_t(20), 10));
    edits.addSnip(TimeCode(uint64_t(30), 10), TimeCode(uint64_t(40), 10));
    KeyEventList list = log.read();
    // The result is the number of presses left: five less the two that touch the pause.
    EXPECT_EQ(list.applyEditList(edits), 3);
    const struct
    {
        // Letters share one keyCode and are told apart by keyCodeData, while the extended Enter
        // has a code of its own and no data.
        uint32_t vk;
        int64_t startMs, endMs;
        int keyCode, keyCodeData;
        const char *label;
    } expected[] = {
        {'A', 500, 600, 2, 'A', "A"},
        {'D', 2000, 2000, 2, 'D', "D"},
        {Enter, 3000, 3250, 185, 0, "Num Enter"},
    };
    ASSERT_EQ(list.events().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const KeyEvent &event = list.events()[i];
        EXPECT_EQ(event.hookRecord.vkCode, expected[i].vk) << i;
        // Times stay in milliseconds although the edits count at 10 fps; otherwise the end at 3250
        // would be rounded to a frame.
        EXPECT_EQ(event.start.fps, 1000u) << i;
        EXPECT_EQ(event.start.toMilliseconds(), expected[i].startMs) << i;
        EXPECT_EQ(event.end.toMilliseconds(), expected[i].endMs) << i;
        EXPECT_EQ(event.keyCode, expected[i].keyCode) << i;
        EXPECT_EQ(event.keyCodeData, expected[i].keyCodeData) << i;
        EXPECT_EQ(event.label, QString::fromLatin1(expected[i].label)) << i;
        EXPECT_EQ(event.rawScanCode, int(expected[i].vk + 1000)) << i;
        EXPECT_EQ(event.repeats, 0);
    }

    // A recording that left no edit list keeps its times, at the capture's rate.
    KeyEventList unedited = log.read();
    EXPECT_EQ(unedited.applyEditList(RawVideoEditList()), 5);
    EXPECT_EQ(unedited.events()[2].start.toMilliseconds(), 1500);
    EXPECT_EQ(unedited.events()[2].start.fps, 1000u);
}

TEST_F(KeyEventListTest, GroupsPressesIntoReviewRows)
{
    // A pause of more than 800 ms starts a new row, measured from the latest release so far: in
    // the overlap case C comes 1100 ms after B's release but only 700 after A's, so the row goes
    // on. A Space after typed text ends the row without being shown, and a Space by itself is a
    // row. Backspace removes the last typed character, is shown if there is none, and a row left
    // empty disappears.
    const struct
    {
        const char *name;
        std::vector<Press> presses;
        std::vector<const char *> texts;
    } cases[] = {
        {"combination", {{Ctrl, 0, 300}, {'C', 100, 200}}, {"<Ctrl+C>"}},
        {"word and Enter", {{'H', 0, 50}, {'I', 100, 150}, {Enter, 200, 250}}, {"HI<Enter>"}},
        {"Backspace takes back a character", {{'H', 0, 50}, {'I', 100, 150}, {Backspace, 200, 250}}, {"H"}},
        {"Backspace with nothing typed", {{Backspace, 0, 50}, {'A', 100, 150}}, {"<Backspace>A"}},
        {"Shift over two letters", {{Shift, 0, 500}, {'A', 100, 150}, {'B', 200, 250}}, {"<Shift+A+B>"}},
        {"Enter under Ctrl does not split", {{Ctrl, 0, 500}, {Enter, 100, 200}, {'X', 600, 700}}, {"<Ctrl+Enter>X"}},
        {"two modifiers", {{Ctrl, 0, 500}, {Shift, 100, 600}, {'S', 200, 300}}, {"<Ctrl+Shift+S>"}},
        {"modifiers one after another", {{Ctrl, 0, 100}, {RightAlt, 200, 300}}, {"<Ctrl><Alt>"}},
        {"combination then typing", {{Ctrl, 0, 300}, {'C', 100, 200}, {'D', 400, 500}}, {"<Ctrl+C>D"}},
        {"gap of 801 ms", {{'A', 0, 100}, {'B', 901, 1000}}, {"A", "B"}},
        {"gap of 800 ms", {{'A', 0, 100}, {'B', 900, 1000}}, {"AB"}},
        {"overlapping press keeps the cluster", {{'A', 0, 2000}, {'B', 1500, 1600}, {'C', 2700, 2750}}, {"ABC"}},
        {"Space splits words", {{'H', 0, 50}, {'I', 100, 150}, {Space, 200, 250}, {'Y', 300, 350}, {Space, 400, 450}},
         {"HI", "Y"}},
        {"Space alone", {{Space, 0, 50}}, {"<Space>"}},
        {"keys without a character", {{116, 0, 50}, {37, 100, 150}, {Tab, 200, 250}}, {"<F5><Left><Tab>"}},
        {"number pad", {{103, 0, 50}, {107, 100, 150}, {110, 200, 250}}, {"7+."}},
        {"punctuation from the layout", {{186, 0, 50}}, {";"}},
        {"typed then erased: row dropped", {{'X', 0, 50}, {Backspace, 100, 150}, {'Z', 2000, 2050}}, {"Z"}},
    };
    for (const auto &c : cases) {
        const KeyLog log(c.presses);
        KeyEventList list = log.read();
        list.applyEditList(captureEdits());
        // The groups work on the list through this pointer, so the list has to outlive them.
        const KeyEventGroupList groups(&list);
        std::vector<std::string> texts;
        for (const Row &row : rowsOf(groups))
            texts.push_back(row.text.toStdString());
        EXPECT_EQ(texts, std::vector<std::string>(c.texts.begin(), c.texts.end())) << c.name;
    }
}

TEST_F(KeyEventListTest, GroupTimesAndTypedText)
{
    const KeyLog log({{'H', 0, 50}, {'I', 100, 150}, {Enter, 200, 260}, {'1', 300, 350}, {Tab, 400, 450},
                      {'A', 2000, 2050}, {Tab, 2100, 2150}});
    KeyEventList list = log.read();
    list.applyEditList(captureEdits());
    const KeyEventGroupList groups(&list);
    // Enter itself closes the first row: "1" follows its release by just 40 ms, far below the
    // pause limit. The third row comes from the 1550 ms pause after the first Tab. A row's times
    // run from its first key-down to its last release.
    ASSERT_EQ(groups.count(), 3);
    EXPECT_EQ(groups.groupText(0), QStringLiteral("HI<Enter>"));
    EXPECT_EQ(groups.groupStartTime(0).toMilliseconds(), 0);
    EXPECT_EQ(groups.groupEndTime(0).toMilliseconds(), 260);
    EXPECT_EQ(groups.groupText(1), QStringLiteral("1<Tab>"));
    EXPECT_EQ(groups.groupStartTime(1).toMilliseconds(), 300);
    EXPECT_EQ(groups.groupEndTime(1).toMilliseconds(), 450);
    EXPECT_EQ(groups.groupText(2), QStringLiteral("A<Tab>"));
    EXPECT_EQ(groups.groupStartTime(2).toMilliseconds(), 2000);
}

TEST_F(KeyEventListTest, QuicklyTypedWordsAreHiddenUntilTheUserChooses)
{
    // Three words, each ended by Space, 500 ms apart.
    const std::vector<Press> words = {{'A', 0, 50},     {'B', 100, 150},  {Space, 200, 250},
                                      {'C', 750, 800},  {'D', 850, 900},  {Space, 950, 1000},
                                      {'E', 1500, 1550}, {'F', 1600, 1650}, {Space, 1700, 1750},
                                      {Ctrl, 5000, 5200}, {'V', 5050, 5100}};
    const KeyLog log(words);
    KeyEventList list = log.read();
    list.applyEditList(captureEdits());
    KeyEventGroupList groups(&list);
    EXPECT_EQ(show(rowsOf(groups)), "(AB) | (CD) | (EF) | <Ctrl+V>");

    // Overrides the default for one row; applyIncludeFlags then hands the flags of all rows to the
    // list's events and marks the list as edited.
    groups.setIncluded(1, true);
    EXPECT_EQ(groups.applyIncludeFlags(), &list);
    EXPECT_TRUE(list.isEdited());
    int excluded = 0;
    for (const KeyEvent &event : list.events())
        excluded += event.excluded ? 1 : 0;
    // Two hidden rows of three presses each: the Space that ended a word is excluded along with
    // its two letters, though the row's text does not show it.
    EXPECT_EQ(excluded, 6);

    // A later review shows the choice instead of the default.
    const KeyEventGroupList again(&list);
    EXPECT_EQ(show(rowsOf(again)), "(AB) | CD | (EF) | <Ctrl+V>");

    // The older groups object still works on the same list, so its choices replace those applied
    // before.
    groups.setAllIncluded(true);
    groups.applyIncludeFlags();
    EXPECT_EQ(show(rowsOf(KeyEventGroupList(&list))), "AB | CD | EF | <Ctrl+V>");

    // Slower typing stays shown.
    const KeyLog slow({{'A', 0, 50}, {Space, 100, 150}, {'B', 1150, 1200}, {Space, 1250, 1300},
                       {'C', 2200, 2250}, {Space, 2300, 2350}});
    KeyEventList slowList = slow.read();
    slowList.applyEditList(captureEdits());
    // Here the words are 1000 and 900 ms apart, against 500 above, so the default shows them.
    EXPECT_EQ(show(rowsOf(KeyEventGroupList(&slowList))), "A | B | C");
}

TEST_F(KeyEventListTest, ExportsTheShownPressesAsJson)
{
    // X and its Backspace cancel out and leave no row, and neither press reaches the export. Q has
    // a row but is hidden by choice.
    const KeyLog log({{Ctrl, 500, 800}, {'C', 600, 700}, {'X', 2000, 2050}, {Backspace, 2100, 2150},
                      {'Q', 3000, 3050}});
    KeyEventList list = log.read();
    list.applyEditList(captureEdits());
    KeyEventGroupList groups(&list);
    // Makes sure that index 1 is Q before the next line hides it.
    ASSERT_EQ(show(rowsOf(groups)), "<Ctrl+C> | Q");
    groups.setIncluded(1, false);
    groups.applyIncludeFlags();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keyboard_events.json"));
    {
        // The inner block closes the file and so flushes it before it is read back.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(list.saveJson(&file));
    }
    const QByteArray text = TestSupport::readFile(path);
    // Keys are written in sorted order, hence EndTime first. Ctrl is released at 800 ms, which is
    // frame 8 at the edit list's 10 fps.
    EXPECT_TRUE(text.startsWith("{\"events\":[{\"EndTime\":\"0:00:00+08@10\",")) << text.toStdString();
    // Holds for the whole text only because no label here contains a space, as "Num Enter" would.
    EXPECT_FALSE(text.contains(' '));

    QByteArray pythonOut;
    ASSERT_EQ(TestSupport::runProgram(
                  QStringLiteral("python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import json,sys; d=json.load(open(sys.argv[1])); "
                                  "print(d['id'], [(e['KeyLabel'], e['StartTime'], e['EndTime'], e['KeyCode'], "
                                  "e['KeyCodeData'], e['RawScanCode'], e['Repeats'], e['Layout']) for e in d['events']])"),
                   path},
                  &pythonOut),
              0);
    // 500 ms becomes frame 5, and 600 to 700 ms frames 6 to 7. Python prints the times in quotes
    // and the codes without, which confirms their JSON types.
    EXPECT_EQ(pythonOut.trimmed(),
              QByteArray("9 [('Ctrl', '0:00:00+05@10', '0:00:00+08@10', 23, 0, 1162, 0, 'us'), "
                         "('C', '0:00:00+06@10', '0:00:00+07@10', 2, 67, 1067, 0, 'us')]"));

    groups.setAllIncluded(false);
    groups.applyIncludeFlags();
    QBuffer none;
    none.open(QIODevice::WriteOnly);
    // With every press hidden the save still succeeds and writes a complete document with an empty
    // array, so a reader finds the same structure as ever.
    EXPECT_TRUE(list.saveJson(&none));
    EXPECT_EQ(none.data(), QByteArray("{\"events\":[],\"id\":9}"));
    const QJsonDocument parsed = QJsonDocument::fromJson(none.data());
    EXPECT_EQ(parsed[QStringLiteral("id")].toInt(), 9);
    EXPECT_TRUE(parsed[QStringLiteral("events")].toArray().isEmpty());
}
