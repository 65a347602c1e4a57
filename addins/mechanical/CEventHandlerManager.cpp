/*
 * Records document events, commands and dialogs of the host as waypoints while a recording is
 * capturing. Application and user-input sinks arrive through HandleEvent, which picks the handler
 * by number; the dialog hook calls TrackDialogMessage directly. A started command or an opened
 * modal dialog waits in a map as a waypoint owned here, until its end completes and sends it or it
 * is destroyed. The command and dialog handlers call ForgetEarlierRecording before they touch that
 * pending state. Both sinks are given a raw pointer to the manager, so the unadvise methods must
 * clear it before the manager goes away.
 */
#include "CEventHandlerManager.h"

#include "CaptureState.h"
#include "DialogHook.h"
#include "MclFacadeObserver.h"
#include "ThumbnailFile.h"
#include "mechalon/Ids.h"

#include <tessaline/Facade.h>
#include <tessaline/Image.h>
#include <tessaline/Waypoint.h>

#include <algorithm>
#include <cwctype>

using namespace Mechalon;
using Tessaline::Facade;

namespace {

constexpr int ThumbnailSize = 320;
// Below this client height a window is a strip of some control, not a dialog.
constexpr int SmallestDialogHeight = 15;

// The sizes are compared first, which also keeps std::equal from reading past the end of the
// shorter right-hand string.
bool equalIgnoringCase(const std::wstring &left, const std::wstring &right)
{
    return left.size() == right.size()
        && std::equal(left.begin(), left.end(), right.begin(),
                      [](wchar_t a, wchar_t b) { return std::towlower(wint_t(a)) == std::towlower(wint_t(b)); });
}

bool capturing()
{
    return HasCaptureStateFlags(CaptureCapturing);
}

Tessaline::String text(const std::wstring &value)
{
    return Tessaline::String(value.c_str());
}

Tessaline::String text(const QString &value)
{
    return Tessaline::String(value.toStdWString().c_str());
}

} // namespace

// Starting from the current start count makes a recording that already runs count as known, so its
// first event discards nothing.
CEventHandlerManager::CEventHandlerManager(IDispatch *application)
    : application(application),
      recordingSeen(CaptureStartCount())
{
    Facade::addObserver(&MclFacadeObserver::instance());
    // The recorder may be capturing already: the word follows the library
    // from the moment the observer is registered.
    const std::uint32_t writesBefore = CaptureStateWrites();
    // Paused is asked first and wins if the library reports both.
    const std::int16_t state =
        Facade::isCapturePaused() ? CapturePaused : Facade::isCapturing() ? CaptureCapturing : CaptureIdle;
    // The write count was read before the library was asked, which gives the seed a means to
    // notice a state the observer wrote in the meantime.
    SeedCaptureState(state, writesBefore);
    // The callback keeps a raw this, so the hook must not outlive the manager.
    dialogHook = std::make_unique<DialogHook>([this](const DialogMessage &message) { TrackDialogMessage(message); });
}

CEventHandlerManager::~CEventHandlerManager()
{
    // Commands still open are completed and sent, while dialogs still open are destroyed unsent
    // further down.
    for (auto &[name, waypoint] : pendingCommands)
        SendWaypoint(Facade::Waypoints::commandCompleted(waypoint));
    pendingCommands.clear();
    Facade::removeObserver(&MclFacadeObserver::instance());
    // The hook goes before the dialogs are discarded; a message handled after the discard could
    // add a waypoint that nothing would destroy.
    dialogHook.reset();
    DiscardPendingDialogs();
    // Normally unadvised by the server already; never leave a sink behind.
    UnadviseApplicationEvents();
    UnadviseUserInputEvents();
    application.reset();
}

HResult CEventHandlerManager::AdviseApplicationEvents()
{
    // The source doubles as the "advised" mark. It is set only after advise succeeded, so a
    // repeated call makes no second connection and a failed one can be tried again.
    if (applicationEventsSource)
        return S_OK;
    ComPtr<IDispatch> source;
    if (failed(getObject(application.get(), Ids::ApplicationEventsObject, &source)))
        return E_FAIL;
    if (!applicationEventsSink)
        applicationEventsSink = CApplicationEventsHandler::create();
    // Set before advising, so that an event arriving at once finds its manager, and set on every
    // advise because unadvising clears it on the reused sink.
    applicationEventsSink->setManager(this);
    if (failed(advise(source.get(), Ids::ApplicationEvents, applicationEventsSink.get(), &applicationEventsCookie)))
        return E_FAIL;
    applicationEventsSource = source;
    return S_OK;
}

HResult CEventHandlerManager::AdviseUserInputEvents()
{
    if (userInputEventsSource)
        return S_OK;
    ComPtr<IDispatch> commandManager;
    ComPtr<IDispatch> source;
    // The source is reached in two steps, through the command manager; the second lookup runs only
    // if the first succeeded.
    if (failed(getObject(application.get(), Ids::ApplicationCommandManager, &commandManager))
        || failed(getObject(commandManager.get(), Ids::CommandManagerUserInputEvents, &source)))
        return E_FAIL;
    if (!userInputEventsSink)
        userInputEventsSink = CUserInputEventsHandler::create();
    userInputEventsSink->setManager(this);
    if (failed(advise(source.get(), Ids::UserInputEvents, userInputEventsSink.get(), &userInputEventsCookie)))
        return E_FAIL;
    userInputEventsSource = source;
    return S_OK;
}

HResult CEventHandlerManager::UnadviseApplicationEvents()
{
    // The sink is cut off first. Should the host keep it after a failed unadvise, its events no
    // longer reach this manager.
    if (applicationEventsSink)
        applicationEventsSink->setManager(nullptr);
    if (!applicationEventsSource)
        return S_OK;
    const HResult result = unadvise(applicationEventsSource.get(), Ids::ApplicationEvents, applicationEventsCookie);
    // Dropped even on failure, so another unadvise answers S_OK and a later advise connects
    // afresh.
    applicationEventsSource.reset();
    return result;
}

HResult CEventHandlerManager::UnadviseUserInputEvents()
{
    // Same order as for the application events: detach the sink, then disconnect, then drop the
    // source.
    if (userInputEventsSink)
        userInputEventsSink->setManager(nullptr);
    if (!userInputEventsSource)
        return S_OK;
    const HResult result = unadvise(userInputEventsSource.get(), Ids::UserInputEvents, userInputEventsCookie);
    userInputEventsSource.reset();
    return result;
}

HResult CEventHandlerManager::HandleEvent(int handler, Arguments &arguments)
{
    // Application events take the numbers 0 to 21 and user-input events follow from 22, so a
    // command's start is handler 24 and its end is 25.
    switch (handler) {
    case 0: return OnNewDocument(arguments);
    case 1: return OnDocumentOpened(arguments);
    case 2: return OnDocumentSaved(arguments);
    case 3: return OnDocumentClosed(arguments);
    case 4: return OnDocumentActivated(arguments);
    case ApplicationEventCount + 2: return OnCommandStarted(arguments);
    case ApplicationEventCount + 3: return OnCommandEnded(arguments);
    default: return NotImplemented(arguments);
    }
}

HResult CEventHandlerManager::NotImplemented(Arguments &arguments)
{
    std::int32_t *handlingCode = nullptr;
    // Only a last argument that is an integer reference and null gives E_POINTER; an empty list or
    // another type falls through to E_NOTIMPL.
    if (!arguments.empty() && arguments.back().intReference(&handlingCode) && !handlingCode)
        return E_POINTER;
    return E_NOTIMPL;
}

HResult CEventHandlerManager::CheckDocumentArguments(const Arguments &arguments, bool withFullName,
                                                     IDispatch **document)
{
    // (document, [full name,] timing, context, handling code)
    const std::size_t timingIndex = withFullName ? 2 : 1;
    std::int32_t timing = 0;
    std::int32_t *handlingCode = nullptr;
    // The count must match exactly: 4 arguments with the timing at index 1, or 5 with the timing
    // at index 2 when a full name is present. A wrong shape is E_INVALIDARG, a null reference is
    // left to the check below.
    if (arguments.size() != timingIndex + 3 || !arguments[timingIndex].toInt(&timing)
        || !arguments.back().intReference(&handlingCode))
        return E_INVALIDARG;
    *document = arguments[0].object();
    // A "before" notification is refused here, so a before and after pair gives one waypoint, not
    // two.
    if (timing == Ids::EventBefore || !handlingCode || !*document)
        return E_POINTER;
    return S_OK;
}

HResult CEventHandlerManager::DocumentEvent(DocumentAction action, Arguments &arguments)
{
    IDispatch *document = nullptr;
    // Opened and closed events carry the full name as an extra argument; new and activated ones do
    // not.
    const bool withFullName = action == DocumentAction::Opened || action == DocumentAction::Closed;
    // Checked ahead of the capture state, so a malformed call is refused whether or not a
    // recording runs.
    if (const HResult checked = CheckDocumentArguments(arguments, withFullName, &document); failed(checked))
        return checked;
    if (!capturing())
        return S_OK;
    std::wstring path;
    std::wstring name;
    // The path is optional and a failed read is ignored, whereas a document without a name is not
    // reported.
    getText(document, Ids::DocumentFullPath, &path);
    if (failed(getText(document, Ids::DocumentName, &name)) || name.empty())
        return E_NOTIMPL;
    // These four actions go out without a picture; only a save makes one.
    const Tessaline::Variant noThumbnail;
    Tessaline::Waypoint *waypoint = nullptr;
    switch (action) {
    case DocumentAction::New: waypoint = Facade::Waypoints::newDocument(text(name), text(path), noThumbnail); break;
    case DocumentAction::Opened: waypoint = Facade::Waypoints::documentOpened(text(name), text(path), noThumbnail); break;
    case DocumentAction::Closed: waypoint = Facade::Waypoints::documentClosed(text(name), text(path), noThumbnail); break;
    case DocumentAction::Activated: waypoint = Facade::Waypoints::currentDocument(text(name), text(path), noThumbnail); break;
    }
    SendWaypoint(waypoint);
    return S_OK;
}

HResult CEventHandlerManager::OnNewDocument(Arguments &arguments)
{
    return DocumentEvent(DocumentAction::New, arguments);
}

HResult CEventHandlerManager::OnDocumentOpened(Arguments &arguments)
{
    return DocumentEvent(DocumentAction::Opened, arguments);
}

HResult CEventHandlerManager::OnDocumentClosed(Arguments &arguments)
{
    return DocumentEvent(DocumentAction::Closed, arguments);
}

HResult CEventHandlerManager::OnDocumentActivated(Arguments &arguments)
{
    return DocumentEvent(DocumentAction::Activated, arguments);
}

HResult CEventHandlerManager::OnDocumentSaved(Arguments &arguments)
{
    IDispatch *document = nullptr;
    if (const HResult checked = CheckDocumentArguments(arguments, false, &document); failed(checked))
        return checked;
    if (!capturing())
        return S_OK;
    // The save's time is now; the thumbnail below takes a while.
    const unsigned long long savedAt = Facade::currentTime();

    ComPtr<IDispatch> pictures;
    if (failed(getObject(application.get(), Ids::ApplicationPictureService, &pictures)))
        return E_NOTIMPL;
    // A file of this user's own, gone again when this handler returns.
    const ThumbnailFile thumbnail("MclThumbnail");
    if (thumbnail.path().empty())
        return E_NOTIMPL;
    const std::wstring thumbnailPath(thumbnail.path().begin(), thumbnail.path().end());
    // If the picture service fails, the save is not reported at all. A file that was written but
    // cannot be loaded still leads to a waypoint.
    if (failed(invokeMember(pictures.get(), Ids::PictureServiceSaveActiveDocument, InvokeKind::Method,
                            {Value(thumbnailPath), Value(ThumbnailSize), Value(ThumbnailSize)}, nullptr)))
        return E_NOTIMPL;

    std::wstring path;
    std::wstring name;
    getText(document, Ids::DocumentFullPath, &path);
    if (failed(getText(document, Ids::DocumentName, &name)) || name.empty())
        return E_NOTIMPL;
    Tessaline::Image image;
    // A picture that cannot be read leaves the image null.
    image.load(Tessaline::String(thumbnailPath.c_str()));
    Tessaline::Waypoint *waypoint = Facade::Waypoints::documentSaved(text(name), text(path), Tessaline::Variant(image));
    // Replaces the waypoint's time with the one taken before the thumbnail was made.
    if (waypoint)
        waypoint->setTime(savedAt);
    SendWaypoint(waypoint);
    return S_OK;
}

bool CEventHandlerManager::IsPrimitiveCommand(const std::wstring &name)
{
    // The whole name must match, in any case: "partboxcmd" counts, "PartBoxCmd2" does not.
    for (const wchar_t *primitive : {L"PartBoxCmd", L"PartCylinderCmd", L"PartSphereCmd", L"PartTorusCmd"})
        if (equalIgnoringCase(name, primitive))
            return true;
    return false;
}

// Runs lazily, at the next command or dialog event while capturing. With recordingSeen at 1 and a
// start count of 2, everything pending is dropped and 2 is remembered, so further calls return at
// once until another recording starts.
void CEventHandlerManager::ForgetEarlierRecording()
{
    const std::uint32_t starts = CaptureStartCount();
    if (starts == recordingSeen)
        return;
    recordingSeen = starts;
    // Destroyed rather than completed, since sending them now would put commands of the old
    // recording into the new one.
    for (auto &[name, waypoint] : pendingCommands)
        Tessaline::Waypoint::destroy(waypoint);
    pendingCommands.clear();
    pendingPrimitiveCommands.clear();
    lastPrimitiveCommand.clear();
    DiscardPendingDialogs();
}

void CEventHandlerManager::DiscardPendingDialogs()
{
    for (auto &[title, waypoint] : pendingModalDialogs)
        Tessaline::Waypoint::destroy(waypoint);
    pendingModalDialogs.clear();
    // Titles of modeless dialogs own no waypoint, as their opening was sent at once, so clearing
    // the list is enough.
    modelessDialogTitles.clear();
}

HResult CEventHandlerManager::OnCommandStarted(Arguments &arguments)
{
    if (!capturing())
        return S_OK;
    ForgetEarlierRecording();
    std::wstring name;
    if (!arguments.empty())
        arguments[0].toText(&name);
    // A start without a name is taken as a repeat of the primitive command that ended last. After
    // PartBoxCmd has started and ended, an unnamed start is recorded as PartBoxCmd; with no such
    // command yet, the name stays empty.
    if (name.empty())
        name = lastPrimitiveCommand;
    const bool primitive = IsPrimitiveCommand(name);
    // Inside a primitive-shape command only primitive-shape commands count.
    if (!pendingPrimitiveCommands.empty() && !primitive)
        return S_OK;
    // Duplicates are kept on purpose of the pairing: each end removes one entry, so two starts
    // need two ends before other commands count again.
    if (primitive)
        pendingPrimitiveCommands.push_back(name);
    Tessaline::Waypoint *waypoint = Facade::Waypoints::commandEntered(text(name));
    if (!waypoint)
        return S_OK;
    // The map refuses a name that is already pending. The first start stays, and the new waypoint
    // must be destroyed here because nothing else holds it.
    if (!pendingCommands.emplace(name, waypoint).second)
        Tessaline::Waypoint::destroy(waypoint);
    return S_OK;
}

HResult CEventHandlerManager::OnCommandEnded(Arguments &arguments)
{
    if (!capturing())
        return S_OK;
    ForgetEarlierRecording();
    if (pendingCommands.empty())
        return S_OK;
    std::wstring name;
    if (!arguments.empty())
        arguments[0].toText(&name);
    if (name.empty())
        name = lastPrimitiveCommand;
    if (IsPrimitiveCommand(name)) {
        const auto running = std::find_if(pendingPrimitiveCommands.begin(), pendingPrimitiveCommands.end(),
                                          [&name](const std::wstring &each) { return equalIgnoringCase(each, name); });
        if (running != pendingPrimitiveCommands.end()) {
            pendingPrimitiveCommands.erase(running);
            // Remembered only if the command was known to be running; later events without a name
            // fall back on it.
            lastPrimitiveCommand = name;
        }
    } else if (!pendingPrimitiveCommands.empty()) {
        // Mirrors OnCommandStarted: while a primitive command runs, the ends of other commands are
        // passed over too.
        return S_OK;
    }
    const auto pending = pendingCommands.find(name);
    if (pending != pendingCommands.end()) {
        Tessaline::Waypoint *waypoint = Facade::Waypoints::commandCompleted(pending->second);
        // Erased before sending, so neither a new recording nor the destructor can touch this
        // waypoint again.
        pendingCommands.erase(pending);
        SendWaypoint(waypoint);
    }
    return S_OK;
}

void CEventHandlerManager::TrackDialogMessage(const DialogMessage &message)
{
    if (!capturing())
        return;
    ForgetEarlierRecording();
    // A client height of 15 is still filtered out and 16 passes. The same test applies to openings
    // and closings, before any pending state is looked at.
    if (message.clientRect.height() <= SmallestDialogHeight || message.title.isEmpty()
        || message.title == QLatin1String("InCanvasFieldDialog") || message.child)
        return;
    // Where the dialog's client area is on the screen, the same at its
    // opening and its closing: a client rectangle starts at 0,0 whatever the
    // dialog's place, which tells a viewer nothing.
    const QRect client = message.screenRect;
    const Tessaline::Rectangle rectangle(client.x(), client.y(), client.width(), client.height());
    const Tessaline::Variant noImage;

    if (message.kind == DialogMessage::Opened) {
        // A modal dialog's waypoint is held back until the dialog closes. A modeless one is sent
        // at once and only its title is kept, to recognise the closing.
        if (message.modal) {
            Tessaline::Waypoint *waypoint = Facade::Waypoints::modalDialogOpened(text(message.title), rectangle, noImage);
            // With the same title already pending, the earlier waypoint stays and the new one is
            // destroyed.
            if (waypoint && !pendingModalDialogs.emplace(message.title, waypoint).second)
                Tessaline::Waypoint::destroy(waypoint);
        } else {
            modelessDialogTitles.push_back(message.title);
            SendWaypoint(Facade::Waypoints::modelessDialogOpened(text(message.title), rectangle, noImage));
        }
        return;
    }

    // While a modal dialog is pending, a closing is matched against the modal titles alone, and by
    // exact title.
    if (!pendingModalDialogs.empty()) {
        const auto pending = pendingModalDialogs.find(message.title);
        if (pending == pendingModalDialogs.end())
            return;
        Tessaline::Waypoint *waypoint = Facade::Waypoints::modalDialogClosed(pending->second, rectangle, noImage);
        pendingModalDialogs.erase(pending);
        SendWaypoint(waypoint);
        return;
    }
    // Modeless titles are compared ignoring case, and a closing with no matching opening in this
    // recording is dropped.
    const auto open = std::find_if(modelessDialogTitles.begin(), modelessDialogTitles.end(), [&message](const QString &title) {
        return title.compare(message.title, Qt::CaseInsensitive) == 0;
    });
    if (open == modelessDialogTitles.end())
        return;
    // Removes a single entry, so two open dialogs of the same title are each reported when they
    // close.
    modelessDialogTitles.erase(open);
    SendWaypoint(Facade::Waypoints::modelessDialogClosed(text(message.title), Tessaline::Rectangle(), noImage));
}
