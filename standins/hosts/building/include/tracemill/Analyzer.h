#pragma once

// The building host's journal analyser: reads the host's journal file and
// yields the commands and setting changes of a time span.
//
// Journal format (UTF-8 text, one entry a line, fields separated by a tab;
// lines starting with '#' and blank lines are skipped):
//   TIME  command-start  NAME
//   TIME  command-end    NAME  ended|cancelled|failed
//   TIME  setting        NAME  VALUE
// TIME is the local wall-clock time in milliseconds since 1970-01-01 UTC.
// A command's end closes the newest open start of that name (commands
// nest). A line that cannot be parsed is skipped and logged on standard
// error; an unfinished last line (the host still writing) is left for the
// next reading.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Tracemill {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::milliseconds>;

enum WaypointType { CommandWaypoint = 0, SelectionWaypoint = 1, SettingWaypoint = 2 };

class WaypointData
{
public:
    virtual ~WaypointData() = default;
    virtual int GetWaypointType() const = 0;
    TimePoint StartTime{};
    TimePoint StopTime{};
};

class CommandData : public WaypointData
{
public:
    int GetWaypointType() const override { return CommandWaypoint; }
    std::string Id;
};

class SettingData : public WaypointData
{
public:
    int GetWaypointType() const override { return SettingWaypoint; }
    std::string Name;
    std::string CurrentValue;
};

// One reader of one journal; one thread at a time.
class Analyzer
{
public:
    explicit Analyzer(std::string journalPath);

    void setStartTime(TimePoint time) { start = time; }
    void setStopTime(TimePoint time) { stop = time; }
    TimePoint startTime() const { return start; }
    TimePoint stopTime() const { return stop; }

    // Reads the journal and keeps the items that began in [start, stop):
    // commands (a command still running ends at the stop time) and settings.
    // A missing journal yields nothing.
    void CaptureMetaData();
    const std::vector<std::shared_ptr<WaypointData>> &waypointList() const { return items; }

    // Lines skipped by the last reading because they could not be parsed.
    int skippedLines() const { return skipped; }

private:
    std::string path;
    TimePoint start{};
    TimePoint stop{};
    std::vector<std::shared_ptr<WaypointData>> items;
    int skipped = 0;
};

} // namespace Tracemill
