/*
 * Checks a list of time intervals laid over a capture: snips and pauses cut time out, while takes
 * and silences carry a text. The mapping tests write spans in seconds, build a list from them and
 * compare the mapped times as text, so a wrong frame or a wrong rate both fail. Later tests cover
 * adding and removing, the rate that the first interval fixes for the list, and the text form
 * written to and read from a device or file. Each test builds its own lists, so no state passes
 * from one test to another.
 */
#include "core/RawVideoEditList.h"
#include "core/tests/support/ReportedErrors.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <vector>

using TimeUtils::TimeCode;

namespace {

// Seconds at 10 frames per second (the capture's rate), to the tenth.
TimeCode s(double seconds, uint32_t fps = 10)
{
    // Adding a half before the cast rounds to the nearest frame; the cast alone cuts off, so a
    // product falling just under a whole number would lose a frame. 59.7 gives frame 597. The cast
    // is to an unsigned type, so seconds must not be negative.
    return TimeCode(uint64_t(seconds * fps + 0.5), fps);
}

// A cut in seconds. Spans are half-open: the frame at start is cut, the one at end is kept.
struct Span
{
    EditInterval::Kind kind;
    double start, end;
};

// Adds the spans in the order given, without sorting or merging, so a case can hand over overlaps
// and unordered cuts as they are. Kinds other than Snip and Pause are passed over.
RawVideoEditList listOf(const std::vector<Span> &spans)
{
    RawVideoEditList list;
    for (const Span &span : spans) {
        if (span.kind == EditInterval::Snip)
            list.addSnip(s(span.start), s(span.end));
        else if (span.kind == EditInterval::Pause)
            list.addPause(s(span.start), s(span.end));
    }
    return list;
}

// The text form includes the rate, as in 0:00:05+00@10, so comparing texts is stricter than
// comparing moments, and a failed check prints something readable.
std::string text(const TimeCode &t)
{
    return t.toString().toStdString();
}

struct Interval
{
    EditInterval::Kind kind;
    QString start, end, text;
};

// Flattens the list in its own iteration order, which the tests below rely on when they index the
// result.
std::vector<Interval> intervalsOf(const RawVideoEditList &list)
{
    std::vector<Interval> result;
    for (const EditInterval &interval : list)
        result.push_back({interval.kind, interval.start.toString(), interval.end.toString(), interval.text});
    return result;
}

} // namespace

// Edited time drops the union of all cuts, pause-free time drops pauses alone. With a pause 10-20
// and a snip 15-30, raw 40 loses 20 s and becomes 20 edited, but loses 10 s and becomes 30
// pause-free. A raw time inside a snip still moves to the snip's end on the pause-free timeline:
// with a pause 0-5 and a snip 10-20, raw 15 moves to 20, less 5, giving 15.
TEST(RawVideoEditListTest, MapsBetweenTimelines)
{
    constexpr auto Snip = EditInterval::Snip;
    constexpr auto Pause = EditInterval::Pause;
    const struct
    {
        const char *name;
        std::vector<Span> spans;
        double raw, edited, pauseFree;
    } cases[] = {
        {"empty list", {}, 12.3, 12.3, 12.3},
        {"overlapping snips, before", {{Snip, 10, 30}, {Snip, 20, 40}}, 5, 5, 5},
        {"overlapping snips, inside first", {{Snip, 10, 30}, {Snip, 20, 40}}, 19, 10, 40},
        {"overlapping snips, inside both", {{Snip, 10, 30}, {Snip, 20, 40}}, 25, 10, 40},
        {"overlapping snips, at the end", {{Snip, 10, 30}, {Snip, 20, 40}}, 40, 10, 40},
        {"overlapping snips, after", {{Snip, 10, 30}, {Snip, 20, 40}}, 50, 20, 50},
        {"pause then snip", {{Pause, 10, 20}, {Snip, 15, 30}}, 40, 20, 30},
        {"snip then pause", {{Snip, 10, 20}, {Pause, 15, 30}}, 40, 20, 25},
        {"inside a snip", {{Snip, 10, 20}}, 15, 10, 20},
        {"inside a snip after a pause", {{Pause, 0, 5}, {Snip, 10, 20}}, 15, 5, 15},
        {"inside a pause", {{Pause, 10, 20}}, 12, 10, 10},
        {"snip at 0, at 0", {{Snip, 0, 5}}, 0, 0, 5},
        {"snip at 0, inside", {{Snip, 0, 5}}, 3, 0, 5},
        {"snip at 0, after", {{Snip, 0, 5}}, 6, 1, 6},
        {"snip at the end", {{Snip, 59.7, 60}}, 60, 59.7, 60},
        {"snip at the end, before it", {{Snip, 59.7, 60}}, 59.6, 59.6, 59.6},
        {"lists in any order", {{Snip, 30, 35}, {Pause, 10, 12}, {Snip, 20, 21}}, 40, 32, 38},
        {"overlapping pauses", {{Pause, 10, 20}, {Pause, 15, 30}}, 40, 20, 20},
        {"identical snips", {{Snip, 10, 20}, {Snip, 10, 20}}, 15, 10, 20},
    };
    for (const auto &c : cases) {
        const RawVideoEditList list = listOf(c.spans);
        EXPECT_EQ(text(list.rawToEditedTime(s(c.raw))), text(s(c.edited))) << c.name;
        EXPECT_EQ(text(list.rawToUnpausedTime(s(c.raw))), text(s(c.pauseFree))) << c.name;
        // A time on the edited timeline maps back to the raw time after any
        // span cut at that point; outside removed spans it is the raw time.
        if (!list.isRemoved(s(c.raw), s(c.raw)) || c.spans.empty()) {
            // Raw 15 inside a snip 10-20 gives edited 10, which maps back to 20 and not 15, hence
            // the condition above. Raw 40 at the end of the snips 10-30 and 20-40 is not removed,
            // and its edited 10 does return 40.
            EXPECT_EQ(text(list.editedToRawTime(s(c.edited))), text(s(c.raw))) << c.name;
        }
    }
}

// The way back must step over every cut that touches the point, also when one begins where another
// ends: with a pause 10-20 and a snip 20-30, edited 10 is raw 30. Skipping pauses answers as if
// they took no time, so the same point gives 30 less 10, which is 20.
TEST(RawVideoEditListTest, EditedTimeOnACutMapsAfterTheRemovedSpan)
{
    const struct
    {
        std::vector<Span> spans;
        double edited, raw, pauseFree;
    } cases[] = {
        {{{EditInterval::Snip, 10, 30}, {EditInterval::Snip, 20, 40}}, 10, 40, 40},
        {{{EditInterval::Snip, 0, 5}}, 0, 5, 5},
        {{{EditInterval::Pause, 10, 20}, {EditInterval::Snip, 20, 30}}, 10, 30, 20},
        {{{EditInterval::Pause, 10, 20}, {EditInterval::Pause, 15, 30}}, 10, 30, 10},
        {{{EditInterval::Pause, 10, 20}}, 15, 25, 15},
    };
    for (const auto &c : cases) {
        const RawVideoEditList list = listOf(c.spans);
        EXPECT_EQ(text(list.editedToRawTime(s(c.edited))), text(s(c.raw)));
        EXPECT_EQ(text(list.editedToRawTimeSkipping(s(c.edited), EditInterval::Pause)), text(s(c.pauseFree)));
    }
}

// Key presses are mapped at a hundred times the list's rate; the answer
// comes back at the rate it was asked in.
TEST(RawVideoEditListTest, MapsTimesOfAnotherRateAtThatRate)
{
    RawVideoEditList list;
    list.addPause(s(10), s(20));
    list.addSnip(s(30), s(31.5));
    const struct
    {
        // Raw 30700 lies in the snip 30000-31500. Edited, it falls back to the snip's start less
        // the 10000 of pause, 20000; pause-free, it moves to the snip's end less the pause, 21500.
        int64_t rawMs, editedMs, pauseFreeMs;
    } cases[] = {
        {9999, 9999, 9999},
        {12345, 10000, 10000},
        {25500, 15500, 15500},
        {30700, 20000, 21500},
        {40001, 28501, 30001},
    };
    for (const auto &c : cases) {
        // At 1000 frames per second one frame is one millisecond, so an answer rounded to the
        // list's own 100 ms frames would show up here.
        const TimeCode raw = TimeCode::fromMilliseconds(c.rawMs, 1000);
        const TimeCode edited = list.rawToEditedTime(raw);
        EXPECT_EQ(edited.fps, 1000u);
        EXPECT_EQ(edited.toMilliseconds(), c.editedMs) << c.rawMs;
        EXPECT_EQ(list.rawToUnpausedTime(raw).toMilliseconds(), c.pauseFreeMs) << c.rawMs;
    }
}

TEST(RawVideoEditListTest, DurationsCountOverlapsOnce)
{
    const struct
    {
        std::vector<Span> spans;
        // A negative paused value marks a list without pauses. The last column is the window 5-25
        // less the parts of pauses inside it: pauses 10-12 and 20-30 take 2 and 5 from 20, leaving
        // 13.
        double removed, paused, withoutPausesFrom5To25;
    } cases[] = {
        {{{EditInterval::Snip, 10, 20}, {EditInterval::Snip, 10, 20}}, 10, -1, 20},
        {{{EditInterval::Pause, 10, 12}, {EditInterval::Pause, 20, 30}}, 12, 12, 13},
        {{{EditInterval::Pause, 10, 20}, {EditInterval::Snip, 15, 30}}, 20, 10, 10},
        {{{EditInterval::Pause, 0, 6}, {EditInterval::Pause, 4, 8}}, 8, 8, 17},
        {{{EditInterval::Pause, 30, 40}}, 10, 10, 20},
    };
    for (const auto &c : cases) {
        const RawVideoEditList list = listOf(c.spans);
        EXPECT_EQ(text(list.removedDuration()), text(s(c.removed)));
        // Without pauses the sum is compared with TimeCode(0u), not with a zero built at the
        // list's rate.
        if (c.paused < 0)
            EXPECT_EQ(text(list.pausedDuration()), text(TimeCode(0u)));
        else
            EXPECT_EQ(text(list.pausedDuration()), text(s(c.paused)));
        EXPECT_EQ(text(list.durationWithoutPauses(s(5), s(25))), text(s(c.withoutPausesFrom5To25)));
    }
    // No interval has set a rate yet, so the zero sum carries rate 0.
    const RawVideoEditList empty;
    EXPECT_EQ(empty.removedDuration().fps, 0u);
    EXPECT_TRUE(empty.removedDuration().isZero());
}

// The two queries treat a range differently. A range counts as in a pause when one of its ends
// lies inside, so 5-10 does, while 5-20 does not although it spans the whole pause. A range counts
// as removed when a cut holds both of its ends: 31-39.9 does, 31-40 does not, since the end of a
// cut is already outside it.
TEST(RawVideoEditListTest, PauseAndRemovalQueries)
{
    RawVideoEditList list;
    list.addPause(s(10), s(20));
    list.addSnip(s(30), s(40));
    // A take removes no time, which the 55-56 case checks.
    list.addTake(s(50), s(60), QStringLiteral("take.wav"));
    const struct
    {
        double a, b;
        bool inPause, removed;
    } cases[] = {
        {10, 10, true, true},   {5, 10, true, false},  {19.9, 25, true, false}, {5, 20, false, false},
        {20, 20, false, false}, {31, 39.9, false, true}, {31, 40, false, false},  {55, 56, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(list.isInPause(s(c.a), s(c.b)), c.inPause) << c.a << " " << c.b;
        EXPECT_EQ(list.isRemoved(s(c.a), s(c.b)), c.removed) << c.a << " " << c.b;
    }
}

TEST(RawVideoEditListTest, AddsAndRemovesIntervals)
{
    RawVideoEditList list;
    EXPECT_EQ(list.fps(), 0u);
    list.addSnip(s(1), s(2));
    // The first interval gives the list its rate.
    EXPECT_EQ(list.fps(), 10u);
    list.addSilence(s(3), s(4), QStringLiteral("silence-1.wav"));
    list.addSnip(s(5), s(6));
    list.addSnip(s(1), s(3));
    list.addTake(s(7), s(8), QStringLiteral("take-1.wav"));
    list.addSilence(s(3), s(5), QStringLiteral("silence-2.wav"));
    list.addPause(s(9), s(8));  // reversed: refused
    list.addSnip(s(9), s(9));   // empty: refused
    ASSERT_EQ(intervalsOf(list).size(), 6u);

    list.removeSnip(s(1.0, 30)); // equal across rates: the first snip at 1 s goes
    // Two silences start at 3 s; the first one added goes and silence-2.wav stays.
    list.removeSilence(s(3));
    list.removeIntervalWithText(QStringLiteral("take-1.wav"));
    // No snip starts at 42 s, so nothing changes.
    list.removeSnip(s(42));
    const std::vector<Interval> left = intervalsOf(list);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].kind, EditInterval::Snip);
    // The remaining intervals keep the order they were added in, so the snip at 5 s comes before
    // the one at 1 s.
    EXPECT_EQ(left[0].start, QStringLiteral("0:00:05+00@10"));
    EXPECT_EQ(left[1].start, QStringLiteral("0:00:01+00@10"));
    EXPECT_EQ(left[1].end, QStringLiteral("0:00:03+00@10"));
    EXPECT_EQ(left[2].text, QStringLiteral("silence-2.wav"));

    std::list<EditInterval> snips{EditInterval(s(0.5), s(0.7), EditInterval::Snip)};
    // What the caller's list already holds stays, and the result is ordered by start: 0.5, 1, 5,
    // although this list holds 5 before 1.
    list.snipIntervals(snips);
    ASSERT_EQ(snips.size(), 3u);
    EXPECT_EQ(text(snips.front().start), text(s(0.5)));
    EXPECT_EQ(text(snips.back().start), text(s(5)));
}

TEST(RawVideoEditListTest, RefusesIntervalsAtAnotherRate)
{
    QStringList messages;
    RawVideoEditList list;
    VIDORRA_COLLECT_REPORTED_ERRORS(
        [&] {
            list.addSnip(s(1), s(1));         // empty: refused silently, but sets the rate
            list.addSnip(s(1, 30), s(2, 30)); // another rate
            list.addPause(s(1), s(2, 30));
        },
        messages);
    EXPECT_EQ(list.fps(), 10u);
    EXPECT_TRUE(intervalsOf(list).empty());
    // Two messages, one for each interval at a foreign rate; a single end at another rate is
    // enough to refuse the pause. The empty snip adds no message.
    EXPECT_EQ(messages.join(u'\n').toStdString(),
              QStringList(2, QStringLiteral("A recoverable error occurred: Invalid snip interval")).join(u'\n').toStdString());
}

TEST(RawVideoEditListTest, SavesTheDocumentedText)
{
    RawVideoEditList list;
    list.addPause(s(12), s(15.4));
    list.addSnip(s(40.5), s(41));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    list.save(&buffer);
    // The rate stands on the first line, then one line per interval. The part after the plus sign
    // counts frames, so 15.4 s is 15+04, and an interval without text still ends in a blank.
    EXPECT_EQ(buffer.data(), QByteArray("10\npause 0:00:12+00@10 0:00:15+04@10 \nsnip 0:00:40+05@10 0:00:41+00@10 \n"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw_video_edits.txt"));
    // The old content must be gone after saving. An empty list writes not even a rate line, yet
    // the file stays.
    ASSERT_TRUE(TestSupport::writeFile(path, "left over"));
    RawVideoEditList().saveToFile(path);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(TestSupport::readFile(path), QByteArray());
    RawVideoEditList empty(path);
    EXPECT_EQ(empty.fps(), 0u);
    EXPECT_TRUE(empty.isEmpty());
    // A list loaded from an empty file has no rate, so it takes 25 from this snip.
    empty.addSnip(s(1, 25), s(2, 25));
    EXPECT_EQ(empty.fps(), 25u);

    RawVideoEditList missing(dir.filePath(QStringLiteral("none.txt")));
    EXPECT_EQ(missing.fps(), 0u);
    EXPECT_TRUE(missing.isEmpty());
}

TEST(RawVideoEditListTest, RoundTripsEveryKindAndText)
{
    // Lines and blanks separate intervals and fields in the file, so texts holding blanks, quotes,
    // backslashes or line breaks must be written in a way that keeps them in one field.
    const QString texts[] = {
        QStringLiteral("silence-1.wav"),
        QStringLiteral("take 2 (final).wav"),  // blanks
        QString(),                              // nothing at all
        QStringLiteral("\"quoted\".wav"),
        QStringLiteral("back\\slash.wav"),
        QStringLiteral("line\nbreak\tand tab.wav"),
        QStringLiteral("Grüße.wav"),
        QStringLiteral("a\"b"),
    };
    RawVideoEditList list;
    list.addPause(s(0.1), s(0.2));
    int second = 1;
    for (const QString &t : texts) {
        // Each text gets a take and a silence of half a second, end to end: 1-1.5 and 1.5-2 for
        // the first.
        list.addTake(s(second), s(second + 0.5), t);
        list.addSilence(s(second + 0.5), s(second + 1), t);
        ++second;
    }
    list.addSnip(s(100), s(100.3));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw_video_edits.txt"));
    list.saveToFile(path);
    const RawVideoEditList loaded(path);
    EXPECT_EQ(loaded.fps(), 10u);
    const std::vector<Interval> before = intervalsOf(list), after = intervalsOf(loaded);
    // Must stop the test on a mismatch, because the loop indexes both vectors by the size of the
    // first. The file's text is printed to show which line was lost.
    ASSERT_EQ(after.size(), before.size()) << TestSupport::readFile(path).toStdString();
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].kind, before[i].kind) << i;
        EXPECT_EQ(after[i].start, before[i].start) << i;
        EXPECT_EQ(after[i].end, before[i].end) << i;
        EXPECT_EQ(after[i].text, before[i].text) << i;
    }
    // Plain one-word names stay exactly as they always were written.
    EXPECT_TRUE(TestSupport::readFile(path).contains("take 0:00:01+00@10 0:00:01+05@10 silence-1.wav\n"));
}

// Of the eight interval lines five survive: the two with unknown kinds and the empty snip are
// dropped without ending the load. Kind names match in any case, and times without frames start at
// frame 0. A rate given in a line is ignored and its frame number kept as it is, so 0:00:08+05@30
// becomes 0:00:08+05@10. The malformed start leaves a snip from 0 to 12 s, and the last line
// counts without a line break.
TEST(RawVideoEditListTest, LoadsLenientlyAtTheListsRate)
{
    const QByteArray file = "10\n"
                            "Snip 0:00:01 0:00:02\n"
                            "bogus 0:00:03 0:00:04\n"
                            "unknown 0:00:05 0:00:06\n"
                            "pause 0:00:07+00@30 0:00:08+05@30 \n"
                            "take 0:00:09 0:00:10 a.wav\n"
                            "snip 1-00:11 0:00:12\n"   // malformed start reads as zero
                            "snip 0:00:13 0:00:13\n"   // empty: refused
                            "SILENCE 0:00:14+09 0:00:15 s.wav";
    QBuffer buffer;
    // The data goes in before opening, as QBuffer ignores setData while open.
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    const RawVideoEditList list(&buffer);
    EXPECT_EQ(list.fps(), 10u);
    const std::vector<Interval> got = intervalsOf(list);
    const std::vector<Interval> expected = {
        {EditInterval::Snip, QStringLiteral("0:00:01+00@10"), QStringLiteral("0:00:02+00@10"), QString()},
        {EditInterval::Pause, QStringLiteral("0:00:07+00@10"), QStringLiteral("0:00:08+05@10"), QString()},
        {EditInterval::Take, QStringLiteral("0:00:09+00@10"), QStringLiteral("0:00:10+00@10"), QStringLiteral("a.wav")},
        {EditInterval::Snip, QStringLiteral("0:00:00+00@10"), QStringLiteral("0:00:12+00@10"), QString()},
        {EditInterval::Silence, QStringLiteral("0:00:14+09@10"), QStringLiteral("0:00:15+00@10"), QStringLiteral("s.wav")},
    };
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, expected[i].kind) << i;
        EXPECT_EQ(got[i].start, expected[i].start) << i;
        EXPECT_EQ(got[i].end, expected[i].end) << i;
        EXPECT_EQ(got[i].text, expected[i].text) << i;
    }
    EXPECT_EQ(RawVideoEditList::kindFromName(QStringLiteral("PaUsE")), EditInterval::Pause);
    // The whole word has to match; a known name with a letter added is unknown.
    EXPECT_EQ(RawVideoEditList::kindFromName(QStringLiteral("pauses")), EditInterval::Unknown);
}
