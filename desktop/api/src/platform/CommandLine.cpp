/*
 * split makes one pass over the text and tracks the start of a word apart from its content, so an
 * empty pair of quotes still yields an empty argument: prog "a b" "" gives three words.
 */
#include "CommandLine.h"

namespace Tessaline {

std::vector<std::string> CommandLine::split(const std::string &command)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        // Before other characters a backslash is kept as it is.
        if (c == '\\' && i + 1 < command.size() && (command[i + 1] == '"' || command[i + 1] == '\\')) {
            word += command[++i];
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has unspecified content, so it is cleared before reuse.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

std::string CommandLine::programFolder(const std::string &program)
{
    const std::size_t slash = program.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // "/prog" gives "/", and "/opt/a/prog" gives "/opt/a".
    return slash == 0 ? std::string("/") : program.substr(0, slash);
}

} // namespace Tessaline
