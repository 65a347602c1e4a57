#include "ThumbnailFile.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The runtime folder only when it is a folder of this user's that nobody
// else may enter; otherwise the temporary folder.
std::string privateFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    if (runtime && *runtime == '/' && lstat(runtime, &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == getuid() && (status.st_mode & 077) == 0)
        return runtime;
    const char *temporary = std::getenv("TMPDIR");
    return temporary && *temporary == '/' ? temporary : "/tmp";
}

} // namespace

ThumbnailFile::ThumbnailFile(const std::string &prefix)
{
    const std::string pattern = privateFolder() + "/" + prefix + "-XXXXXX.bmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemps(name.data(), 4);
    if (descriptor < 0)
        return;
    close(descriptor);
    filePath = name.data();
}

ThumbnailFile::~ThumbnailFile()
{
    if (!filePath.empty())
        unlink(filePath.c_str());
}
