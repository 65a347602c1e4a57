// GetNivo64: prints one product-identification value.
//   GetNivo64 VALUE-NAME
// Looks the name up (without regard to case) among the text values of the
// product-identification settings, loads the library that value names and
// prints what its getNivoValue answers, as UTF-8 without a line break.
// Exit code 1: wrong argument count, no settings, or no matching value;
// 0 otherwise, also when the library or its answer is missing (then nothing
// is printed).

#include "Utf16Text.h"

#include "ipc/NivoSettings.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

using GetNivoValueFunction = const char16_t *(*)(const char16_t *);

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 1;
    const char *valueName = argv[1];

    NivoSettings settings;
    if (!settings.open())
        return 1;
    const auto libraryPath = settings.findText(valueName);
    if (!libraryPath)
        return 1;

    // Only an absolute path is loaded: a bare name would go through the
    // library search path, a relative one through the working folder.
    if (libraryPath->empty() || libraryPath->front() != '/')
        return 0;
    void *library = dlopen(libraryPath->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 0;
    const auto getNivoValue = reinterpret_cast<GetNivoValueFunction>(dlsym(library, "getNivoValue"));
    if (!getNivoValue)
        return 0;
    const auto name = Utf16Text::fromUtf8(valueName);
    if (!name)
        return 0;

    // The answer belongs to the library; the process ends without freeing it.
    if (const char16_t *answer = getNivoValue(name->c_str())) {
        const std::string bytes = Utf16Text::toUtf8(answer);
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
    std::fflush(stdout);
    return 0;
}
