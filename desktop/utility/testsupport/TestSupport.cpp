/*
 * Helpers shared by the tests: they probe the environment, handle files, run programs under a time
 * limit, wait while events are processed, and measure the heap. Heap figures come from the
 * sanitizer's count or from mallinfo2, as chosen by VIDORRA_HEAP_OF_ASAN. For a peak,
 * resetHeapPeak() must come before the measured code and heapBytesAtPeak() after it.
 */
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sys/stat.h>

// VIDORRA_SANITIZER_RUNTIME: built without the instrumentation, linked into
// programs that carry the sanitizers' run-time.
#if defined(__SANITIZE_ADDRESS__) || defined(VIDORRA_SANITIZER_RUNTIME)
#define VIDORRA_HEAP_OF_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIDORRA_HEAP_OF_ASAN 1
#endif
#endif
#ifdef VIDORRA_HEAP_OF_ASAN
// The sanitizer runtime's own count (its header does not come with every
// compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();

#else
#include <malloc.h>
#endif

namespace TestSupport {

int fileMode(const QString &path)
{
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 gives
    // 0644. A symbolic link reports its target's mode.
    struct stat info;
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

namespace {

// Under CI every test must run: a test that would skip for want of the test
// environment fails instead.
bool required(bool available, const char *what)
{
    // ADD_FAILURE marks the test failed without leaving it, so the caller still gets false and can
    // skip.
    if (!available && qEnvironmentVariable("CI") == QLatin1String("true"))
        ADD_FAILURE() << "CI needs " << what << "; scripts/test-env did not provide it";
    return available;
}

} // namespace

bool hasDisplay()
{
    const char *display = getenv("DISPLAY");
    return required(display && *display, "an X display");
}

bool hasSoundServer()
{
    return required(getenv("PULSE_SERVER") != nullptr, "the sound server");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

int runProgram(const QString &program, const QStringList &arguments, QByteArray *standardOutput,
               int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    // Starting and finishing each get the full timeoutMs. A program that overruns is killed and
    // waited for, and standardOutput stays untouched.
    if (!process.waitForStarted(timeoutMs) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (standardOutput)
        *standardOutput = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool xdotool(const QStringList &arguments)
{
    return runProgram(QStringLiteral("xdotool"), arguments) == 0;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so it runs at least once even with a time-out
    // of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

bool eventLoopQuitWithin(int fallbackMs)
{
    // Tells the fallback's exit from a real one, so the code under test must not quit with 77
    // itself.
    constexpr int fellBack = 77;
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(fellBack); });
    fallback.start(fallbackMs);
    return QCoreApplication::exec() != fellBack;
}

QStringList linkTargets(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    QStringList targets;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QString href = fragment.fragment().charFormat().anchorHref();
            // Formatting inside a link splits it into fragments with the same target, which count
            // once. Fragments leading to a, a, b, a give a, b, a.
            if (!href.isEmpty() && (targets.isEmpty() || targets.last() != href))
                targets << href;
        }
    return targets;
}

namespace {

std::atomic<qint64> heapPeak{0};
// Counted only once a test asks: the count costs each allocation a lock.
std::atomic<bool> heapPeakWatched{false};

} // namespace

} // namespace TestSupport

#ifdef VIDORRA_HEAP_OF_ASAN
// Called by the sanitizer runtime after each allocation, which its count
// then includes.
extern "C" void __sanitizer_malloc_hook(const volatile void *, size_t)
{
    // The hook must not allocate, as that would call it again.
    if (!TestSupport::heapPeakWatched.load(std::memory_order_relaxed))
        return;
    const auto now = qint64(__sanitizer_get_current_allocated_bytes());
    qint64 peak = TestSupport::heapPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak. With now at 500 and peak at 400, another thread storing 600
    // makes the exchange fail, and the loop ends with 600 kept.
    while (now > peak && !TestSupport::heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
#endif

namespace TestSupport {

qint64 heapBytesInUse()
{
#ifdef VIDORRA_HEAP_OF_ASAN
    // The sanitizer's allocator serves every allocation; malloc's own
    // statistics see none of them.
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps separately are counted in hblkhd and not in uordblks, so both
    // are needed.
    return qint64(info.uordblks + info.hblkhd);
#endif
}

void resetHeapPeak()
{
    heapPeakWatched.store(true, std::memory_order_relaxed);
    // Replaces the peak of any earlier measurement, which could otherwise hide a lower new one.
    heapPeak.store(heapBytesInUse(), std::memory_order_relaxed);
}

qint64 heapBytesAtPeak()
{
    // Without the sanitizer hook nothing raises heapPeak between the calls, so the result is the
    // larger of the usage at the reset and now.
    return std::max(heapPeak.load(std::memory_order_relaxed), heapBytesInUse());
}

} // namespace TestSupport
