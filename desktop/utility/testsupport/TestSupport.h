#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <QString>
#include <QStringList>

#include <functional>

namespace TestSupport {

// True when the tests run with an X display (the test environment's Xvfb).
// Under CI (CI=true) a missing one also fails the current test.
bool hasDisplay();

// True when a sound server with an input is reachable; under CI a missing one
// also fails the current test.
bool hasSoundServer();

// The whole content of a file, or an empty array.
QByteArray readFile(const QString &path);

// Writes bytes to a file, replacing it; false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);

// The permission bits of a file or folder (0600, 0700, ...); -1 when it
// does not exist.
int fileMode(const QString &path);

// The bytes the process's heap holds for the program right now (freed
// memory not counted): what a reader keeps shows as the growth across it.
qint64 heapBytesInUse();
// The most the heap held since the last reset, counted at each allocation
// (in the sanitizer build; elsewhere only what it holds when asked).
void resetHeapPeak();
qint64 heapBytesAtPeak();

// Runs a program with arguments; returns its exit code (-1 when it did not
// start or crashed) and fills its standard output when asked.
int runProgram(const QString &program, const QStringList &arguments,
               QByteArray *standardOutput = nullptr, int timeoutMs = 60000);
// Runs xdotool with the arguments; true when it succeeded.
bool xdotool(const QStringList &arguments);

// Waits, handling events, until the condition holds; false when it still
// does not after timeoutMs. Tests wait for conditions this way, with generous
// time-outs, instead of sleeping for a guessed time.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

// Runs the application's event loop until something quits it (true) or
// fallbackMs pass (false): how a test sees the program end.
bool eventLoopQuitWithin(int fallbackMs);

// The targets of the links in a rich text (as a label shows it), in order;
// a link drawn in several pieces counts once.
QStringList linkTargets(const QString &richText);

} // namespace TestSupport

// Skips the current test when no display is there.
#define VIDORRA_REQUIRE_DISPLAY()                                    \
    do {                                                              \
        if (!TestSupport::hasDisplay())                               \
            GTEST_SKIP() << "needs an X display (run via test.sh)";  \
    } while (0)
