// The bytes the recorder sends to the capture-event library over the pipe,
// as the library's reader takes them: cut into messages by its framing, in
// reads of the size the first byte gives, each message handled by the
// library's own controller of this platform (its receipts and states, and
// "window-handle", which brings the recorder's window to the front), with
// nothing of the pipe or its threads under it and no display to act on.
#include "MessageFramer.h"
#include "WinController.h"

#include "tessaline/FacadeObserver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace Tessaline;

class QuietController : public WinController {
public:
    using WinController::handleMessage;

protected:
    Error startup() override { return NoError; }
    Error shutdown() override { return NoError; }
    Error write(const std::string &) override { return NoError; }
    Error connect() override { return NoError; }
    Error openUrl(const std::string &) override { return NoError; }
    void log(const std::string &) override {}
};

class CountingObserver : public FacadeObserver {
public:
    int calls = 0;
    void captureStarted() override { ++calls; }
    void capturePaused() override { ++calls; }
    void captureResumed() override { ++calls; }
    void captureStopped() override { ++calls; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static QuietController *controller = [] {
        // Bringing a window to the front then finds no display to ask.
        unsetenv("DISPLAY");
        static CountingObserver observer;
        auto *made = new QuietController;
        made->initialize();
        made->addObserver(&observer);
        return made;
    }();
    const std::size_t readBytes = std::size_t(data[0]) + 1;
    MessageFramer messages;
    for (std::size_t done = 1; done < size;) {
        const std::size_t count = std::min({size - done, readBytes, messages.spaceSize()});
        std::memcpy(messages.space(), data + done, count);
        done += count;
        if (!messages.received(count, [](const char *message) { controller->handleMessage(message); }))
            break;
    }
    return 0;
}
