#pragma once

#include <string>

namespace Tessaline {

// The library's diagnostic log "Tessaline.log" in the user's private
// runtime folder: one line per message, "%Y-%m-%d %H:%M:%S [pid] text",
// UTF-8. The file is opened for each line without following links and made
// readable by the user only; a line that cannot be written is skipped.
// Any thread (each line is one append).
class IpcLog {
public:
    static void write(const std::string &message);
    static std::string path();
};

} // namespace Tessaline
