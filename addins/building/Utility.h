#pragma once

#include <string>

namespace Tessaline {
class String;
}

namespace Utility {

// The recorder's code of a host language name ("English_USA" → "en_us");
// "unknown" for a name not in the table. Exact comparison.
std::string GetLanguageCode(const std::string &languageName);

// The recorder captures and is not paused: the library counts a paused
// recording as capturing, but nothing is reported while paused.
bool IsRecording();

// UTF-8 text (host names, journal entries) as the library's wide string;
// a malformed byte becomes U+FFFD.
Tessaline::String ToText(const std::string &utf8);

} // namespace Utility
