// The journal analyser on real files: the items of a span, nested commands,
// lines it cannot read (skipped, never a crash) and a journal still being
// written (read up to its last complete line).
#include "tracemill/Analyzer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using Tracemill::TimePoint;

TimePoint at(long long ms)
{
    return TimePoint(std::chrono::milliseconds(ms));
}

// A temporary journal file for one test, removed again when the object goes out of scope.
class Journal
{
public:
    Journal()
    {
        // mkstemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/TracemillTest-XXXXXX";
        const int descriptor = mkstemp(name);
        EXPECT_GE(descriptor, 0);
        close(descriptor);
        path = name;
    }
    ~Journal() { std::remove(path.c_str()); }

    void write(const std::string &text)
    {
        // Opened for appending and closed again in each call: the text is in the file before the
        // analyser reads it, and a second call can continue an unfinished line.
        std::ofstream file(path, std::ios::binary | std::ios::app);
        file << text;
    }

    std::string path;
};

// Flattens the items, in list order, into one string, so that a single comparison checks their
// number, order, names and times. The type decides the cast: what is not a command is read as a
// setting.
std::string describe(const Tracemill::Analyzer &analyzer)
{
    std::string text;
    for (const auto &item : analyzer.waypointList()) {
        if (item->GetWaypointType() == Tracemill::CommandWaypoint)
            text += "command " + static_cast<const Tracemill::CommandData &>(*item).Id;
        else
            text += "setting " + static_cast<const Tracemill::SettingData &>(*item).Name + "="
                + static_cast<const Tracemill::SettingData &>(*item).CurrentValue;
        text += " " + std::to_string(item->StartTime.time_since_epoch().count()) + "-"
            + std::to_string(item->StopTime.time_since_epoch().count()) + "; ";
    }
    return text;
}

} // namespace

TEST(AnalyzerTest, YieldsTheCommandsAndSettingsThatBeganInTheSpan)
{
    Journal journal;
    // Before starts at 1000, ahead of the span, and After at 3000 lies behind it. The end at 2200
    // closes the inner Wall from 2100, the one at 2500 the outer Wall from 2000. Running has no
    // end and so gets the stop time, 2900.
    journal.write("# header\n"
                  "1000\tcommand-start\tBefore\n"
                  "1100\tcommand-end\tBefore\tended\n"
                  "2000\tcommand-start\tWall\n"
                  "2100\tcommand-start\tWall\n"
                  "2200\tcommand-end\tWall\tended\n"
                  "2500\tcommand-end\tWall\tcancelled\n"
                  "2600\tsetting\tUnits\tmetric\n"
                  "2700\tcommand-start\tRunning\n"
                  "3000\tsetting\tAfter\t1\n");
    Tracemill::Analyzer analyzer(journal.path);
    analyzer.setStartTime(at(1500));
    analyzer.setStopTime(at(2900));
    analyzer.CaptureMetaData();
    EXPECT_EQ(describe(analyzer), "command Wall 2000-2500; command Wall 2100-2200; setting Units=metric 2600-2600; "
                                  "command Running 2700-2900; ");
    EXPECT_EQ(analyzer.skippedLines(), 0);
}

TEST(AnalyzerTest, SkipsLinesItCannotReadAndLeavesAnUnfinishedLastLine)
{
    Journal journal;
    // Five lines are unreadable: one without tabs, a time with a letter, a start without a name, a
    // setting without a value and a time too large for the number type. The last line has no line
    // end, so it is left out and not counted as skipped.
    journal.write("2000\tcommand-start\tWall\n"
                  "garbage\n"
                  "12x\tcommand-start\tBroken\n"
                  "2100\tcommand-start\n"
                  "2150\tsetting\tNoValue\n"
                  "99999999999999999999999\tcommand-start\tHuge\n"
                  "2200\tcommand-end\tWall\tended\n"
                  "2300\tsetting\tUnits\tmet");
    Tracemill::Analyzer analyzer(journal.path);
    analyzer.setStartTime(at(0));
    analyzer.setStopTime(at(5000));
    analyzer.CaptureMetaData();
    EXPECT_EQ(describe(analyzer), "command Wall 2000-2200; ");
    EXPECT_EQ(analyzer.skippedLines(), 5);

    // The host finishes the line: the next reading has it.
    journal.write("ric\n");
    // The same analyser reads the whole file again from the start; Wall must still appear once,
    // not twice.
    analyzer.CaptureMetaData();
    EXPECT_EQ(describe(analyzer), "command Wall 2000-2200; setting Units=metric 2300-2300; ");
}

TEST(AnalyzerTest, AMissingJournalYieldsNothing)
{
    Tracemill::Analyzer analyzer("/nonexistent/journal.txt");
    analyzer.setStartTime(at(0));
    analyzer.setStopTime(at(5000));
    analyzer.CaptureMetaData();
    EXPECT_TRUE(analyzer.waypointList().empty());
}
