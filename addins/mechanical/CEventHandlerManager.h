#pragma once

#include "CApplicationEventsHandler.h"
#include "CUserInputEventsHandler.h"
#include "DialogMessage.h"
#include "mechalon/Automation.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tessaline {
class Waypoint;
}
class DialogHook;

// Turns the host's application events, user-input events and dialogs into
// waypoints while the recorder captures. One per activation, owned by the
// add-in server. Everything here runs on the host's user-interface thread;
// the only state shared with the library's reader thread is the
// capture-state word (CaptureState.h).
class CEventHandlerManager
{
public:
    static constexpr int ApplicationEventCount = 22;
    static constexpr int UserInputEventCount = 12;

    // Registers the observer and installs the dialog hook.
    explicit CEventHandlerManager(Mechalon::IDispatch *application);
    // Sends every pending command (completed now), removes the observer and
    // the hook, lets go of the event sources and the application.
    virtual ~CEventHandlerManager();

    CEventHandlerManager(const CEventHandlerManager &) = delete;
    CEventHandlerManager &operator=(const CEventHandlerManager &) = delete;

    // E_FAIL when the events object cannot be had or advised.
    Mechalon::HResult AdviseApplicationEvents();
    Mechalon::HResult AdviseUserInputEvents();
    // The failure of the unadvise, if any; the source is let go either way.
    Mechalon::HResult UnadviseApplicationEvents();
    Mechalon::HResult UnadviseUserInputEvents();

    // Handler 0 to 33 by number, as the sinks call them.
    Mechalon::HResult HandleEvent(int handler, Mechalon::Arguments &arguments);

    virtual Mechalon::HResult OnNewDocument(Mechalon::Arguments &arguments);
    virtual Mechalon::HResult OnDocumentOpened(Mechalon::Arguments &arguments);
    virtual Mechalon::HResult OnDocumentSaved(Mechalon::Arguments &arguments);
    virtual Mechalon::HResult OnDocumentClosed(Mechalon::Arguments &arguments);
    virtual Mechalon::HResult OnDocumentActivated(Mechalon::Arguments &arguments);
    virtual Mechalon::HResult OnCommandStarted(Mechalon::Arguments &arguments);
    virtual Mechalon::HResult OnCommandEnded(Mechalon::Arguments &arguments);
    // The events not acted on.
    virtual Mechalon::HResult NotImplemented(Mechalon::Arguments &arguments);

    void TrackDialogMessage(const DialogMessage &message);

    static bool IsPrimitiveCommand(const std::wstring &name);

private:
    enum class DocumentAction { New, Opened, Closed, Activated };

    Mechalon::HResult DocumentEvent(DocumentAction action, Mechalon::Arguments &arguments);
    // Reads the timing, document and handling code; E_POINTER unless this is
    // an "after" notification with both present.
    static Mechalon::HResult CheckDocumentArguments(const Mechalon::Arguments &arguments, bool withFullName,
                                                    Mechalon::IDispatch **document);
    // Pending commands and dialogs belong to one recording: a new one drops them.
    void ForgetEarlierRecording();
    void DiscardPendingDialogs();

    Mechalon::ComPtr<Mechalon::IDispatch> application;
    Mechalon::ComPtr<Mechalon::IDispatch> applicationEventsSource;
    Mechalon::ComPtr<CApplicationEventsHandler> applicationEventsSink;
    std::uint32_t applicationEventsCookie = 0;
    Mechalon::ComPtr<Mechalon::IDispatch> userInputEventsSource;
    Mechalon::ComPtr<CUserInputEventsHandler> userInputEventsSink;
    std::uint32_t userInputEventsCookie = 0;

    std::map<std::wstring, Tessaline::Waypoint *> pendingCommands;
    std::wstring lastPrimitiveCommand;
    std::vector<std::wstring> pendingPrimitiveCommands;

    std::unique_ptr<DialogHook> dialogHook;
    std::map<QString, Tessaline::Waypoint *> pendingModalDialogs;
    std::vector<QString> modelessDialogTitles;

    std::uint32_t recordingSeen = 0;
};
