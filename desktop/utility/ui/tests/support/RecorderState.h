#pragma once

#include <QString>

#include <functional>

class RunShRecorder;

// The recording state of a running recorder, as its web interface reports
// it to a program on this machine ("ready", "started", "paused", "resumed",
// "stopped").
namespace RecorderState {

// The state now; empty when the recorder does not answer.
QString current(quint16 port);
// Waits until the recorder reports the state; false after the time-out.
bool waitFor(quint16 port, const QString &state, int timeoutMs = 30000);
// After a stop request: waits until the recording has ended and the recorder
// is ready to record again, saving the preview that a kept recording opens
// as a user at its display would ("Save and Upload", then a title and the
// first sharing choice in the save dialog, and Upload). Every end-to-end
// recording of the tests ends here, so that what a kept recording asks of
// the user is answered in one place.
bool waitForEnd(const RunShRecorder &recorder, quint16 port, int timeoutMs = 180000);
// The title that waitForEnd gives a saved recording.
inline constexpr char SavedTitle[] = "Recorded end to end";
// The same, saving the recording under the title given.
bool waitForEnd(const RunShRecorder &recorder, quint16 port, const QString &title, int timeoutMs = 180000);
// The title of the session folder's recording in the recorder's upload
// queue (its settings), waiting for it to be stored; empty when it is not.
QString queuedTitle(const QString &sessionFolder, int timeoutMs = 30000);

// The recorder's log, where the running program writes what it does.
QString logPath();
// Kept for a test's length: when the test has failed, the end of the
// recorder's log goes to its output, so that a miss can be traced.
struct LogOnFailure
{
    LogOnFailure() = default;
    LogOnFailure(const LogOnFailure &) = delete;
    LogOnFailure &operator=(const LogOnFailure &) = delete;
    ~LogOnFailure();
};
// Processing runs in the background at a low priority, so on a machine busy
// with other work it takes whatever processor time is left, and no fixed
// time fits it. Waits until done() holds while the recorder's log shows the
// processing going forward (a progress line at least every stallMs); false
// when it never starts or stops going forward for that long.
bool waitWhileProcessing(const std::function<bool()> &done, int stallMs = 60000);

} // namespace RecorderState
