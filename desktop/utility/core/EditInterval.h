#pragma once

#include "core/TimeCode.h"

#include <QString>

#include <cstdint>

// One span of a recording's edit list, on the raw timeline. Snips and pauses
// take time out; takes and silences carry an audio file name for the audio
// track and take out nothing. A plain value.
class EditInterval
{
public:
    enum Kind : uint32_t {
        Unknown = 0,
        Snip = 1,
        Pause = 2,
        Take = 3,
        Silence = 4,
    };
    static constexpr int KindCount = 5;

    EditInterval(const TimeUtils::TimeCode &start, const TimeUtils::TimeCode &end, Kind kind);
    EditInterval(const TimeUtils::TimeCode &start, const TimeUtils::TimeCode &end, Kind kind, const QString &text);

    // The kind's name in the edit-list file: "unknown", "snip", "pause",
    // "take", "silence".
    static const QString &kindName(Kind kind);

    TimeUtils::TimeCode duration() const { return end - start; }
    // "kind start end text", for diagnostics.
    QString toString() const;

    // Ordered by start.
    bool operator<(const EditInterval &other) const { return start < other.start; }

    Kind kind;
    TimeUtils::TimeCode start;
    TimeUtils::TimeCode end;
    QString text;
};
