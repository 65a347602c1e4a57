// Runs a fuzz target once over each file named on the command line (or over
// every file in a named folder), as the test suite does with the seed
// corpora. Any report of the sanitizers ends the process with an error.
// The test build links every target into this one program: its first
// argument names the target ("fuzz_replay NAME FILE...").

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct ReplayTarget
{
    const char *name;
    int (*testOneInput)(const uint8_t *data, size_t size);
};

} // namespace

// The targets' entry points and their table replayTargets[].
#include VIDORRA_REPLAY_TARGETS

namespace {

bool runFile(int (*testOneInput)(const uint8_t *, size_t), const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An exact copy, so that reading past its end is caught.
    std::vector<uint8_t> bytes(content.begin(), content.end());
    uint8_t *data = bytes.empty() ? nullptr : bytes.data();
    testOneInput(data, bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const auto target = argc > 1 ? std::find_if(std::begin(replayTargets), std::end(replayTargets),
                                                [&](const ReplayTarget &t) { return std::strcmp(t.name, argv[1]) == 0; })
                                 : std::end(replayTargets);
    if (target == std::end(replayTargets)) {
        std::fprintf(stderr, "usage: %s TARGET FILE-OR-FOLDER...; targets:", argv[0]);
        for (const ReplayTarget &t : replayTargets)
            std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    int files = 0;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::vector<std::filesystem::path> inputs;
        if (std::filesystem::is_directory(path)) {
            for (const auto &entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
            std::sort(inputs.begin(), inputs.end());
        } else {
            inputs.push_back(path);
        }
        for (const auto &input : inputs) {
            if (!runFile(target->testOneInput, input))
                return 1;
            ++files;
        }
    }
    std::printf("ran %d inputs\n", files);
    return files > 0 ? 0 : 1;
}
