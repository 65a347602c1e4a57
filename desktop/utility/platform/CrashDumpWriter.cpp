#include "platform/CrashDumpWriter.h"

#include "ipc/IpcNames.h"

#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t maxPath = 4096;
// The folder, fixed by install(); the handler adds the name.
char dumpFolder[maxPath] = {};
size_t dumpFolderLength = 0;
// The report's path, made in the handler.
char dumpPath[maxPath] = {};
// Big enough for the handler and backtrace() even when the crash was a
// stack overflow.
alignas(16) char alternateStack[64 * 1024];

void writeText(int fd, const char *text)
{
    size_t length = strlen(text);
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeNumber(int fd, unsigned long long value, unsigned base)
{
    char digits[32];
    int at = int(sizeof digits);
    digits[--at] = '\0';
    do {
        digits[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && at > 0);
    writeText(fd, digits + at);
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "unknown";
    }
}

// Appends text to buffer at *at, as far as it holds.
void append(char *buffer, size_t *at, const char *text)
{
    while (*text && *at + 1 < maxPath)
        buffer[(*at)++] = *text++;
    buffer[*at] = '\0';
}

void appendNumber(char *buffer, size_t *at, unsigned long long value)
{
    char digits[32];
    int index = int(sizeof digits);
    digits[--index] = '\0';
    do {
        digits[--index] = char('0' + value % 10);
        value /= 10;
    } while (value && index > 0);
    append(buffer, at, digits + index);
}

// A file made now under a name of its own ("Vidorra-<time>-<pid>[-n].dmp") in
// the user's private folder. O_EXCL: nothing that already lies there (a file,
// a link, a pipe) is ever opened, so nothing can receive the report or hold
// the crash up; O_NONBLOCK besides, so that no open can wait.
int createDumpFile()
{
    if (dumpFolderLength == 0)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    for (unsigned attempt = 1; attempt <= 16; ++attempt) {
        size_t at = dumpFolderLength;
        memcpy(dumpPath, dumpFolder, at + 1);
        append(dumpPath, &at, "/Vidorra-");
        appendNumber(dumpPath, &at, static_cast<unsigned long long>(now.tv_sec));
        append(dumpPath, &at, "-");
        appendNumber(dumpPath, &at, static_cast<unsigned long long>(getpid()));
        if (attempt > 1) {
            append(dumpPath, &at, "-");
            appendNumber(dumpPath, &at, attempt);
        }
        append(dumpPath, &at, ".dmp");
        const int fd =
            open(dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void writeCrashDump(int signal, siginfo_t *info)
{
    const int fd = createDumpFile();
    if (fd < 0)
        return;
    writeText(fd, "Vidorra crash report\nSignal: ");
    writeNumber(fd, unsigned(signal), 10);
    writeText(fd, " (");
    writeText(fd, signalName(signal));
    writeText(fd, ")\nFault address: 0x");
    writeNumber(fd, info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0, 16);
    writeText(fd, "\nProcess: ");
    writeNumber(fd, unsigned(getpid()), 10);
    writeText(fd, "\nBacktrace:\n");
    void *frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
}

void crashDumpFilter(int signal, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    writeCrashDump(signal, info);
    errno = savedErrno;
    // The action was reset to the default on entry; the signal stays blocked
    // until this handler returns and then ends the process. A fault re-raises
    // itself anyway; a signal sent by kill() would not without this.
    raise(signal);
}

} // namespace

void CrashDumpWriter::install()
{
    // The user's private runtime folder, which only the user may enter: in a
    // shared temporary folder anyone could lay a file or a pipe under the
    // report's name first.
    const std::string folder = IpcNames::runtimeDirectory();
    if (!folder.empty() && folder.size() + 64 < maxPath) {
        memcpy(dumpFolder, folder.c_str(), folder.size() + 1);
        dumpFolderLength = folder.size();
    }

    // backtrace() loads its unwinder on first use, which must not happen
    // inside the handler.
    void *frame[1];
    backtrace(frame, 1);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = crashDumpFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
}

const char *CrashDumpWriter::folder()
{
    return dumpFolder;
}
