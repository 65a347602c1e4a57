#pragma once

#include "core/EditInterval.h"

#include <QCoreApplication>
#include <QString>

#include <list>

class QIODevice;

// The edit list of a recording ("raw_video_edits.txt"): pauses, snips, takes
// and silences on the raw timeline, and the mappings between the three
// timelines of a recording:
//  - raw: time since the recording started, pauses included;
//  - pause-free: the raw timeline without the pauses (the audio track's);
//  - edited: the raw timeline without pauses and snips (the output video's).
// Times handed in may carry another frame rate than the list; every mapping
// answers at the rate of the time it was given.
//
// Not shared between threads: each user loads its own copy.
class RawVideoEditList
{
    Q_DECLARE_TR_FUNCTIONS(RawVideoEditList)

public:
    using const_iterator = std::list<EditInterval>::const_iterator;

    RawVideoEditList();
    // Loads the file; a file that cannot be opened gives an empty list.
    explicit RawVideoEditList(const QString &fileName);
    explicit RawVideoEditList(QIODevice *device);
    RawVideoEditList(const RawVideoEditList &other);
    RawVideoEditList &operator=(const RawVideoEditList &other) = default;
    virtual ~RawVideoEditList();

    void load(QIODevice *device);
    void save(QIODevice *device) const;
    void saveToFile(const QString &fileName) const;

    // Each appends an interval when it ends after it starts at the list's
    // rate; otherwise the list stays as it is.
    void addSnip(const TimeUtils::TimeCode &start, const TimeUtils::TimeCode &end);
    void addPause(const TimeUtils::TimeCode &start, const TimeUtils::TimeCode &end);
    void addTake(const TimeUtils::TimeCode &start, const TimeUtils::TimeCode &end, const QString &text);
    void addSilence(const TimeUtils::TimeCode &start, const TimeUtils::TimeCode &end, const QString &text);

    // Each erases the first matching interval, if any. Pauses stay for good.
    void removeSnip(const TimeUtils::TimeCode &start);
    void removeSilence(const TimeUtils::TimeCode &start);
    void removeIntervalWithText(const QString &text);

    // 0 until a loaded file or the first accepted interval sets it.
    uint32_t fps() const { return frameRate; }
    const_iterator begin() const { return intervals.begin(); }
    const_iterator end() const { return intervals.end(); }
    bool isEmpty() const { return intervals.empty(); }

    // Appends every snip to list, then sorts the whole list by start.
    void snipIntervals(std::list<EditInterval> &list) const;

    // A raw time inside a removed span maps to the edited time of the cut.
    TimeUtils::TimeCode rawToEditedTime(const TimeUtils::TimeCode &raw) const;
    // An edited time on a cut maps to the raw time after the removed span.
    TimeUtils::TimeCode editedToRawTime(const TimeUtils::TimeCode &edited) const;
    // As editedToRawTime, but the intervals of one kind are not added back:
    // with Pause the result is on the pause-free timeline.
    TimeUtils::TimeCode editedToRawTimeSkipping(const TimeUtils::TimeCode &edited, EditInterval::Kind kind) const;
    TimeUtils::TimeCode rawToUnpausedTime(const TimeUtils::TimeCode &raw) const;

    // Length of the union of snips and pauses (pauses alone); zero at rate 0
    // when there is none.
    TimeUtils::TimeCode removedDuration() const;
    TimeUtils::TimeCode pausedDuration() const;
    // The raw span's length minus the paused parts inside it.
    TimeUtils::TimeCode durationWithoutPauses(const TimeUtils::TimeCode &start, const TimeUtils::TimeCode &end) const;

    // A pause holds a or b (start <= t < end).
    bool isInPause(const TimeUtils::TimeCode &a, const TimeUtils::TimeCode &b) const;
    // One snip or pause holds the whole span (start <= a, b < end).
    bool isRemoved(const TimeUtils::TimeCode &a, const TimeUtils::TimeCode &b) const;

    // The kind named by a word, in any case; Unknown when none is.
    static EditInterval::Kind kindFromName(const QString &name);

    // The frame rate at which a recording stores its pauses and its end.
    static constexpr uint32_t CaptureRate = 10;
    // Where an edge of a pause made at an instant lies as the list stores
    // it: the start of its frame at CaptureRate, counted from the
    // recording's origin (both in nanoseconds of the monotonic clock); an
    // instant before the origin lies at the origin. Whatever else leaves a
    // pause out (the microphone's file) cuts there too, so that it covers
    // the same time as the list.
    static qint64 storedPauseEdge(qint64 originNs, qint64 atNs);

    // Writes every interval to the trace sink.
    void dump() const;

private:
    // Takes the start's rate when the list has none yet; refuses ends at
    // another rate (reported) and empty or reversed spans (silently).
    bool isValidInterval(const TimeUtils::TimeCode &start, const TimeUtils::TimeCode &end);
    void add(EditInterval::Kind kind, const TimeUtils::TimeCode &start, const TimeUtils::TimeCode &end,
             const QString &text);
    void removeFirst(EditInterval::Kind kind, const TimeUtils::TimeCode &start);
    // Snips and pauses (or pauses only), stably sorted by start.
    std::list<EditInterval> workingList(bool pausesOnly) const;

    uint32_t frameRate = 0;
    std::list<EditInterval> intervals;
};
