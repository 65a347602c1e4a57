#pragma once

#include <QString>

// The recorder's version and build texts, shown in the log's first line, the
// about box and every package's manifest.
namespace BuildInfo {

// "3.6 (Vidorra Recorder)".
QString versionText();
// The compile date and time of this build and its build number, as
// "Dec 14 2026 10:00:00 (1000)": fixed when the program is built, the same
// in every run of it.
QString buildText();

} // namespace BuildInfo
