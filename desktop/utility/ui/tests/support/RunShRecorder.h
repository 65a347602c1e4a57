#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#ifdef VIDORRA_PROGRAM
// This build's recorder program and the source tree whose run.sh starts it.
namespace RecorderUnderTest {
inline const QString program = QStringLiteral(VIDORRA_PROGRAM);
inline const QString sourceDir = QStringLiteral(VIDORRA_SOURCE_DIR);
} // namespace RecorderUnderTest
#endif

// The recorder program started the way ./run.sh starts it from a plain shell:
// without a display, so that scripts/test-env gives it a private one that
// lives as long as the recorder. Ends the recorder if it still runs when this
// goes away. Its start turns off the question an exit asks while uploads are
// pending (in the settings it shares with the test).
class RunShRecorder
{
public:
    RunShRecorder(const QString &program, const QString &sourceDir);
    ~RunShRecorder();

    RunShRecorder(const RunShRecorder &) = delete;
    RunShRecorder &operator=(const RunShRecorder &) = delete;

    // The recorder's desktop gets a window manager (as a user's has), when
    // named before start(): "openbox".
    void useWindowManager(const QString &name);
    // A variable of the recorder's environment (before start()), and of the
    // programs started on its display.
    void setEnvironmentValue(const QString &name, const QString &value) { environment.insert(name, value); }
    // Command-line arguments of the recorder (before start()), "-hide" say.
    void setArguments(const QStringList &arguments) { programArguments = arguments; }
    // start() then leaves the settings file as it is (call before start()):
    // for a test that damages the file on purpose, which this process must
    // not read. Such a test turns the exit question off itself.
    void leaveSettingsAlone() { settingsLeftAlone = true; }
    // False when the environment script could not be started.
    bool start();
    QProcess &process() { return recorder; }
    // The process id of the recorder program itself (the script's child, the
    // one to signal), 0 when it does not run.
    qint64 programPid() const;
    // The recorder's private display; empty until the script has named it.
    QString display() const;
    // The environment of a program started next to the recorder on its display.
    QProcessEnvironment displayEnvironment() const;

    // Runs a program on the recorder's display; true when it ended with
    // status 0 within the time-out. Fills its standard output when asked.
    bool runOnDisplay(const QString &name, const QStringList &arguments, QByteArray *output = nullptr,
                      int timeoutMs = 30000) const;
    // The windows on the recorder's display that "xdotool search" finds with
    // these criteria. A search walks every window of the display and gives
    // up, with an X error and nothing found, when a window goes away under it
    // (a tray balloon that closes, a popup): such a walk tells nothing, and
    // the search is made again, for at most timeoutMs.
    QStringList searchWindows(const QStringList &criteria, int timeoutMs = 30000) const;
    // The size of a window on the recorder's display, as xdotool reports it;
    // not valid when it cannot be told.
    QSize windowSize(const QString &window) const;

    // Starts "<program> -stop" on the recorder's private display, as a later
    // start by the user would; the caller waits for it and checks its result.
    // False when the display's name is not known yet.
    bool startStopper(QProcess &stopper) const;
    // Ends the recorder as a user's later start with "-stop" does; true when
    // the stopper and the recorder ended within a minute each.
    bool stop();

private:
    QString program;
    QString sourceDir;
    QTemporaryDir scratch;
    QString displayFile;
    // The caller's environment without DISPLAY.
    QProcessEnvironment environment;
    QProcess recorder;
    QStringList programArguments;
    bool settingsLeftAlone = false;
};
