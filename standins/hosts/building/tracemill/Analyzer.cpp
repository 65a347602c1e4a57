/*
 * Turns the journal's text into the list of waypoints in one pass. Each complete line is split at
 * its tabs and checked; a start creates a command that the list and the map of open commands
 * share, so a later end sets the stop time of the item already listed. The span has to be set
 * before CaptureMetaData, which rebuilds the list from the whole file at each call.
 */
#include "tracemill/Analyzer.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

namespace Tracemill {

namespace {

// Empty fields are kept, so there is always one field more than there are tabs: "a\t\tb" gives
// "a", "" and "b".
std::vector<std::string> splitFields(const std::string &line)
{
    std::vector<std::string> fields;
    std::string::size_type begin = 0;
    for (;;) {
        const std::string::size_type tab = line.find('\t', begin);
        fields.push_back(line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
        if (tab == std::string::npos)
            return fields;
        begin = tab + 1;
    }
}

// Digits only: strtoull by itself would also take leading blanks and a sign. The time is left
// untouched when the answer is false.
bool parseTime(const std::string &text, TimePoint *time)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    char *end = nullptr;
    // An overflow shows only in errno, which is why it is cleared first. The limit,
    // 315360000000000 ms, also keeps the value well inside long long.
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value > 1000ULL * 60 * 60 * 24 * 365 * 10000)
        return false;
    *time = TimePoint(std::chrono::milliseconds(static_cast<long long>(value)));
    return true;
}

} // namespace

Analyzer::Analyzer(std::string journalPath)
    : path(std::move(journalPath))
{
}

void Analyzer::CaptureMetaData()
{
    items.clear();
    skipped = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The host may be writing the last line right now: read up to the last
    // complete one.
    const std::string::size_type lastNewline = text.rfind('\n');
    // "a\nb" is cut to "a\n"; text without any line end becomes empty.
    text.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);

    std::multimap<std::string, std::shared_ptr<CommandData>> open; // name → started, newest last
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const std::vector<std::string> fields = splitFields(line);
        TimePoint time;
        // The field count is tested first, since the indexes after it need at least three fields.
        const bool known = fields.size() >= 3 && parseTime(fields[0], &time) && !fields[2].empty()
            && ((fields[1] == "command-start" && fields.size() == 3) || (fields[1] == "command-end" && fields.size() == 4)
                || (fields[1] == "setting" && fields.size() == 4));
        if (!known) {
            ++skipped;
            std::cerr << "Tracemill: " << path << ':' << number << ": skipped a line that cannot be read\n";
            continue;
        }
        if (fields[1] == "command-start") {
            auto command = std::make_shared<CommandData>();
            command->Id = fields[2];
            command->StartTime = time;
            command->StopTime = time;
            // Starts outside the span are tracked too; otherwise their ends would close another
            // command of the same name.
            open.emplace(fields[2], command);
            if (time >= start && time < stop)
                items.push_back(command);
        } else if (fields[1] == "command-end") {
            auto range = open.equal_range(fields[2]);
            if (range.first == range.second)
                continue; // its start lies before the journal's beginning
            // A multimap keeps equal names in the order they were inserted, so the last of the
            // range is the newest start.
            auto newest = std::prev(range.second);
            newest->second->StopTime = time;
            open.erase(newest);
        } else {
            if (time < start || time >= stop)
                continue;
            auto setting = std::make_shared<SettingData>();
            setting->Name = fields[2];
            setting->CurrentValue = fields[3];
            setting->StartTime = time;
            setting->StopTime = time;
            items.push_back(setting);
        }
    }
    // Only commands without an end are still here. One that ended after the stop time keeps its
    // real end.
    for (auto &[name, command] : open)
        if (command->StopTime < stop)
            command->StopTime = stop;
}

} // namespace Tracemill
