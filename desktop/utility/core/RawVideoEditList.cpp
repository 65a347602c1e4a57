/*
 * Keeps the intervals marked on a recording, stores them as text, and converts times between the
 * raw recording and the edited one, from which snips and pauses are taken out. Intervals stay in
 * the order they were added and may overlap. The conversions therefore work on a sorted copy from
 * workingList, and unionLength counts overlapping parts once. All the intervals share one frame
 * rate, set by load or by the first interval offered to a list without one.
 */
#include "core/RawVideoEditList.h"

#include "core/UserOnlyFiles.h"
#include "core/ErrorLog.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <optional>

using TimeUtils::TimeCode;

namespace {

// Length of the union of intervals sorted by start, counted from zero at the
// given rate; with a limit only the part before it counts and intervals
// starting after it end the walk.
TimeCode unionLength(const std::list<EditInterval> &sorted, TimeCode total,
                     const std::optional<TimeCode> &limit = std::nullopt)
{
    // Cursor is the end of the part already counted. For 10-20 and 15-30 with limit 25, the first
    // interval adds 10 and moves cursor to 20, the second adds 20 to 25, and the total grows by
    // 15.
    TimeCode cursor(total.fps);
    for (const EditInterval &interval : sorted) {
        if (limit && interval.start > *limit)
            break;
        const TimeCode from = std::max(interval.start, cursor);
        const TimeCode to = limit ? std::min(interval.end, *limit) : interval.end;
        // An interval inside the counted part adds nothing: after 10-30, the interval 15-20 gives
        // from 30 and to 20.
        if (to > from)
            total += to - from;
        if (interval.end > cursor)
            cursor = interval.end;
    }
    return total;
}

// A take or silence text is one word of the file. Texts that would not read
// back as that one word (empty, with white space, or starting with a quote)
// are written in double quotes with backslash escapes; every other text is
// written as it is, as always.
QString encodeWord(const QString &text)
{
    // A quote or backslash further inside a word needs no quoting, because WordReader gives these
    // characters a meaning only in words that start with a quote. An empty text does need it:
    // without the pair of quotes, the reader would take the next line's kind as the text.
    const bool plain = !text.isEmpty() && !text.startsWith(u'"')
                       && std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    if (plain)
        return text;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': quoted += QStringLiteral("\\\""); break;
        case '\\': quoted += QStringLiteral("\\\\"); break;
        case '\n': quoted += QStringLiteral("\\n"); break;
        case '\r': quoted += QStringLiteral("\\r"); break;
        default: quoted += c; break;
        }
    }
    return quoted + u'"';
}

// White-space separated words of the file, quoted texts read as one word.
class WordReader
{
public:
    explicit WordReader(QString text)
        : text(std::move(text))
    {
    }

    // The next word; a null text at the end.
    QString next()
    {
        while (position < text.size() && text[position].isSpace())
            ++position;
        // Null is the sole sign of the end. An empty quoted text comes back empty but not null, so
        // load can tell the two apart.
        if (position >= text.size())
            return QString();
        if (text[position] == u'"')
            return quoted();
        const qsizetype start = position;
        while (position < text.size() && !text[position].isSpace())
            ++position;
        return text.mid(start, position - start);
    }

private:
    // Expects position at the opening quote and leaves it after the closing one. If the closing
    // quote is absent, the word runs to the end of the text.
    QString quoted()
    {
        QString word(""); // not null, even when empty
        ++position;
        while (position < text.size()) {
            QChar c = text[position++];
            if (c == u'"')
                break;
            // After a backslash, n and r become line breaks and any other character stands for
            // itself, which undoes the escapes of encodeWord. A backslash that is the very last
            // character is kept as it is.
            if (c == u'\\' && position < text.size()) {
                c = text[position++];
                if (c == u'n')
                    c = u'\n';
                else if (c == u'r')
                    c = u'\r';
            }
            word += c;
        }
        return word;
    }

    QString text;
    qsizetype position = 0;
};

} // namespace

RawVideoEditList::RawVideoEditList()
{
    trace(QStringLiteral("creating RawVideoEditList"));
}

RawVideoEditList::RawVideoEditList(const QString &fileName)
{
    trace(QStringLiteral("creating RawVideoEditList"));
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly))
        load(&file);
}

RawVideoEditList::RawVideoEditList(QIODevice *device)
{
    trace(QStringLiteral("creating RawVideoEditList"));
    load(device);
}

RawVideoEditList::RawVideoEditList(const RawVideoEditList &other)
    : frameRate(other.frameRate)
    , intervals(other.intervals)
{
    trace(QStringLiteral("copying RawVideoEditList"));
}

RawVideoEditList::~RawVideoEditList()
{
    trace(QStringLiteral("deleting RawVideoEditList"));
}

// Replaces the whole content. The old list is cleared before the device is checked, so an
// unreadable device leaves an empty list with rate 0.
void RawVideoEditList::load(QIODevice *device)
{
    frameRate = 0;
    intervals.clear();
    if (!device || !device->isReadable())
        return;
    QTextStream stream(device);
    WordReader words(stream.readAll());
    // The rate must be read first because the time codes after it are parsed with it. A missing
    // word or one that isn't a number gives 0.
    frameRate = words.next().toUInt();
    for (QString kindWord = words.next(); !kindWord.isNull(); kindWord = words.next()) {
        const QString startWord = words.next();
        const QString endWord = words.next();
        trace(QStringLiteral("Read data: %1, %2, %3").arg(kindWord, startWord, endWord));
        const EditInterval::Kind kind = kindFromName(kindWord);
        if (kind == EditInterval::Unknown)
            continue;
        // This condition must match the one in save: reading a text that wasn't written, or
        // leaving one unread, would shift all the words that follow.
        const QString text = (kind == EditInterval::Take || kind == EditInterval::Silence) ? words.next() : QString();
        add(kind, TimeCode::fromString(startWord, frameRate), TimeCode::fromString(endWord, frameRate), text);
    }
}

void RawVideoEditList::save(QIODevice *device) const
{
    // An empty list writes nothing at all, not even its frame rate.
    if (intervals.empty() || !device)
        return;
    QTextStream stream(device);
    stream << frameRate << '\n';
    for (const EditInterval &interval : intervals) {
        stream << EditInterval::kindName(interval.kind) << ' ' << interval.start.toString() << ' '
               << interval.end.toString() << ' ';
        if (interval.kind == EditInterval::Take || interval.kind == EditInterval::Silence)
            stream << encodeWord(interval.text);
        stream << '\n';
    }
}

void RawVideoEditList::saveToFile(const QString &fileName) const
{
    QFile file(fileName);
    if (!UserOnlyFiles::open(file, QIODevice::WriteOnly))
        return;
    save(&file);
}

void RawVideoEditList::addSnip(const TimeCode &start, const TimeCode &end)
{
    add(EditInterval::Snip, start, end, QString());
}

void RawVideoEditList::addPause(const TimeCode &start, const TimeCode &end)
{
    add(EditInterval::Pause, start, end, QString());
}

void RawVideoEditList::addTake(const TimeCode &start, const TimeCode &end, const QString &text)
{
    add(EditInterval::Take, start, end, text);
}

void RawVideoEditList::addSilence(const TimeCode &start, const TimeCode &end, const QString &text)
{
    add(EditInterval::Silence, start, end, text);
}

// Every new interval passes through here, from load as well as from the public add functions. It
// goes to the end of the list, unsorted and without a check for duplicates; an invalid one is
// dropped.
void RawVideoEditList::add(EditInterval::Kind kind, const TimeCode &start, const TimeCode &end,
                           const QString &text)
{
    if (isValidInterval(start, end))
        intervals.emplace_back(start, end, kind, text);
}

// Not a pure check: a list whose rate is still 0 takes over the rate of start. Mixed rates are
// reported as an error, while an empty or reversed interval just gives false.
bool RawVideoEditList::isValidInterval(const TimeCode &start, const TimeCode &end)
{
    if (frameRate == 0)
        frameRate = start.fps;
    if (start.fps != frameRate || end.fps != frameRate) {
        reportError(tr("Invalid snip interval"), false);
        return false;
    }
    return end > start;
}

void RawVideoEditList::removeSnip(const TimeCode &start)
{
    removeFirst(EditInterval::Snip, start);
}

void RawVideoEditList::removeSilence(const TimeCode &start)
{
    removeFirst(EditInterval::Silence, start);
}

// Only kind and start are compared, not the end. Of several matches, the one added first goes and
// the others stay; without a match the list is unchanged.
void RawVideoEditList::removeFirst(EditInterval::Kind kind, const TimeCode &start)
{
    const auto it = std::find_if(intervals.begin(), intervals.end(), [&](const EditInterval &interval) {
        return interval.kind == kind && interval.start == start;
    });
    if (it != intervals.end())
        intervals.erase(it);
}

// Compares the text alone, whatever the interval's kind, and removes one match at most.
void RawVideoEditList::removeIntervalWithText(const QString &text)
{
    const auto it = std::find_if(intervals.begin(), intervals.end(),
                                 [&](const EditInterval &interval) { return interval.text == text; });
    if (it != intervals.end())
        intervals.erase(it);
}

// Appends to the caller's list and then sorts all of it, including what it held before.
void RawVideoEditList::snipIntervals(std::list<EditInterval> &list) const
{
    for (const EditInterval &interval : intervals)
        if (interval.kind == EditInterval::Snip)
            list.push_back(interval);
    list.sort();
}

// Takes and silences are left out because they mark time without removing it.
std::list<EditInterval> RawVideoEditList::workingList(bool pausesOnly) const
{
    std::list<EditInterval> working;
    for (const EditInterval &interval : intervals)
        if (interval.kind == EditInterval::Pause || (!pausesOnly && interval.kind == EditInterval::Snip))
            working.push_back(interval);
    working.sort(); // stable: equal starts keep the list's order
    return working;
}

// With 10-20 removed, raw 25 becomes 15. Each raw time inside the span becomes 10, since only the
// part of the span before it is subtracted.
TimeCode RawVideoEditList::rawToEditedTime(const TimeCode &raw) const
{
    return raw - unionLength(workingList(false), TimeCode(raw.fps), raw);
}

TimeCode RawVideoEditList::editedToRawTime(const TimeCode &edited) const
{
    return editedToRawTimeSkipping(edited, EditInterval::Unknown);
}

// With 10-20 and 25-30 removed, edited 16 grows to 26 after the first span, which brings the
// second within reach and gives 31. If the second is of the skipped kind, its 5 come off again and
// the result is 26.
TimeCode RawVideoEditList::editedToRawTimeSkipping(const TimeCode &edited, EditInterval::Kind kind) const
{
    // Walk forward from the edited time, adding back each removed span that
    // begins before the raw time reached so far (overlaps once).
    TimeCode raw = edited;
    TimeCode cursor(edited.fps);
    std::list<EditInterval> walkedOfKind;
    for (const EditInterval &interval : workingList(false)) {
        // A span starting exactly at raw is still added, so an edited time on a cut maps to the
        // end of the removed span: with 10-20 removed, edited 10 gives raw 20.
        if (interval.start > raw)
            break;
        const TimeCode from = std::max(interval.start, cursor);
        if (interval.end > from)
            raw += interval.end - from;
        if (interval.end > cursor)
            cursor = interval.end;
        if (interval.kind == kind)
            walkedOfKind.push_back(interval);
    }
    // The skipped kind's spans all lie before raw; their union comes off.
    return raw - unionLength(walkedOfKind, TimeCode(raw.fps));
}

// Goes to edited time and back, leaving the pauses out on the way back. With a pause 10-20 and a
// snip 30-35, raw 40 becomes edited 25, walks back to 40 and loses the pause's 10, giving 30. A
// raw time within a snip counts as the snip's end: raw 32 gives 25.
TimeCode RawVideoEditList::rawToUnpausedTime(const TimeCode &raw) const
{
    return editedToRawTimeSkipping(rawToEditedTime(raw), EditInterval::Pause);
}

TimeCode RawVideoEditList::removedDuration() const
{
    const std::list<EditInterval> working = workingList(false);
    // The rate for the sum comes from the first interval; an empty list has none to offer and
    // yields a time code made with 0.
    return working.empty() ? TimeCode(0u) : unionLength(working, TimeCode(working.front().start.fps));
}

TimeCode RawVideoEditList::pausedDuration() const
{
    const std::list<EditInterval> working = workingList(true);
    return working.empty() ? TimeCode(0u) : unionLength(working, TimeCode(working.front().start.fps));
}

// Snips still count towards the duration. From 10 to 50 with pauses 5-15, 12-20 and 45-60, each
// pause takes off 5 once clipped to the range and to the part already handled, leaving 25.
TimeCode RawVideoEditList::durationWithoutPauses(const TimeCode &start, const TimeCode &end) const
{
    TimeCode result = end - start;
    TimeCode cursor = start;
    for (const EditInterval &pause : workingList(true)) {
        if (pause.start >= end || cursor >= end)
            break;
        // Without this skip, a pause nested in an earlier one would give a stop before cursor and
        // move cursor back.
        if (pause.end <= cursor)
            continue;
        const TimeCode stop = std::min(pause.end, end);
        result -= stop - std::max(pause.start, cursor);
        cursor = stop;
    }
    return result;
}

// One of the two times inside a pause is enough. The pause's end is already outside it, and a
// pause lying wholly between a and b doesn't count.
bool RawVideoEditList::isInPause(const TimeCode &a, const TimeCode &b) const
{
    const auto holds = [](const EditInterval &interval, const TimeCode &t) {
        return interval.start <= t && t < interval.end;
    };
    return std::any_of(intervals.begin(), intervals.end(), [&](const EditInterval &interval) {
        return interval.kind == EditInterval::Pause && (holds(interval, a) || holds(interval, b));
    });
}

// A single snip or pause must hold both times, with a not after b; two adjoining intervals that
// cover them only together give false.
bool RawVideoEditList::isRemoved(const TimeCode &a, const TimeCode &b) const
{
    return std::any_of(intervals.begin(), intervals.end(), [&](const EditInterval &interval) {
        return (interval.kind == EditInterval::Snip || interval.kind == EditInterval::Pause) && interval.start <= a
               && b < interval.end;
    });
}

// Searches the same names that save writes, ignoring case. Unknown makes load pass over the entry.
EditInterval::Kind RawVideoEditList::kindFromName(const QString &name)
{
    for (uint32_t kind = 0; kind < EditInterval::KindCount; ++kind)
        if (name.compare(EditInterval::kindName(EditInterval::Kind(kind)), Qt::CaseInsensitive) == 0)
            return EditInterval::Kind(kind);
    return EditInterval::Unknown;
}

void RawVideoEditList::dump() const
{
    for (const EditInterval &interval : intervals)
        trace(interval.toString());
}

qint64 RawVideoEditList::storedPauseEdge(qint64 originNs, qint64 atNs)
{
    // As the time code of the span since the origin: whole frames, truncated.
    constexpr qint64 frameNs = 1000000000 / CaptureRate;
    // A time before the origin counts as the origin. The division must come before the
    // multiplication, as it drops the part frame: with frames of 100 ms, 250 ms after the origin
    // becomes 200 ms.
    const qint64 since = std::max<qint64>(atNs - originNs, 0);
    return originNs + since / frameNs * frameNs;
}
