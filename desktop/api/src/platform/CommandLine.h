#pragma once

#include <string>
#include <vector>

namespace Tessaline {

// A stored command line cut into program and arguments without a shell:
// blanks separate words, double quotes group (and are removed), a backslash
// before a double quote or a backslash takes it literally. An unclosed
// quote runs to the end. Nothing is expanded. Any thread.
class CommandLine {
public:
    static std::vector<std::string> split(const std::string &command);

    // The folder of the program, when the program is named by a path.
    static std::string programFolder(const std::string &program);
};

} // namespace Tessaline
