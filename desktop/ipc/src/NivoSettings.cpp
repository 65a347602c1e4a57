/*
 * Reads text settings from the first usable NIVO.conf along the folders of XDG_CONFIG_DIRS. open()
 * gets the path from locate() and hands it to openFile(), which bounds the size and passes the
 * bytes to parse(); findText() then searches the entries in file order. Both opening calls clear
 * the entries first, so a failed open leaves none behind.
 */
#include "ipc/NivoSettings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        // Folds ASCII letters only, so the result does not depend on the locale and other bytes
        // must match exactly.
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

// "@Word(" starts a typed (non-text) value.
bool isTypedNotation(std::string_view data)
{
    if (data.size() < 3 || data[0] != '@')
        return false;
    std::size_t i = 1;
    while (i < data.size() && ((data[i] >= 'A' && data[i] <= 'Z') || (data[i] >= 'a' && data[i] <= 'z')))
        ++i;
    // For "@ByteArray(abc)" the scan stops at index 10 on the bracket, so it is typed; "@home"
    // runs off the end and stays text.
    return i > 1 && i < data.size() && data[i] == '(';
}

bool isRegularFileOfBoundedSize(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
           && static_cast<std::size_t>(info.st_size) <= NivoSettings::maxFileBytes;
}

} // namespace

std::string NivoSettings::locate()
{
    const char *dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = dirs && *dirs ? dirs : "/etc/xdg";
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        // A relative folder would depend on the working directory, so it is skipped like an empty
        // one.
        if (folder.empty() || folder[0] != '/')
            continue;
        std::string path = std::string(folder) + "/Quorvane/NIVO.conf";
        if (isRegularFileOfBoundedSize(path))
            return path;
    }
    return {};
}

bool NivoSettings::open()
{
    entries.clear();
    const std::string path = locate();
    return !path.empty() && openFile(path);
}

bool NivoSettings::openFile(const std::string &path)
{
    entries.clear();
    if (!isRegularFileOfBoundedSize(path))
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // The size is checked again on what was read: the file may have grown.
    std::string text(maxFileBytes + 1, '\0');
    // Asks for one byte beyond the limit, so a full read means the file is too large. A shorter
    // file sets the fail bit on reaching its end, which is why only bad() counts as an error.
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad() || static_cast<std::size_t>(file.gcount()) > maxFileBytes)
        return false;
    text.resize(static_cast<std::size_t>(file.gcount()));
    parse(text);
    return true;
}

void NivoSettings::parse(std::string_view text)
{
    bool inValues = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line.front() == '[') {
            // Lines before the first header count as values too; another section switches them off
            // until the next "[General]".
            inValues = line == "[General]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inValues || equals == std::string_view::npos)
            continue;
        const std::string_view name = trimmed(line.substr(0, equals));
        std::string_view data = trimmed(line.substr(equals + 1));
        if (name.empty())
            continue;
        // Decided before the quotes come off, so a quoted "@Word(" remains text.
        const bool isText = !isTypedNotation(data);
        if (data.size() >= 2 && data.front() == '"' && data.back() == '"')
            data = data.substr(1, data.size() - 2);
        entries.push_back(Value{std::string(name), std::string(data), isText});
    }
}

std::optional<std::string> NivoSettings::findText(std::string_view name) const
{
    for (const Value &value : entries) {
        if (value.isText && equalIgnoringCase(value.name, name))
            return value.data;
    }
    return std::nullopt;
}
