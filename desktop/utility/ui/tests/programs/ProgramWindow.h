#pragma once

#include <QByteArray>
#include <QRect>
#include <QSocketNotifier>

#include <functional>

class QWidget;

// What the tests' window programs share: a window placed and shown before
// the program says it is ready, and commands read line by line from the
// standard input, which the test holds.
namespace ProgramWindow {

// Places and shows the window; false when it never reaches the screen.
bool show(QWidget &window, const QRect &geometry);
// Prints "ready <window id>", the line the test waits for, at once.
void sayReady(const QWidget &window);

// Hands each whole line of the standard input, trimmed, to the handler and
// quits the application when the input closes.
class InputLines
{
public:
    explicit InputLines(std::function<void(const QByteArray &line)> handler);

private:
    void read();

    QSocketNotifier notifier;
    QByteArray pending;
    std::function<void(const QByteArray &line)> handler;
};

} // namespace ProgramWindow
