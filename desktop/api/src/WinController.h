#pragma once

#include "Controller.h"
#include "ipc/IpcNames.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class NamedEvent;

namespace Tessaline {

// The controller of this platform: the recorder's pipe is a Unix socket, its
// ready event a marker file, the registry values come from the settings
// files, the recorder is spawned from "Command" without a shell.
//
// Threads: the reader thread receives the recorder's messages and runs
// handleMessage (and the observers); the connection thread (in place of a
// message window) runs onDisconnected and reconnect when the reader asks for
// them; ChildReaper reaps the processes the controller starts. Host threads call
// connect and write through the controller. `m_pipeFd` is guarded by
// ioMutex. Only the reader closes a socket it has taken over; a writer that
// fails shuts it down, so a descriptor number is never reused under the
// reader's feet.
class WinController : public Controller {
public:
    // A write that makes no progress for this long counts as failed, so a
    // recorder that stops reading never freezes the host.
    static constexpr int kWriteTimeoutMs = IpcNames::pipeWriteTimeoutMs;

    WinController();
    ~WinController() override;

protected:
    Error startup() override;
    Error shutdown() override;
    Error write(const std::string &frame) override;
    Error connect() override;
    void handleMessage(const char *message) override;
    void onDisconnected() override;
    unsigned long long processId() override;
    String commandLine() override;
    unsigned long long tickCount() override;
    unsigned int elapsedTicksSince(unsigned long long timeMs) override;
    Error openUrl(const std::string &address) override;
    void log(const std::string &line) override;

    // Brings the recorder's window to the front; the number is its X11 id.
    virtual void bringToFront(unsigned long windowHandle);

private:
    enum class Request { Disconnect, Reconnect };

    Error connectPipe(bool mayStart);
    Error openPipe(bool mayStart);
    Error launchRecorder();
    void closePipeLocked();
    void stopThreads();
    bool spawn(const std::vector<std::string> &argv, const std::string &folder, bool searchPath, pid_t *pid);

    void readerLoop();
    bool pauseReader(int ms);
    void workerLoop();
    void post(Request request);

    int m_pipeFd = -1;
    bool m_readerOwnsPipe = false;

    int m_stopFd = -1;
    int m_connectedFd = -1;
    std::unique_ptr<NamedEvent> m_readerReadyEvent;
    std::unique_ptr<NamedEvent> m_workerReadyEvent;
    std::thread m_reader;
    std::thread m_worker;

    std::mutex m_workerMutex;
    std::condition_variable m_workerWake;
    std::deque<Request> m_requests;
    bool m_workerStop = false;
};

} // namespace Tessaline
