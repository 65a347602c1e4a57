#include "platform/CrashDumpWriter.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A write to a page that may not be written: a real fault at a known address.
[[noreturn]] void faultOn(volatile char *page)
{
    page[16] = 1;
    _exit(0); // not reached
}

// Sets an environment variable until the end of the scope.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value) : name(name), was(qgetenv(name)), wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv() { wasSet ? qputenv(name, was) : qunsetenv(name); }

private:
    const char *name;
    QByteArray was;
    bool wasSet;
};

// The forked child's end: the signal that ended it, 0 when it ended
// otherwise, -1 when it still ran after the deadline (it is then killed).
int crashSignalWithin(pid_t child, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

} // namespace

// The report goes into the user's private runtime folder under a name made
// at the crash. What another user lays in the shared temporary folder under
// the old fixed name (a file everyone may write, a pipe) neither receives the
// report nor holds the crashing process up.
TEST(CrashDumpWriterTest, CrashLeavesAReportInThePrivateFolderAndDiesByItsSignal)
{
    // Made before the child starts, so that the parent knows its address.
    void *page = mmap(nullptr, size_t(sysconf(_SC_PAGESIZE)), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    enum class Planted { Nothing, File, Fifo };
    const struct
    {
        int signal;
        const char *name;
        Planted planted;
        void (*crash)(void *page);
    } cases[] = {
        {SIGSEGV, "SIGSEGV", Planted::Nothing, [](void *p) { faultOn(static_cast<volatile char *>(p)); }},
        {SIGABRT, "SIGABRT", Planted::Nothing, [](void *) { abort(); }},
        {SIGSEGV, "SIGSEGV beside a planted file", Planted::File,
         [](void *p) { faultOn(static_cast<volatile char *>(p)); }},
        {SIGSEGV, "SIGSEGV beside a planted pipe", Planted::Fifo,
         [](void *p) { faultOn(static_cast<volatile char *>(p)); }},
    };
    for (const auto &c : cases) {
        QTemporaryDir shared;
        QTemporaryDir runtime;
        ASSERT_TRUE(shared.isValid() && runtime.isValid());
        ASSERT_EQ(chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
        const QString planted = shared.filePath(QStringLiteral("Vidorra.dmp"));
        const QByteArray plantedPath = QFile::encodeName(planted);
        if (c.planted == Planted::File) {
            ASSERT_TRUE(TestSupport::writeFile(planted, "planted"));
            ASSERT_EQ(chmod(plantedPath.constData(), 0666), 0);
        } else if (c.planted == Planted::Fifo) {
            ASSERT_EQ(mkfifo(plantedPath.constData(), 0666), 0);
        }
        const ScopedEnv tmp("TMPDIR", QFile::encodeName(shared.path()));
        const ScopedEnv run("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            installCrashDumpFilter();
            c.crash(page);
        }
        EXPECT_EQ(crashSignalWithin(child, 60000), c.signal) << c.name << ": -1 is a crash that hangs";

        const QStringList inShared = QDir(shared.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
        EXPECT_EQ(inShared, c.planted == Planted::Nothing ? QStringList() : QStringList{QStringLiteral("Vidorra.dmp")})
            << c.name;
        if (c.planted == Planted::File) {
            EXPECT_EQ(TestSupport::readFile(planted), QByteArray("planted")) << c.name;
        }

        const QStringList reports = QDir(runtime.path()).entryList({QStringLiteral("Vidorra-*.dmp")}, QDir::Files);
        EXPECT_EQ(reports.size(), 1) << c.name << ": " << reports.join(QLatin1Char(' ')).toStdString();
        if (reports.size() != 1)
            continue;
        EXPECT_TRUE(reports.first().endsWith(QStringLiteral("-%1.dmp").arg(child))) << reports.first().toStdString();
        const QString report = runtime.filePath(reports.first());
        EXPECT_EQ(TestSupport::fileMode(report), 0600) << c.name;
        const QByteArray dump = TestSupport::readFile(report);
        EXPECT_TRUE(dump.startsWith("Vidorra crash report\n")) << c.name;
        EXPECT_TRUE(dump.contains(QByteArray("Signal: ") + QByteArray::number(c.signal) + " ("
                                  + QByteArray(c.name).left(7) + ")\n"))
            << dump.toStdString();
        if (c.signal == SIGSEGV) {
            EXPECT_TRUE(dump.contains("Fault address: 0x" + QByteArray::number(quintptr(page) + 16, 16) + "\n"))
                << dump.toStdString();
        }
        // The frames name the code that crashed.
        EXPECT_TRUE(dump.contains("Backtrace:\n")) << c.name;
        EXPECT_TRUE(dump.contains("vidorra_platform_tests")) << dump.toStdString();
    }
    munmap(page, size_t(sysconf(_SC_PAGESIZE)));
}
