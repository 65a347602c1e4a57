#pragma once

#include <QString>
#include <QStringList>

// What a start of the recorder does about an instance that already runs: the
// command-line flags, where the running instance of the desktop is recorded,
// and the private messages it posts to that instance's main window. GUI
// thread.
namespace SingleInstance {

struct Flags
{
    bool hide = false;      // "-hide": start without showing the window
    bool hideOther = false; // "-hideother": hide the running instance's window
    bool stop = false;      // "-stop": end the running instance
};

// Each flag is one whole argument in any mix of case, at any position; other
// arguments are ignored.
Flags parseFlags(const QStringList &arguments);

// The semaphore that guards reading and storing the running instance. It
// belongs to the user's session (IpcNames::semaphoreLockPath), so that the
// starts of one session follow each other and other sessions' recorders
// never hold them up.
inline constexpr char semaphoreName[] = "com.quorvane.tessaline.utility";

// How long a start waits for the semaphore before it gives up and says so:
// another start of the session holds it at most while it starts, or while a
// "-stop" waits for the running recorder to end (10 s), so a longer wait
// means a start that hangs. A test sets a shorter one through
// VIDORRA_SEMAPHORE_TIMEOUT_MS.
inline constexpr int defaultSemaphoreTimeoutMs = 30000;
int semaphoreTimeoutMs();

// The running instance of this desktop: its main window and its process.
// Besides "mainWindowHandle" and "mainWindowProcess" in the settings (which
// other programs read, and which every desktop of a home folder shares, the
// last start's winning), each desktop keeps its own record in the user's
// runtime folder (IpcNames::desktopFilePath), so that two desktops of one
// home folder each keep one recorder and find their own.
struct RunningInstance
{
    quint64 handle = 0;
    qint64 processId = 0;
    bool operator==(const RunningInstance &) const = default;
};

// The record's file; empty when the runtime folder is unusable.
QString instanceRecordPath();
// The recorded instance; all 0 when none is recorded or the record is
// unreadable.
RunningInstance recordedInstance();
// Replaces the record as a whole (a start reading it meanwhile sees the old
// one or the new one). False when it could not be written.
bool recordInstance(const RunningInstance &instance);
// Removes the record, only while it still names this instance: a later
// instance's record stays.
void removeInstanceRecord(const RunningInstance &instance);

// How long the running instance may take to answer the window manager's
// ping before a start says that it does not answer; a test sets a shorter
// one through VIDORRA_ANSWER_TIMEOUT_MS.
inline constexpr int defaultAnswerTimeoutMs = 10000;
int answerTimeoutMs();
// Whether the instance's window answers the ping within the time-out.
bool answers(quint64 handle, int timeoutMs);

// False for 0, else whether the handle names an existing window.
bool isLiveWindow(quint64 handle);

// Whether the stored handle still names the running instance's main window:
// a live window made by the process stored beside it ("mainWindowProcess").
// The X server hands the numbers of a killed program's windows to the next
// program that connects, so a live window alone may be anyone's. A handle
// stored without its process (by an older version) is taken on its own.
bool isRunningInstance(quint64 handle, qint64 processId);

// Post the hide or show message; when the show message is posted, bring that
// window to the front. True when posted.
bool postHideMessage(quint64 handle);
bool postShowMessage(quint64 handle);

// What came of asking a running instance to end.
enum class ExitResult {
    Ended,      // none runs (any more)
    NotPosted,  // its window lives but took no message
    StillRuns,  // it was asked, and its window was still there after the wait
};

// Posts the exit message and, when that succeeds, waits until the window has
// gone: up to checks checks, intervalMs apart.
ExitResult postExitMessageAndWait(quint64 handle, int checks = 20, int intervalMs = 500);

} // namespace SingleInstance
