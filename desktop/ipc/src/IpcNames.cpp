#include "ipc/IpcNames.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace IpcNames {
namespace {

void setError(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
}

bool isPrivateFolderOfUser(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// A single file name: the mapped path must stay inside the runtime folder.
bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
           && name.find('\0') == std::string_view::npos;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if ((a >= 'A' && a <= 'Z' ? a + 32 : a) != (b >= 'A' && b <= 'Z' ? b + 32 : b))
            return false;
    }
    return true;
}

// Bytes other than letters, digits and ".:_-" written as %XX, so that a text
// from outside stays one file name.
std::string escapedName(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string key;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || std::strchr(".:_-", c) != nullptr) {
            key += c;
        } else {
            key += '%';
            key += hex[byte >> 4];
            key += hex[byte & 15];
        }
    }
    return key;
}

// The folder at path, made when missing, as a folder of this user that
// nobody else may enter; false (with the reason) when it cannot be.
bool makePrivateFolder(const std::string &path, std::string *error)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, "cannot create " + path + ": " + std::strerror(errno));
        return false;
    }
    // lstat: a symbolic link planted under that name is refused, not followed.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        setError(error, "cannot inspect " + path + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        setError(error, path + " is not a folder of this user");
        return false;
    }
    if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        setError(error, "cannot make " + path + " private: " + std::strerror(errno));
        return false;
    }
    return true;
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// "tessaline-<uid>-<host>" in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), made with its missing parents. Only the user writes there, so
// nobody else can take the name first; the host keeps the machines that
// share a home folder apart, as their sockets cannot be reached from each
// other. Empty when there is no home folder or the folder is unusable.
std::string homeFallbackDirectory(std::string *error)
{
    std::string cache;
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        cache = withoutTrailingSlashes(xdg);
    else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        cache = withoutTrailingSlashes(home) + (std::string_view(home) == "/" ? ".cache" : "/.cache");
    if (cache.empty()) {
        setError(error, "no home folder");
        return {};
    }
    for (std::size_t slash = cache.find('/', 1); slash != std::string::npos; slash = cache.find('/', slash + 1))
        mkdir(cache.substr(0, slash).c_str(), 0700);
    mkdir(cache.c_str(), 0700);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    const std::string path = cache + "/tessaline-" + std::to_string(geteuid()) + '-' + escapedName(host);
    if (!makePrivateFolder(path, error))
        return {};
    return path;
}

std::string fallbackDirectory(std::string *error)
{
    std::string base = "/tmp";
    if (const char *tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/')
        base = withoutTrailingSlashes(tmp);
    const std::string path = base + "/tessaline-" + std::to_string(geteuid());
    std::string refused;
    if (makePrivateFolder(path, &refused))
        return path;
    // Anyone may make that name first in a shared temporary folder; refused,
    // it must not keep the recorder from starting, so a folder of the user's
    // own home takes its place. The recorder and its clients both come here
    // the same way while the name stays taken.
    std::string homeError;
    std::string home = homeFallbackDirectory(&homeError);
    if (home.empty())
        setError(error, refused + "; " + homeError);
    return home;
}

// $XDG_RUNTIME_DIR when it is a private folder of this user; empty otherwise.
std::string sessionRuntimeDirectory()
{
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (!xdg || xdg[0] != '/')
        return {};
    std::string path = xdg;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !isPrivateFolderOfUser(info))
        return {};
    return path;
}

// ":0.1" and ":0" name one X server, the session's; any byte that could
// leave the file name is written as %XX.
std::string displayKey(std::string_view display)
{
    const std::size_t colon = display.rfind(':');
    if (colon != std::string_view::npos) {
        const std::size_t dot = display.find('.', colon);
        if (dot != std::string_view::npos && dot + 1 < display.size()
            && display.find_first_not_of("0123456789", dot + 1) == std::string_view::npos)
            display = display.substr(0, dot);
    }
    return escapedName(display);
}

} // namespace

std::string runtimeDirectory(std::string *error)
{
    if (std::string session = sessionRuntimeDirectory(); !session.empty())
        return session;
    return fallbackDirectory(error);
}

std::string semaphoreLockPath(std::string_view semaphoreName, std::string *error)
{
    if (!isPlainFileName(semaphoreName)) {
        setError(error, "unusable semaphore name: " + std::string(semaphoreName));
        return {};
    }
    const std::string name(semaphoreName);
    if (std::string session = sessionRuntimeDirectory(); !session.empty())
        return session + '/' + name + std::string(semaphoreLockSuffix);
    const std::string folder = fallbackDirectory(error);
    if (folder.empty())
        return {};
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0])
        return folder + '/' + name + std::string(semaphoreLockSuffix);
    return folder + '/' + name + '@' + displayKey(display) + std::string(semaphoreLockSuffix);
}

std::string desktopFilePath(std::string_view name, std::string_view suffix, std::string *error)
{
    if (!isPlainFileName(name) || suffix.find('/') != std::string_view::npos) {
        setError(error, "unusable file name: " + std::string(name) + std::string(suffix));
        return {};
    }
    const std::string folder = runtimeDirectory(error);
    if (folder.empty())
        return {};
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0])
        return folder + '/' + std::string(name) + std::string(suffix);
    return folder + '/' + std::string(name) + '@' + displayKey(display) + std::string(suffix);
}

std::size_t maxSocketPathLength()
{
    return sizeof(sockaddr_un::sun_path) - 1;
}

std::string pipeSocketPath(std::string_view pipeName, std::string *error)
{
    if (!startsWithIgnoringCase(pipeName, pipePrefix)) {
        setError(error, "not a pipe name: " + std::string(pipeName));
        return {};
    }
    const std::string_view name = pipeName.substr(pipePrefix.size());
    if (!isPlainFileName(name)) {
        setError(error, "unusable pipe name: " + std::string(pipeName));
        return {};
    }
    const std::string folder = runtimeDirectory(error);
    if (folder.empty())
        return {};
    std::string path = folder + '/' + std::string(name);
    if (path.size() > maxSocketPathLength()) {
        setError(error, "socket path too long: " + path);
        return {};
    }
    return path;
}

std::string eventMarkerPath(std::string_view eventName, std::string *error)
{
    if (!isPlainFileName(eventName)) {
        setError(error, "unusable event name: " + std::string(eventName));
        return {};
    }
    const std::string folder = runtimeDirectory(error);
    if (folder.empty())
        return {};
    return folder + '/' + std::string(eventName) + std::string(eventMarkerSuffix);
}

} // namespace IpcNames
