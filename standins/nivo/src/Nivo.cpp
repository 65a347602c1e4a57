/*
 * Answers product-identification queries from a marked-up text file. Both entry points call
 * lookUp, which reads the file afresh and gathers the lines of one record, and then keep, which
 * converts them to UTF-16 and stores them for good. A missing file, a missing record or text that
 * cannot be converted all end as a null pointer.
 */
#include "nivo/Nivo.h"

#include "Utf16Text.h"

#include <dlfcn.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Answers live as long as the library: callers never free them.
std::mutex answersMutex;
// A deque does not move its elements when it grows at the end, so pointers returned earlier stay
// valid; a vector could move short strings stored inside their objects.
std::deque<std::u16string> answers;

std::string dataFilePath()
{
    if (const char *path = std::getenv("NIVO_STANDIN_DATA"); path && *path)
        return path;
    Dl_info info{};
    // Asks the loader which file contains this function: /opt/lib/x.so leads to
    // /opt/lib/nivo-values.txt, and a bare file name to the current directory.
    if (dladdr(reinterpret_cast<void *>(&getNivoValue), &info) == 0 || !info.dli_fname)
        return {};
    std::string library = info.dli_fname;
    const auto slash = library.rfind('/');
    return (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) + "/nivo-values.txt";
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool equalIgnoringCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

// The XML of the "@package" record, or of the "@value NAME" record.
std::optional<std::string> lookUp(bool package, const std::string &name)
{
    std::ifstream file(dataFilePath());
    if (!file)
        return std::nullopt;
    std::string line;
    bool inRecord = false;
    bool found = false;
    std::ostringstream xml;
    while (std::getline(file, line)) {
        // Files with CRLF line ends would otherwise leave a carriage return in marker names and in
        // the XML.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("@package", 0) == 0 || line.rfind("@value ", 0) == 0) {
            // The next marker ends the record, so the first of several matching records wins.
            if (found)
                break;
            // The name starts after the 7 characters of "@value "; spaces beyond that count as
            // part of it.
            inRecord = package ? line == "@package" : line.rfind("@value ", 0) == 0 && equalIgnoringCase(line.substr(7), name);
            found = inRecord;
            continue;
        }
        if (inRecord)
            xml << line << '\n';
    }
    if (!found)
        return std::nullopt;
    return xml.str();
}

const char16_t *keep(const std::optional<std::string> &xml)
{
    if (!xml)
        return nullptr;
    auto text = Utf16Text::fromUtf8(*xml);
    if (!text)
        return nullptr;
    std::lock_guard lock(answersMutex);
    answers.push_back(std::move(*text));
    return answers.back().c_str();
}

} // namespace

const char16_t *getNivoValue(const char16_t *valueName)
{
    if (!valueName)
        return nullptr;
    return keep(lookUp(false, Utf16Text::toUtf8(valueName)));
}

const char16_t *getNivoPackage()
{
    return keep(lookUp(true, std::string()));
}
