/*
 * Follows the recorder's state and turns host events into waypoints while capturing. Requests
 * arrive on the library's thread as bits in captureStatus; the idle handler picks them up on the
 * main thread and starts or stops the tracking, so host calls stay on that thread. Starting
 * installs the dialog hook and the reactors, whose callbacks then send waypoints directly or keep
 * them by command name until the command ends. Stopping sends the commands still running, while
 * destruction discards them.
 */
#include "DrTessalineOrvimReactor.h"

#include "DialogHook.h"
#include "ThumbnailFile.h"
#include "draftora/Extension.h"

#include <tessaline/Facade.h>
#include <tessaline/Image.h>
#include <tessaline/Waypoint.h>

using Tessaline::Facade;

namespace {

constexpr int ThumbnailSize = 512;
constexpr int BmpFormat = 1;

// Set by create and cleared by destroy. The module adds its observer after create and removes it
// before destroy, because the observer reaches the reactor through this pointer.
DrTessalineOrvimReactor *theReactor = nullptr;

// TESSALINE and VIDORRA are the module's own commands and only show the recorder; the effect of
// SETVAR is reported by sysVarChanged.
bool ignoredCommand(const std::wstring &name)
{
    return name == L"SETVAR" || name == L"TESSALINE" || name == L"VIDORRA";
}

// Null when the registry has no such entry or it is of another type; callers test for it.
DrEditor *editor()
{
    return dynamic_cast<DrEditor *>(drSysRegistryAt(L"DrEditor"));
}

// Reals are compared exactly, without a tolerance. Types not listed never count as equal, so
// setting such a variable is reported even when its value stays the same.
bool sameValue(const DrResBuf &a, const DrResBuf &b)
{
    if (a.restype != b.restype)
        return false;
    switch (a.restype) {
    case DrRtReal:
    case DrRtAngle:
    case DrRtOrient:
        return a.rreal == b.rreal;
    case DrRtShort:
        return a.rint == b.rint;
    case DrRtLong:
        return a.rlong == b.rlong;
    case DrRtString:
        return a.rstring == b.rstring;
    default:
        return false;
    }
}

// Unlisted types give an empty Variant: the change is still reported, but without its value.
Tessaline::Variant toVariant(const DrResBuf &value)
{
    switch (value.restype) {
    case DrRtReal:
    case DrRtAngle:
    case DrRtOrient:
        return Tessaline::Variant(value.rreal);
    case DrRtShort:
        return Tessaline::Variant(int(value.rint));
    case DrRtLong:
        return Tessaline::Variant(int(value.rlong));
    case DrRtString:
        return Tessaline::Variant(Tessaline::String(value.rstring.c_str()));
    default:
        return Tessaline::Variant();
    }
}

} // namespace

DrTessalineOrvimReactor::DrTessalineOrvimReactor()
{
    dredRegisterOnIdleWinMsg(&DrTessalineOrvimReactor::idleHandler);
}

// The idle handler goes first so that no idle call can start tracking again. The hook and reactors
// follow, before the waypoints they could add to are destroyed.
DrTessalineOrvimReactor::~DrTessalineOrvimReactor()
{
    dredRemoveOnIdleWinMsg(&DrTessalineOrvimReactor::idleHandler);
    removeTracking();
    discardPending();
}

DrTessalineOrvimReactor *DrTessalineOrvimReactor::instance()
{
    return theReactor;
}

void DrTessalineOrvimReactor::create()
{
    if (!theReactor)
        theReactor = new DrTessalineOrvimReactor;
}

void DrTessalineOrvimReactor::destroy()
{
    delete theReactor;
    theReactor = nullptr;
}

// Leaves the other bits alone: capturing with a stop pending, 2 + 16 = 18, becomes 26, and onIdle
// then does both.
void DrTessalineOrvimReactor::requestStart()
{
    captureStatus.fetch_or(StartRequested);
}

// Sets one bit and clears another in a single exchange, so onIdle can't see the new stop together
// with the start it withdraws. Idle with a start pending, 1 + 8 = 9, becomes 17. A failed exchange
// reloads status, and the new value is computed again.
void DrTessalineOrvimReactor::requestStop()
{
    std::int16_t status = captureStatus.load();
    while (!captureStatus.compare_exchange_weak(status, std::int16_t((status | StopRequested) & ~StartRequested))) {
    }
}

void DrTessalineOrvimReactor::idleHandler()
{
    if (theReactor)
        theReactor->onIdle();
}

// fetch_and returns the value from before the clearing, so a request is read and consumed in one
// step. Traced from 26 (capturing, stop and start): clearing the stop gives 10, stopTracking
// leaves 9, clearing the start gives 1, and startTracking ends at 2. One idle call thus closes one
// recording and opens the next.
void DrTessalineOrvimReactor::onIdle()
{
    // A stop comes before a start that followed it; a request the state
    // does not act on is cleared.
    if (captureStatus.fetch_and(std::int16_t(~StopRequested)) & StopRequested)
        if (captureStatus.load() & (Capturing | Paused))
            stopTracking();
    // A start while already capturing is consumed here without effect: 10 becomes 2.
    if (captureStatus.fetch_and(std::int16_t(~StartRequested)) & StartRequested)
        if (captureStatus.load() & Idle)
            startTracking();
}

// Replaces the state bits and keeps the request bits, which the library's thread may set at any
// moment; a plain store could lose one. With 10 and Idle the result is (10 & 24) | 1 = 9.
void DrTessalineOrvimReactor::setState(std::int16_t state)
{
    // Requests that arrived meanwhile stay for the next idle call.
    std::int16_t status = captureStatus.load();
    while (!captureStatus.compare_exchange_weak(status, std::int16_t((status & (StartRequested | StopRequested)) | state))) {
    }
}

void DrTessalineOrvimReactor::startTracking()
{
    // Messages that come before the state is Capturing are dropped by the test inside.
    hook = std::make_unique<DialogHook>([this](const DialogMessage &message) {
        if (capturing())
            dialogs.report(message);
    });
    drDocManagerPtr()->addReactor(this);
    if (DrEditor *found = editor())
        found->addReactor(this);
    drutPrintf(L"Vidorra Started\n");
    // Comes last, so callbacks fired during the registration find capturing() false and report
    // nothing.
    setState(Capturing);
}

// Dialogs are treated differently from commands: their open waypoints are destroyed unsent by
// dialogs.clear().
void DrTessalineOrvimReactor::stopTracking()
{
    // Commands still running are reported with their time up to the stop.
    for (auto &[name, waypoint] : pendingCommands)
        sendWaypoint(Facade::Waypoints::commandCompleted(waypoint));
    // Emptied so that a later end of the same command finds nothing, and discardPending doesn't
    // destroy waypoints already handed on.
    pendingCommands.clear();
    removeTracking();
    dialogs.clear();
    setState(Idle);
    drutPrintf(L"Vidorra Stopped\n");
}

// Changes neither captureStatus nor the pending waypoints. It can run twice in a row: unload calls
// it, then the destructor does.
void DrTessalineOrvimReactor::removeTracking()
{
    hook.reset();
    drDocManagerPtr()->removeReactor(this);
    if (DrEditor *found = editor())
        found->removeReactor(this);
}

void DrTessalineOrvimReactor::discardPending()
{
    for (auto &[name, waypoint] : pendingCommands)
        Tessaline::Waypoint::destroy(waypoint);
    pendingCommands.clear();
    dialogs.clear();
}

// A title that differs from the file name means the document came from a file: plan.txt with its
// full path is reported as opened. A new Drawing1 has the same text for both and is reported as
// new, with an empty path.
void DrTessalineOrvimReactor::documentCreated(DrApDocument *document)
{
    if (!document || !capturing())
        return;
    const Tessaline::String name(document->docTitle().c_str());
    if (document->docTitle() != document->fileName())
        sendWaypoint(Facade::Waypoints::documentOpened(name, document->fileName().c_str(), Tessaline::Variant()));
    else
        sendWaypoint(Facade::Waypoints::newDocument(name, Tessaline::String(), Tessaline::Variant()));
}

void DrTessalineOrvimReactor::documentToBeDestroyed(DrApDocument *document)
{
    if (document && capturing())
        sendWaypoint(Facade::Waypoints::documentClosed(document->docTitle().c_str(), document->fileName().c_str(),
                                                       Tessaline::Variant()));
}

void DrTessalineOrvimReactor::documentActivated(DrApDocument *document)
{
    if (document && capturing())
        sendWaypoint(Facade::Waypoints::currentDocument(document->docTitle().c_str(), Tessaline::String(),
                                                        Tessaline::Variant()));
}

// The waypoint made here is owned by pendingCommands until commandEnded or a stop sends it, or a
// cancel, a failure or discardPending destroys it. Commands of different names can be pending at
// the same time.
void DrTessalineOrvimReactor::commandWillStart(const wchar_t *name)
{
    if (!name || !capturing() || ignoredCommand(name))
        return;
    // A command already pending under the name keeps its waypoint.
    if (pendingCommands.count(name) != 0)
        return;
    if (Tessaline::Waypoint *waypoint = Facade::Waypoints::commandEntered(name))
        pendingCommands.emplace(name, waypoint);
}

void DrTessalineOrvimReactor::commandEnded(const wchar_t *name)
{
    if (!name || !capturing())
        return;
    const auto found = pendingCommands.find(name);
    if (found == pendingCommands.end())
        return;
    Tessaline::Waypoint *waypoint = found->second;
    pendingCommands.erase(found);
    sendWaypoint(Facade::Waypoints::commandCompleted(waypoint));
}

// Works without the capturing test, since an entry has to be released whatever the state is.
void DrTessalineOrvimReactor::commandCancelled(const wchar_t *name)
{
    if (!name)
        return;
    const auto found = pendingCommands.find(name);
    if (found == pendingCommands.end())
        return;
    Tessaline::Waypoint::destroy(found->second);
    pendingCommands.erase(found);
}

void DrTessalineOrvimReactor::commandFailed(const wchar_t *name)
{
    commandCancelled(name);
}

// Runs before the change and keeps the old value for sysVarChanged. The buffer is reset first, so
// a failed read doesn't leave the value of another variable for the comparison.
void DrTessalineOrvimReactor::sysVarWillChange(const wchar_t *name)
{
    lastSysVarValue = DrResBuf();
    if (name)
        dredGetVar(name, &lastSysVarValue);
}

// Reports only changes typed by the user that alter the value. Setting ORTHOMODE from 0 to 1 is
// sent; setting it to 1 again compares equal and is dropped, as are names that begin with an
// asterisk.
void DrTessalineOrvimReactor::sysVarChanged(const wchar_t *name, bool success)
{
    if (!name || !success || !capturing() || !dredManualInputProvided(drDocManagerPtr()->curDocument()))
        return;
    DrResBuf value;
    if (dredGetVar(name, &value) != DrRtNorm || name[0] == L'*' || sameValue(value, lastSysVarValue))
        return;
    sendWaypoint(Facade::Waypoints::productSettingChanged(name, toVariant(value), Tessaline::Variant()));
}

void DrTessalineOrvimReactor::saveComplete(DrDbDatabase *database, const wchar_t *savedName)
{
    if (!capturing())
        return;
    // The save's time is now; the thumbnail below takes a while.
    const unsigned long long savedAt = Facade::currentTime();
    std::wstring name = savedName ? savedName : L"";
    std::wstring path;
    // An open document's title and path win over savedName, which remains only when the database
    // belongs to no document; the path is then empty.
    if (DrApDocument *document = drDocManagerPtr()->document(database)) {
        name = document->docTitle();
        path = document->fileName();
    }
    DrBitmap *bitmap = captureActiveLayout(ThumbnailSize, ThumbnailSize);
    QvIntImgServices *images = getQvIntImgServices();
    if (bitmap && images) {
        // A file of this user's own, removed when this ends.
        const ThumbnailFile file("DrThumbnail");
        // The file exists until this block ends, so the image is loaded and the waypoint sent
        // before it is removed.
        const std::wstring thumbnailPath(file.path().begin(), file.path().end());
        Tessaline::Image image;
        if (!file.path().empty() && images->saveBitmap(bitmap, thumbnailPath.c_str(), BmpFormat))
            image.load(thumbnailPath.c_str());
        // Tested apart from the saving above: when the bitmap can't be written, the save is still
        // reported, with an image that was never loaded.
        if (!file.path().empty()) {
            Tessaline::Waypoint *waypoint =
                Facade::Waypoints::documentSaved(name.c_str(), path.c_str(), Tessaline::Variant(image));
            if (waypoint)
                waypoint->setTime(savedAt);
            sendWaypoint(waypoint);
        }
    }
    drFreeBitmap(bitmap);
}

// Takes the tracking off the host but reports nothing; open waypoints stay pending for a later
// stop or the destructor.
void DrTessalineOrvimReactor::quitWillStart()
{
    if (!(captureStatus.load() & Idle))
        removeTracking();
}
