#pragma once

#include "DialogMessage.h"

#include <memory>

class DialogHook;

namespace BildaraVidorra {

// Reports the host's modal and modeless dialogs from opening to closing
// while the recorder captures: a modeless dialog at opening and at closing,
// a modal one once, when it closes, with its opening time and a duration.
// A dialog that opened while capturing is reported closed even when the
// capture ended meanwhile. Host's user-interface thread only.
class DlgMetadataCollector
{
public:
    // True when the watch is installed (also when it was already).
    static bool StartCapture();
    // Removes the watch and every filter it put on dialogs; modal dialogs
    // still open are dropped unsent.
    static void StopCapture();

private:
    static void handle(const DialogMessage &message);

    static std::unique_ptr<DialogHook> m_hHook;
};

} // namespace BildaraVidorra
