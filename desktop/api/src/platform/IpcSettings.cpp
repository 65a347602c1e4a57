/*
 * Looks up one value in the [IPC] group of INI-style settings files. value takes the paths from
 * files, the user's before the system's, and returns the first hit from valueInFile, so a user's
 * entry hides a system one even when it is empty. Nothing is cached: the files are read again at
 * each call.
 */
#include "IpcSettings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Tessaline {

namespace {

constexpr const char *kRelativePath = "/Quorvane/Tessaline.conf";
constexpr std::size_t kMaxFileBytes = 1 << 20;

std::string trim(std::string_view text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: a negative char passed to tolower is undefined behaviour.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A value as the recorder's settings store writes it: quoted text with
// backslash escapes, or plain text.
std::string decode(const std::string &raw)
{
    if (raw.empty() || raw.front() != '"')
        return raw;
    std::string out;
    for (std::size_t i = 1; i < raw.size(); ++i) {
        const char c = raw[i];
        // Text after the closing quote is ignored, and a missing closing quote lets the value run
        // to the end.
        if (c == '"')
            break;
        if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            switch (next) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            // Covers the escaped quote and backslash; an unknown escape just loses its backslash.
            default: out += next; break;
            }
            continue;
        }
        out += c;
    }
    return out;
}

std::vector<std::string> splitDirs(const char *list, const char *fallback)
{
    std::vector<std::string> dirs;
    std::stringstream stream(list && *list ? list : fallback);
    std::string dir;
    while (std::getline(stream, dir, ':')) {
        // An empty entry, as in "a::b", would otherwise become a path starting at the root.
        if (!dir.empty())
            dirs.push_back(dir);
    }
    return dirs;
}

} // namespace

std::vector<std::string> IpcSettings::files()
{
    std::vector<std::string> result;
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    // HOME counts only when XDG_CONFIG_HOME is unset or empty; with neither, only the system
    // folders are searched.
    if (configHome && *configHome) {
        result.push_back(std::string(configHome) + kRelativePath);
    } else if (const char *home = std::getenv("HOME"); home && *home) {
        result.push_back(std::string(home) + "/.config" + kRelativePath);
    }
    for (const std::string &dir : splitDirs(std::getenv("XDG_CONFIG_DIRS"), "/etc/xdg"))
        result.push_back(dir + kRelativePath);
    return result;
}

std::optional<std::string> IpcSettings::valueInFile(const std::string &path, std::string_view name)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string line;
    std::size_t bytes = 0;
    bool inGroup = false;
    while (std::getline(file, line)) {
        bytes += line.size() + 1;
        // Ends the search in an oversized file; a match within the first 1048576 bytes has already
        // been returned by then.
        if (bytes > kMaxFileBytes)
            return std::nullopt;
        const std::string text = trim(line);
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        if (text.front() == '[') {
            // Any line starting with a bracket ends the current group, a malformed "[IPC" too; the
            // group may be opened again later in the file.
            inGroup = text.size() >= 2 && text.back() == ']'
                && equalNoCase(std::string_view(text).substr(1, text.size() - 2), "IPC");
            continue;
        }
        // Only the first equals sign splits, so "a=b=c" gives the value "b=c".
        const std::size_t equals = text.find('=');
        if (!inGroup || equals == std::string::npos)
            continue;
        // The first match wins, and later duplicates in the file are not reached.
        if (equalNoCase(trim(std::string_view(text).substr(0, equals)), name))
            return decode(trim(std::string_view(text).substr(equals + 1)));
    }
    return std::nullopt;
}

std::optional<std::string> IpcSettings::value(std::string_view name)
{
    for (const std::string &path : files()) {
        if (auto found = valueInFile(path, name))
            return found;
    }
    return std::nullopt;
}

} // namespace Tessaline
