#include "platform/CrashDumpWriter.h"

#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t maxPath = 4096;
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

void writeCrashDump(int signal, siginfo_t *info)
{
    // The temporary folder is shared: a link planted under the dump's name
    // must not make the crash overwrite the file it points to.
    const int fd = open(dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    const char *folder = getenv("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    const size_t length = strlen(folder);
    static const char name[] = "Vidorra.dmp";
    if (length + 1 + sizeof name > maxPath)
        return;
    memcpy(dumpPath, folder, length);
    size_t at = length;
    if (dumpPath[at - 1] != '/')
        dumpPath[at++] = '/';
    memcpy(dumpPath + at, name, sizeof name);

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

const char *CrashDumpWriter::path()
{
    return dumpPath;
}
