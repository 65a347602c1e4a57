#pragma once

#include "DrDialogWaypoints.h"
#include "draftora/Reactors.h"
#include "draftora/ResBuf.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class DialogHook;

namespace Tessaline {
class Waypoint;
}

// The module's one reactor: it hears the host's commands, system variables
// and documents while the recorder captures, and follows the recorder's
// state from the idle handler. Built at module load, destroyed at unload.
// Everything but the request bits lives on the host's main thread.
class DrTessalineOrvimReactor : public DrOrvimReactor, public DrApDocManagerReactor, public DrEditorReactor
{
public:
    enum CaptureStatus : std::int16_t {
        Idle = 1,
        Capturing = 2,
        Paused = 4,
        StartRequested = 8,
        StopRequested = 16,
    };

    DrTessalineOrvimReactor();
    ~DrTessalineOrvimReactor() override;
    DrTessalineOrvimReactor(const DrTessalineOrvimReactor &) = delete;
    DrTessalineOrvimReactor &operator=(const DrTessalineOrvimReactor &) = delete;

    static DrTessalineOrvimReactor *instance();
    static void create();
    static void destroy();

    // From the library's thread. A start keeps a pending stop (a stop then
    // a start while capturing is a new recording); a stop withdraws a
    // pending start.
    void requestStart();
    void requestStop();
    std::int16_t status() const { return captureStatus.load(); }

    // Host's main thread, whenever it is idle.
    void onIdle();
    // Takes the hook and reactors off the host without reporting anything
    // (unload, quit).
    void removeTracking();

    void documentCreated(DrApDocument *document) override;
    void documentToBeDestroyed(DrApDocument *document) override;
    void documentActivated(DrApDocument *document) override;

    void commandWillStart(const wchar_t *name) override;
    void commandEnded(const wchar_t *name) override;
    void commandCancelled(const wchar_t *name) override;
    void commandFailed(const wchar_t *name) override;
    void sysVarWillChange(const wchar_t *name) override;
    void sysVarChanged(const wchar_t *name, bool success) override;
    void saveComplete(DrDbDatabase *database, const wchar_t *savedName) override;
    void quitWillStart() override;

private:
    static void idleHandler();
    void startTracking();
    void stopTracking();
    void setState(std::int16_t state);
    bool capturing() const { return (captureStatus.load() & Capturing) != 0; }
    void discardPending();

    std::atomic<std::int16_t> captureStatus{Idle};
    std::map<std::wstring, Tessaline::Waypoint *> pendingCommands;
    DrResBuf lastSysVarValue;
    std::unique_ptr<DialogHook> hook;
    DrDialogWaypoints dialogs;
};
