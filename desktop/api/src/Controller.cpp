/*
 * Turns the application's calls into text frames for the recorder, and the recorder's state
 * messages into observer calls. sendFrame numbers and writes each frame and queues it when the
 * write fails; onConnected announces the new connection and then sends that queue. Incoming text
 * passes through handleMessage, which sets the state flags and calls notify. ioMutex must be
 * recursive, because report and onConnected call sendFrame while holding it. Observers are called
 * with neither m_stateMutex nor m_observerMutex held by the code that calls them.
 */
#include "Controller.h"

#include "tessaline/Attribute.h"
#include "tessaline/AttributeList.h"
#include "tessaline/Metadata.h"
#include "tessaline/StreamWriter.h"
#include "tessaline/Waypoint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace Tessaline {

namespace {

const wchar_t kProductCommandLine[] = L"ProductCommandLine";

// Nothing is escaped, so neither part may contain a line break: it would end the header early.
std::string headerLine(const char *name, const char *value)
{
    return std::string(name) + ":" + value + "\n";
}

std::string processIdLine(unsigned long long pid)
{
    return "process-id:" + std::to_string(pid) + "\n";
}

} // namespace

Controller::Controller() = default;

Controller::~Controller()
{
    Waypoint::destroy(m_productWaypoint);
}

// A base set at build time should not end in a slash, as sendPage appends paths that begin with
// one.
const char *Controller::websiteBase()
{
#ifdef TESSALINE_WEBSITE_BASE
    return TESSALINE_WEBSITE_BASE;
#else
    return "https://vidorra.quorvane.com";
#endif
}

Error Controller::initialize()
{
    if (m_initialized)
        return NoError;
    {
        std::lock_guard lock(ioMutex);
        // sendFrame uses the counter plus one, so the first frame of a session has receipt 1.
        m_receiptCounter = 0;
    }
    m_ready = false;
    const Error result = startup();
    if (result == NoError) {
        m_initialized = true;
        return NoError;
    }
    shutdown();
    return result;
}

Error Controller::cleanup()
{
    {
        std::lock_guard lock(ioMutex);
        Waypoint::destroy(m_productWaypoint);
        m_productWaypoint = nullptr;
    }
    if (!m_initialized)
        return NotInitialized;
    m_ready = false;
    m_initialized = false;
    {
        std::lock_guard lock(ioMutex);
        // Must come before the queue is cleared: a DISCONNECT that cannot be written is queued by
        // sendFrame and would otherwise go out in the next session.
        sendFrame("DISCONNECT", std::string());
        m_unsentFrames.clear();
        m_unsentBytes = 0;
    }
    return shutdown();
}

Error Controller::sendAction(const char *action, bool withProcessId)
{
    if (!m_initialized)
        return NotInitialized;
    // An action is given up when connecting fails, unlike one whose write fails, which sendFrame
    // queues.
    const Error connected = connect();
    if (connected != NoError)
        return connected;
    std::string headers = headerLine("action", action);
    if (withProcessId)
        headers += processIdLine(processId());
    return sendFrame("SEND", headers);
}

// Without a session there is no recorder to ask, so the web page is opened directly. With one, the
// path is unused and the action is sent; only show-window carries the process id.
Error Controller::sendPage(const char *action, const char *path)
{
    if (!m_initialized)
        return openUrl(std::string(websiteBase()) + path);
    return sendAction(action, std::strcmp(action, "show-window") == 0);
}

Error Controller::startCapture() { return sendAction("start-recording", true); }
Error Controller::pauseCapture() { return sendAction("pause-recording", false); }
Error Controller::resumeCapture() { return sendAction("resume-recording", false); }
Error Controller::stopCapture() { return sendAction("stop-recording", false); }
Error Controller::showUtility() { return sendPage("show-window", "/Utility/Download"); }
Error Controller::openWebsite() { return sendPage("open-website", "/"); }
Error Controller::openFAQ() { return sendPage("open-FAQ", "/FAQ"); }

Error Controller::addObserver(FacadeObserver *observer)
{
    if (!m_initialized)
        return NotInitialized;
    if (!observer)
        return InvalidArgument;
    std::lock_guard lock(m_observerMutex);
    m_observers.insert(observer);
    return NoError;
}

Error Controller::removeObserver(FacadeObserver *observer)
{
    if (!m_initialized)
        return NotInitialized;
    if (!observer)
        return InvalidArgument;
    std::unique_lock lock(m_observerMutex);
    m_observers.erase(observer);
    // The caller may destroy the observer as soon as this returns, so a call
    // running on another thread must end first. A call on this thread is the
    // caller itself.
    const auto self = std::this_thread::get_id();
    // This waits for whole notify rounds on other threads, whichever observer they are calling.
    // The caller must therefore hold no lock that an observer needs to finish its call.
    m_observerIdle.wait(lock, [&] {
        return std::all_of(m_notifyingThreads.begin(), m_notifyingThreads.end(),
                           [&](std::thread::id id) { return id == self; });
    });
    return NoError;
}

Error Controller::report(Waypoint *waypoint)
{
    if (!m_initialized)
        return NotInitialized;
    if (!waypoint)
        return InvalidArgument;
    std::lock_guard lock(ioMutex);
    if (waypoint->category() == Metadata::toString(Metadata::Products)) {
        // The command line is added to the caller's own waypoint; the lookup stops a second report
        // of it from adding another.
        const AttributeList *attributes = waypoint->attributes();
        if (!attributes || !attributes->find(String(kProductCommandLine)))
            waypoint->addAttribute(String(kProductCommandLine), Variant(commandLine()));
        // The caller keeps its waypoint, so a copy is stored for later connections. onConnected
        // passes the stored one itself, and replacing it here would destroy the waypoint that is
        // written below.
        if (waypoint != m_productWaypoint) {
            Waypoint *copy = waypoint->clone();
            if (!copy)
                return OutOfMemory;
            Waypoint::destroy(m_productWaypoint);
            m_productWaypoint = copy;
        }
    }
    StreamWriter writer;
    const Error written = writer.writeWaypoint(waypoint);
    if (written != NoError)
        return written;
    const std::string body = writer.output() ? writer.output() : "";
    return sendFrame("SEND", "report:waypoint\n", &body);
}

unsigned long long Controller::currentTime()
{
    return m_initialized ? tickCount() : 0;
}

unsigned int Controller::elapsedTimeSince(unsigned long long timeMs)
{
    return m_initialized ? elapsedTicksSince(timeMs) : 0;
}

// With the counter at 3 and process id 42, startCapture gives the lines SEND, receipt:4,
// action:start-recording and process-id:42. Headers must end with a line break, since a body is
// set off by one more, which makes a blank line.
Error Controller::sendFrame(const char *command, const std::string &headers, const std::string *body)
{
    std::lock_guard lock(ioMutex);
    try {
        // The 64 covers the receipt line: with a 32-bit counter that is at most 20 characters,
        // line breaks included. The 1 is the break before the body.
        const std::size_t needed = std::strlen(command) + 64 + headers.size() + (body ? body->size() + 1 : 0);
        m_frameBuffer.clear();
        m_frameBuffer.reserve(needed);
        const unsigned int receipt = m_receiptCounter + 1;
        m_frameBuffer += command;
        m_frameBuffer += "\nreceipt:";
        m_frameBuffer += std::to_string(receipt);
        m_frameBuffer += '\n';
        m_frameBuffer += headers;
        if (body) {
            m_frameBuffer += '\n';
            m_frameBuffer += *body;
        }
        // Advanced only when the frame is complete, so one that ran out of memory uses up no
        // number.
        m_receiptCounter = receipt;
    } catch (const std::bad_alloc &) {
        m_frameBuffer = std::string();
        return OutOfMemory;
    }
    const Error result = write(m_frameBuffer);
    if (result == NoError)
        return NoError;
    try {
        enqueue(m_frameBuffer);
    } catch (const std::bad_alloc &) {
        log("IPC Frame LOST (out of memory)");
    }
    // The write's error is returned even though the frame is normally queued by now, so a caller
    // that repeats the call may send it twice.
    return result;
}

void Controller::enqueue(std::string frame)
{
    m_unsentBytes += frame.size();
    m_unsentFrames.push_back(std::move(frame));
    // Were the limit 100, frames of 60 and 30 bytes followed by one of 40 would make 130; the 60
    // is dropped and 70 remain. The size test keeps the newest frame even when it alone exceeds
    // the limit.
    while (m_unsentBytes > kMaxUnsentBytes && m_unsentFrames.size() > 1) {
        m_unsentBytes -= m_unsentFrames.front().size();
        m_unsentFrames.pop_front();
        log("IPC Unsent queue full: oldest frame dropped");
    }
}

void Controller::onConnected()
{
    std::lock_guard lock(ioMutex);
    std::deque<std::string> pending;
    // Set aside so that a frame which fails below is queued apart from the older ones.
    pending.swap(m_unsentFrames);
    m_unsentBytes = 0;

    // The chain stops at the first failure: that frame is queued, and the ones after it are not
    // built.
    if (sendFrame("CONNECT", processIdLine(processId())) == NoError
        && sendFrame("SUBSCRIBE", std::string()) == NoError
        && sendFrame("SEND", headerLine("query", "recording-state")) == NoError
        && m_productWaypoint) {
        m_productWaypoint->setTime(m_initialized ? tickCount() : 0);
        report(m_productWaypoint);
    }

    // Older frames keep their place ahead of anything queued just now; a
    // frame whose second write fails stays queued rather than being lost.
    while (!pending.empty()) {
        // Written directly, as these frames already have their receipt; sendFrame would number
        // them anew and queue a second copy on failure.
        if (write(pending.front()) != NoError)
            break;
        pending.pop_front();
    }
    if (!pending.empty()) {
        for (auto &frame : m_unsentFrames)
            pending.push_back(std::move(frame));
        m_unsentFrames.clear();
        m_unsentBytes = 0;
        // Going through enqueue rebuilds the byte count from 0 and applies the limit to the joined
        // queue.
        for (auto &frame : pending)
            enqueue(std::move(frame));
    }
}

void Controller::onDisconnected()
{
    bool wasCapturing;
    {
        std::lock_guard lock(m_stateMutex);
        // A paused recording still counts as capturing, so it is reported as stopped too. Reading
        // and clearing in one step keeps a second disconnect from reporting the same stop again.
        wasCapturing = m_capturing.exchange(false);
        if (wasCapturing)
            m_paused = false;
    }
    if (wasCapturing)
        notify(Notification::Stopped);
}

void Controller::handleMessage(const char *message)
{
    static constexpr char kStateKey[] = "recording-state:";
    const std::string text(message ? message : "");
    std::size_t start = 0;
    while (start < text.size()) {
        // The last line may lack a line break; find_first_of then gives npos, which min cuts to
        // the text's size.
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string_view line(text.data() + start, end - start);
        // After CR LF the next round begins at the LF and sees an empty line, which has no key and
        // is skipped.
        start = end + 1;
        const std::size_t key = line.find(kStateKey);
        if (key == std::string_view::npos)
            continue;
        // sizeof counts the terminating NUL, so 17 - 1 skips the 16 characters of the key:
        // "recording-state:paused" leaves "paused". The rest of the line must equal a row's word
        // exactly, or the line changes nothing.
        const std::string_view word = line.substr(key + sizeof(kStateKey) - 1);

        struct Row { const char *word; bool ready, capturing, paused; int call; };
        // A call of -1 means that only the flags change, so observers hear nothing of "ready".
        static const Row rows[] = {
            {"ready", true, false, false, -1},
            {"started", false, true, false, int(Notification::Started)},
            {"paused", false, true, true, int(Notification::Paused)},
            {"resumed", false, true, false, int(Notification::Resumed)},
            {"stopped", false, false, false, int(Notification::Stopped)},
        };
        for (const Row &row : rows) {
            if (word != row.word)
                continue;
            {
                // The three flags change together and before notify, so an observer is called when
                // the new state is already in place.
                std::lock_guard lock(m_stateMutex);
                m_ready = row.ready;
                m_capturing = row.capturing;
                m_paused = row.paused;
            }
            if (row.call >= 0)
                notify(Notification(row.call));
            break;
        }
    }
}

void Controller::notify(Notification what)
{
    // Observers may add or remove observers during their call, so the loop runs over a copy and
    // without the lock.
    std::vector<FacadeObserver *> copy;
    {
        std::lock_guard lock(m_observerMutex);
        copy.assign(m_observers.begin(), m_observers.end());
        // Registered under the same lock as the copy; otherwise removeObserver could return in
        // between while the copy still held its observer.
        m_notifyingThreads.push_back(std::this_thread::get_id());
    }
    for (FacadeObserver *observer : copy) {
        {
            // Skip an observer removed by an earlier call of this round: its
            // owner may already have destroyed it.
            std::lock_guard lock(m_observerMutex);
            if (!m_observers.count(observer))
                continue;
        }
        switch (what) {
        case Notification::Started: observer->captureStarted(); break;
        case Notification::Paused: observer->capturePaused(); break;
        case Notification::Resumed: observer->captureResumed(); break;
        case Notification::Stopped: observer->captureStopped(); break;
        }
    }
    {
        std::lock_guard lock(m_observerMutex);
        // Only one entry is erased: a round started from inside an observer's call has added its
        // own for this thread, and the outer round must stay registered.
        auto it = std::find(m_notifyingThreads.begin(), m_notifyingThreads.end(), std::this_thread::get_id());
        if (it != m_notifyingThreads.end())
            m_notifyingThreads.erase(it);
    }
    m_observerIdle.notify_all();
}

void Controller::log(const std::string &) {}

} // namespace Tessaline
