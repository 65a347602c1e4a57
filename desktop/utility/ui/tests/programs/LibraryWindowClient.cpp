// A test program: an ordinary application window whose process connects to
// the recorder through the capture-event library, as a program with an add-in
// does. Usage: LibraryWindowClient TITLE [WIDTHxHEIGHT]. It prints "ready <window id>" once
// the window is mapped and the library is initialised, takes recording
// commands from its standard input, and ends when that closes.
#include "ProgramWindow.h"

#include <tessaline/Facade.h>

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    QWidget window;
    window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    QSize size(400, 250);
    if (argc > 2) {
        const QStringList parts = QString::fromLocal8Bit(argv[2]).split(u'x');
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    if (!ProgramWindow::show(window, QRect(QPoint(120, 140), size)))
        return 3;
    if (Tessaline::Facade::initialize() != Tessaline::NoError)
        return 4;
    ProgramWindow::sayReady(window);

    // Lines "start", "pause", "resume" and "stop" are passed to the library,
    // and "waypoint NAME" sends a command waypoint named NAME; each is
    // answered by "<line> <error number>".
    const ProgramWindow::InputLines input([](const QByteArray &line) {
        Tessaline::Error error = Tessaline::InvalidArgument;
        if (line == "start")
            error = Tessaline::Facade::startCapture();
        else if (line == "pause")
            error = Tessaline::Facade::pauseCapture();
        else if (line == "resume")
            error = Tessaline::Facade::resumeCapture();
        else if (line == "stop")
            error = Tessaline::Facade::stopCapture();
        else if (line.startsWith("waypoint ")) {
            const std::wstring name = QString::fromUtf8(line.mid(9)).toStdWString();
            error = Tessaline::Facade::waypointReached(Tessaline::Facade::Waypoints::commandEntered(name.c_str()));
        }
        std::printf("%s %d\n", line.constData(), int(error));
        std::fflush(stdout);
    });
    const int result = application.exec();
    Tessaline::Facade::cleanup();
    return result;
}
