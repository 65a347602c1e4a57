// The bytes the recorder sends to the capture-event library over the pipe,
// as the library's reader takes them: cut into messages by its framing, in
// reads of the size the first byte gives, each message handled by the
// controller (state changes reach an observer).
#include "Controller.h"
#include "MessageFramer.h"

#include "tessaline/FacadeObserver.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace Tessaline;

// The controller with nothing of the system under it.
class QuietController : public Controller {
public:
    using Controller::handleMessage;

protected:
    Error startup() override { return NoError; }
    Error shutdown() override { return NoError; }
    Error write(const std::string &) override { return NoError; }
    Error connect() override { return NoError; }
    unsigned long long processId() override { return 4242; }
    String commandLine() override { return String(); }
    unsigned long long tickCount() override { return 0; }
    unsigned int elapsedTicksSince(unsigned long long) override { return 0; }
    Error openUrl(const std::string &) override { return NoError; }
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
