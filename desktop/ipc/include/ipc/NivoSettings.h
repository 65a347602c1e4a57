#pragma once

// The machine-wide product-identification settings (the key
// "SOFTWARE\Quorvane\NIVO"): the file Quorvane/NIVO.conf in the first folder
// of $XDG_CONFIG_DIRS (default /etc/xdg) that has one. Each value maps a
// value name to the path of the product-identification library serving it:
//
//   [General]
//   /opt/host/nivoconfig.xml=/opt/nivo/libnivo.so
//   Library=/opt/nivo/libnivo.so
//
// Lines before any section or in [General] are values; other sections,
// blank lines and lines starting with '#' or ';' are skipped. Name and data
// are trimmed; data in double quotes is taken between them. Data written in
// the typed notation "@Type(...)" (numbers, byte arrays) is not text, as a
// registry value of another type. "Library" names the library itself.
// A plain value object; any thread may use its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NivoSettings
{
public:
    struct Value
    {
        std::string name;
        std::string data;
        bool isText = true;
    };

    // Value name of the product-identification library's own path.
    static constexpr std::string_view libraryValueName = "Library";
    // Files larger than this are not read.
    static constexpr std::size_t maxFileBytes = 1 << 20;

    // Path of the settings file that open() reads, or empty when none exists.
    static std::string locate();

    // Reads the located file; false (and no values) when there is none or it
    // cannot be read.
    bool open();
    bool openFile(const std::string &path);

    const std::vector<Value> &values() const { return entries; }

    // The data of the first text value whose name equals `name` without
    // regard to (ASCII) letter case.
    std::optional<std::string> findText(std::string_view name) const;

private:
    void parse(std::string_view text);

    std::vector<Value> entries;
};
