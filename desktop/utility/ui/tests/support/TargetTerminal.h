#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class RunShRecorder;

// A user's terminal (xterm) on the recorder's display that becomes the
// recorder's capture target for certain: once in front, it asks the
// recorder's web interface to show itself from the terminal's own process,
// and the recorder takes that process's window as its target before it
// answers. A test then need not guess when the recorder has followed the
// window in front. Ends the terminal when it goes away.
class TargetTerminal
{
public:
    explicit TargetTerminal(const RunShRecorder &recorder);
    ~TargetTerminal();

    TargetTerminal(const TargetTerminal &) = delete;
    TargetTerminal &operator=(const TargetTerminal &) = delete;

    // A terminal of one colour throughout (background, text and cursor),
    // "#rrggbb", when named before start(): a test then knows every pixel
    // of it.
    void setColour(const QString &colour) { flatColour = colour; }
    // recorderBase: "http://127.0.0.1:PORT". False, with the reason in
    // error(), when a step did not finish within generous time-outs.
    bool start(const QString &recorderBase);
    QString error() const { return failure; }
    // The terminal's window id, as xdotool names it.
    QString window() const { return windowId; }
    // Brings the terminal in front and waits until it is.
    bool activate();

private:
    const RunShRecorder &recorder;
    QTemporaryDir scratch;
    QProcess xterm;
    QString windowId;
    QString failure;
    QString flatColour;
};
