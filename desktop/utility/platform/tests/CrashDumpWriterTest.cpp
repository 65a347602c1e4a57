#include "platform/CrashDumpWriter.h"

#include "testsupport/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// A write to a page that may not be written: a real fault at a known address.
[[noreturn]] void faultOn(volatile char *page)
{
    page[16] = 1;
    _exit(0); // not reached
}

} // namespace

TEST(CrashDumpWriterTest, CrashLeavesTheDumpAndDiesByItsSignal)
{
    // The child is a fork of this process, so that it writes into the folder
    // made here (a re-executed child would make its own).
    GTEST_FLAG_SET(death_test_style, "fast");
    // Made before the child starts, so that the parent knows its address.
    void *page = mmap(nullptr, size_t(sysconf(_SC_PAGESIZE)), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    const struct
    {
        int signal;
        const char *name;
        void (*crash)(void *page);
    } cases[] = {
        {SIGSEGV, "SIGSEGV", [](void *p) { faultOn(static_cast<volatile char *>(p)); }},
        {SIGABRT, "SIGABRT", [](void *) { abort(); }},
    };
    for (const auto &c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QByteArray previous = qgetenv("TMPDIR");
        qputenv("TMPDIR", folder.path().toLocal8Bit());
        EXPECT_EXIT(
            {
                installCrashDumpFilter();
                c.crash(page);
            },
            testing::KilledBySignal(c.signal), "")
            << c.name;
        qputenv("TMPDIR", previous);

        const QByteArray dump = TestSupport::readFile(folder.path() + QStringLiteral("/Vidorra.dmp"));
        EXPECT_TRUE(dump.startsWith("Vidorra crash report\n")) << c.name;
        EXPECT_TRUE(dump.contains(QByteArray("Signal: ") + QByteArray::number(c.signal) + " (" + c.name + ")\n"))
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
