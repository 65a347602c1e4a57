#pragma once

#include "tessaline/Error.h"
#include "tessaline/FacadeObserver.h"
#include "tessaline/String.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Tessaline {

class Waypoint;

// The connection and recording state of the process, the frames sent to the
// recorder and the observers. Everything touching the system is left to the
// platform subclass.
//
// Threads: any host thread calls the public operations; the platform's
// connection thread runs onConnected/onDisconnected and its reader thread
// handleMessage (and so the observers). Frame building, writing, the unsent
// queue and the stored product waypoint are guarded by ioMutex (recursive, so
// that the subclass can hold it around opening the pipe, which sends the
// connection frames); the observer set by its own lock. No lock is held while
// an observer runs.
class Controller {
public:
    // The queue of unsent frames keeps at most this many bytes; the oldest
    // frames are dropped beyond it.
    static constexpr std::size_t kMaxUnsentBytes = 4u << 20;

    Controller();
    virtual ~Controller();
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    virtual Error initialize();
    virtual Error cleanup();
    bool isInitialized() const { return m_initialized; }

    Error startCapture();
    Error pauseCapture();
    Error resumeCapture();
    Error stopCapture();
    Error showUtility();
    Error openWebsite();
    Error openFAQ();

    Error addObserver(FacadeObserver *observer);
    Error removeObserver(FacadeObserver *observer);

    // Sends the waypoint; neither destroys nor keeps it (a product waypoint
    // gets its command line and a copy is stored).
    Error report(Waypoint *waypoint);

    bool isCapturing() const { return m_capturing; }
    bool isCapturePaused() const { return m_paused; }
    bool canStartCapture() const { return m_initialized && m_ready; }
    bool canPauseCapture() const { return m_capturing && !m_paused; }
    bool canResumeCapture() const { return m_paused; }
    bool canStopCapture() const { return m_capturing; }

    unsigned long long currentTime();
    unsigned int elapsedTimeSince(unsigned long long timeMs);

    // The web site of the product (secure); the pages are paths below it.
    static const char *websiteBase();

protected:
    virtual Error startup() = 0;
    virtual Error shutdown() = 0;
    // Writes the text followed by one NUL byte.
    virtual Error write(const std::string &frame) = 0;
    virtual Error connect() = 0;
    virtual void handleMessage(const char *message);
    virtual void onConnected();
    virtual void onDisconnected();
    virtual unsigned long long processId() = 0;
    virtual String commandLine() = 0;
    virtual unsigned long long tickCount() = 0;
    virtual unsigned int elapsedTicksSince(unsigned long long timeMs) = 0;
    virtual Error openUrl(const std::string &address) = 0;
    // One diagnostic line; the base writes nothing.
    virtual void log(const std::string &line);

    Error sendFrame(const char *command, const std::string &headers, const std::string *body = nullptr);

    std::recursive_mutex ioMutex;

private:
    enum class Notification { Started, Paused, Resumed, Stopped };

    Error sendAction(const char *action, bool withProcessId);
    Error sendPage(const char *action, const char *path);
    void enqueue(std::string frame);
    void notify(Notification what);

    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_capturing{false};
    std::atomic<bool> m_paused{false};

    // Guarded by ioMutex.
    unsigned int m_receiptCounter = 0;
    std::string m_frameBuffer;
    Waypoint *m_productWaypoint = nullptr;
    std::deque<std::string> m_unsentFrames;
    std::size_t m_unsentBytes = 0;

    // Serialises the state changes a message or a disconnection makes, so
    // that the flags and the observer calls agree.
    std::mutex m_stateMutex;

    std::mutex m_observerMutex;
    std::condition_variable m_observerIdle;
    std::set<FacadeObserver *> m_observers;
    std::vector<std::thread::id> m_notifyingThreads;
};

} // namespace Tessaline
