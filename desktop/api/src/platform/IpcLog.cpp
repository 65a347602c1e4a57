/*
 * write builds the complete line, then opens, appends to and closes the file for that line alone,
 * so calls share no descriptor or buffer. Without a runtime folder path is empty and the message
 * is dropped.
 */
#include "IpcLog.h"

#include "ipc/IpcNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

namespace Tessaline {

std::string IpcLog::path()
{
    const std::string folder = IpcNames::runtimeDirectory();
    return folder.empty() ? std::string() : folder + "/Tessaline.log";
}

void IpcLog::write(const std::string &message)
{
    const std::string file = path();
    if (file.empty())
        return;
    char stamp[64];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0)
        stamp[0] = '\0';
    const std::string line = std::string(stamp) + " [" + std::to_string(getpid()) + "] " + message + "\n";
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile; the mode applies only when
    // the file is created.
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line keeps lines of several threads and processes whole.
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

} // namespace Tessaline
