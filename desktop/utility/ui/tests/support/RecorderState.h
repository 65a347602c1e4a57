#pragma once

#include <QString>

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
// is ready to record again, saving in the preview that a kept recording
// opens. Every end-to-end recording of the tests ends here,
// so that what a kept recording asks of the user is answered in one place.
bool waitForEnd(const RunShRecorder &recorder, quint16 port, int timeoutMs = 90000);

} // namespace RecorderState
