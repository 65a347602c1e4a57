/*
 * Shows a window and waits for it to be exposed, reports its id on the standard output, and
 * collects input bytes until they form lines for a handler.
 */
#include "ProgramWindow.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace ProgramWindow {

bool show(QWidget &window, const QRect &geometry)
{
    window.setGeometry(geometry);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

void sayReady(const QWidget &window)
{
    std::printf("ready %llu\n", static_cast<unsigned long long>(window.winId()));
    // Standard output into a pipe is block-buffered, so without the flush the reader could wait
    // for a line still held here.
    std::fflush(stdout);
}

InputLines::InputLines(std::function<void(const QByteArray &line)> handler)
    : notifier(STDIN_FILENO, QSocketNotifier::Read), handler(std::move(handler))
{
    QObject::connect(&notifier, &QSocketNotifier::activated, [this] { read(); });
}

void InputLines::read()
{
    char buffer[64];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        QApplication::quit();
        return;
    }
    pending.append(buffer, count);
    // One read may bring part of a line or several: "a\nb" hands over "a" and keeps "b" pending.
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
        const QByteArray line = pending.left(end).trimmed();
        pending.remove(0, end + 1);
        handler(line);
    }
}

} // namespace ProgramWindow
