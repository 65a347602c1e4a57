#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tessaline {

// The library's connection settings, group [IPC] of Quorvane/Tessaline.conf:
// first the user's file in $XDG_CONFIG_HOME (default ~/.config), then each
// machine folder of $XDG_CONFIG_DIRS (default /etc/xdg). A value found in an
// earlier file hides the later ones. The files are the recorder's settings
// format: "key=value" lines, values optionally in double quotes with
// backslash escapes. Read afresh on every call; any thread.
class IpcSettings {
public:
    static std::optional<std::string> value(std::string_view name);

    // The files looked at, in order.
    static std::vector<std::string> files();

    // One file's value of [IPC] name (key compared without regard to case).
    static std::optional<std::string> valueInFile(const std::string &path, std::string_view name);
};

} // namespace Tessaline
