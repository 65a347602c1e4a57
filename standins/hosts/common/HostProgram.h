#pragma once

#include "AddInLibrary.h"

#include <QString>

class QCommandLineParser;

namespace HostKit {

class HostWindow;
class ScriptPlayer;

// The life of a stand-in host program, shared by every host: read the
// command line, make the window, load the add-in through the host's own
// entries, replay the script (if any), then unload the add-in and end.
// Each host derives from it and supplies its window, its add-in entries and
// its own options and script actions. Main thread.
//
// Command line: --addin PATH, --script PATH, --documents FOLDER,
// --step-delay MS, --event-log PATH (EventJournal), --thumbnail-delay MS
// (what making a document's picture takes at least), plus the host's own
// options. With a script the program
// ends when the script ends (exit code 0, or 1 with the failing line on
// standard error); without one it runs until its window is closed.
// Exit code 2: the add-in could not be loaded; 3: bad command line; 4: the
// host found the add-in misbehaving (see reportProblem).
class HostProgram
{
public:
    virtual ~HostProgram() = default;

    int run(int argc, char **argv);

protected:
    virtual QString productName() const = 0;
    virtual void addOptions(QCommandLineParser &) {}
    virtual bool readOptions(const QCommandLineParser &, QString *) { return true; }
    // The shared object that --addin names; a host that loads add-ins
    // through a manifest reads it here.
    virtual bool resolveAddIn(const QString &argument, QString *libraryPath, QString *)
    {
        *libraryPath = argument;
        return true;
    }
    // Makes the host's window; the program owns it.
    virtual HostWindow *createWindow() = 0;
    // Calls the add-in's load entries after the library is open.
    virtual bool loadAddIn(AddInLibrary &library, QString *error) = 0;
    // Calls its unload entries; the library is closed afterwards unless
    // this answers false (the add-in's objects are still in use).
    virtual bool unloadAddIn(AddInLibrary &library) = 0;
    // Host-specific script actions, added after the standard ones.
    virtual void addActions(ScriptPlayer &) {}
    // The add-in is gone and the window goes next: drop what refers to it.
    virtual void windowClosing() {}

    // Printed on standard error; the program then ends with exit code 4
    // unless it fails otherwise.
    void reportProblem(const QString &message);

private:
    bool problemReported = false;
};

} // namespace HostKit
