/*
 * Connects this process to the recorder over a Unix stream socket, can start the recorder by a
 * configured command, and sends it NUL-terminated frames. A reader thread waits for data, for stop
 * and for the recorder's ready event, and posts reconnects and disconnect notices to a worker
 * thread. Both share m_pipeFd, which is guarded by ioMutex, while m_readerOwnsPipe tells which
 * side may close the descriptor. A new connection reaches the reader through m_connectedFd. After
 * a successful startup, shutdown must run before the next startup, because assigning to a
 * std::thread that is still joinable terminates the program.
 */
#include "WinController.h"

#include "MessageFramer.h"
#include "TextCodec.h"
#include "platform/ChildReaper.h"
#include "platform/CommandLine.h"
#include "platform/IpcLog.h"
#include "platform/IpcSettings.h"
#include "platform/WindowActivation.h"

#include "ipc/IpcNames.h"
#include "ipc/NamedEvent.h"
#include "ipc/PeerCredentials.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

extern char **environ;

namespace Tessaline {

namespace {

constexpr const char *kPipeValue = "Pipe";
constexpr const char *kEventValue = "PipeEvent";
constexpr const char *kCommandValue = "Command";
// With the 20 ms pause after each busy attempt in openPipe, 50 attempts add up to about one second
// of waiting, during which ioMutex stays held.
constexpr int kBusyRetries = 50;

std::string quotedName(const std::string &name) { return "\"" + name + "\""; }

std::string pipeName()
{
    // A configured value replaces the built-in name; the recorder has to use the same one or the
    // two never meet.
    return IpcSettings::value(kPipeValue).value_or(std::string(IpcNames::controlPipeName));
}

std::string eventName()
{
    return IpcSettings::value(kEventValue).value_or(std::string(IpcNames::readyEventName));
}

void signalFd(int fd)
{
    // An eventfd adds what is written to its counter and stays readable until it is read, so a
    // signal sent before anyone polls is not lost.
    const uint64_t one = 1;
    const ssize_t n = ::write(fd, &one, sizeof one);
    (void)n;
}

void drainFd(int fd)
{
    // One read returns the whole counter and sets it to zero, so several signals collapse into
    // one. The descriptor is non-blocking, so reading an unsignalled one returns at once.
    uint64_t value;
    const ssize_t n = ::read(fd, &value, sizeof value);
    (void)n;
}

std::string executablePath()
{
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length. A
    // failure gives an empty string.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

// The file this library was loaded from (the shared library, or the program
// it is linked into).
std::string libraryPath()
{
    Dl_info info{};
    // The address of a function compiled into this same binary lets dladdr find the file that
    // contains it.
    if (dladdr(reinterpret_cast<const void *>(&executablePath), &info) == 0 || !info.dli_fname)
        return std::string();
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

String fromUtf8(const std::string &text)
{
    std::wstring wide;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    for (std::size_t pos = 0; pos < text.size();) {
        // Starts at 1 and is passed to the decoder with each call; the loop ends only because pos
        // moves forward by it.
        std::size_t used = 1;
        wide += wchar_t(TextCodec::decodeUtf8(bytes, text.size(), pos, used));
        pos += used;
    }
    return String(wide.c_str());
}

} // namespace

WinController::WinController()
{
    log("Executable: " + quotedName(executablePath()));
    log("Library: " + quotedName(libraryPath()));
}

WinController::~WinController()
{
    // The threads must be gone before ioMutex is taken: both lock it themselves, so joining them
    // while holding it could deadlock.
    stopThreads();
    std::lock_guard lock(ioMutex);
    closePipeLocked();
}

void WinController::log(const std::string &line) { IpcLog::write(line); }

Error WinController::startup()
{
    log("IPC Startup");
    const std::string event = eventName();
    log("IPC Pipe Event: " + quotedName(event));
    // Two objects for the same event name, one used by the reader and one by the worker, so the
    // threads share no NamedEvent instance.
    m_readerReadyEvent = std::make_unique<NamedEvent>(event);
    m_workerReadyEvent = std::make_unique<NamedEvent>(event);
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_connectedFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // shutdown copes with a partial startup: it skips descriptors below zero and threads that were
    // never started.
    if (!m_readerReadyEvent->isValid() || m_stopFd < 0 || m_connectedFd < 0) {
        log("IPC Startup FAILED (" + std::to_string(errno) + ") " + m_readerReadyEvent->errorText());
        shutdown();
        return ConnectionFailed;
    }
    {
        // Clears what an earlier run left behind; with m_workerStop still true the new worker
        // would return at once.
        std::lock_guard lock(m_workerMutex);
        m_workerStop = false;
        m_requests.clear();
    }
    try {
        m_worker = std::thread(&WinController::workerLoop, this);
    } catch (const std::system_error &) {
        log("IPC Startup FAILED (thread)");
        shutdown();
        return ConnectionFailed;
    }

    Error result;
    {
        std::lock_guard lock(ioMutex);
        // Passes false because the launch is decided just below, for every kind of failure and not
        // only for a missing listener. When the launch succeeds there is still no connection; the
        // reader makes one once the recorder sets the ready event.
        result = openPipe(false);
        if (result != NoError)
            result = launchRecorder();
        else
            signalFd(m_connectedFd);
    }
    if (result != NoError) {
        log("IPC Startup FAILED (" + std::to_string(int(result)) + ")");
        shutdown();
        return result;
    }
    try {
        // Started last, yet it misses nothing: m_connectedFd keeps the signal given above until
        // the reader first polls it.
        m_reader = std::thread(&WinController::readerLoop, this);
    } catch (const std::system_error &) {
        log("IPC Startup FAILED (thread)");
        shutdown();
        return ConnectionFailed;
    }
    return NoError;
}

Error WinController::shutdown()
{
    log("IPC Shutdown");
    stopThreads();
    std::lock_guard lock(ioMutex);
    closePipeLocked();
    return NoError;
}

// Stops the reader first, then the worker, and only then closes the descriptors and drops the
// events that they use. Calling it again does no harm, as each step checks whether there is
// anything left to stop or close.
void WinController::stopThreads()
{
    // Nobody drains m_stopFd, so once signalled it stays readable and ends the main wait of the
    // reader as well as its pauses.
    if (m_stopFd >= 0)
        signalFd(m_stopFd);
    // A thread cannot wait for itself (an observer that cleans up); it then
    // ends on its own once the stop signal is seen.
    if (m_reader.joinable())
        m_reader.get_id() == std::this_thread::get_id() ? m_reader.detach() : m_reader.join();
    {
        // The flag is set under the mutex so that the worker cannot check it, find it false and
        // then miss the wake-up before it starts to wait.
        std::lock_guard lock(m_workerMutex);
        m_workerStop = true;
    }
    m_workerWake.notify_all();
    if (m_worker.joinable())
        m_worker.get_id() == std::this_thread::get_id() ? m_worker.detach() : m_worker.join();
    for (int *fd : {&m_stopFd, &m_connectedFd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    m_readerReadyEvent.reset();
    m_workerReadyEvent.reset();
}

// The caller must hold ioMutex. Afterwards m_pipeFd is -1, so write returns PipeClosed and
// connectPipe may open a new connection.
void WinController::closePipeLocked()
{
    if (m_pipeFd < 0)
        return;
    // While the reader polls the descriptor, closing it here would let the kernel give the same
    // number to another file. Shutting the socket down instead makes the reader's recv return 0,
    // and the reader then closes it.
    if (m_readerOwnsPipe)
        ::shutdown(m_pipeFd, SHUT_RDWR);
    else
        close(m_pipeFd);
    m_pipeFd = -1;
    m_readerOwnsPipe = false;
    log("IPC Pipe CLOSED");
}

Error WinController::connect() { return connectPipe(true); }

// With mayStart true a missing recorder is launched; the worker passes false, so its reconnects
// never start a process.
Error WinController::connectPipe(bool mayStart)
{
    std::lock_guard lock(ioMutex);
    if (m_pipeFd >= 0)
        return NoError;
    const Error result = openPipe(mayStart);
    if (result != NoError) {
        log("IPC Connection FAILED");
        return result;
    }
    // openPipe also returns NoError when it has only launched the recorder, so success is
    // reported, and the reader woken, only if a descriptor exists.
    if (m_pipeFd >= 0) {
        log("IPC Connection SUCCEEDED");
        if (m_connectedFd >= 0)
            signalFd(m_connectedFd);
    }
    return NoError;
}

Error WinController::openPipe(bool mayStart)
{
    // startup and connectPipe already hold ioMutex when they call this, so the mutex has to be
    // recursive. Launching is left to mayStart and to two errors: no socket file, or a refused
    // connection. Other errors, such as a denied permission, just fail.
    std::lock_guard lock(ioMutex);
    if (m_pipeFd >= 0)
        return NoError;
    const std::string name = pipeName();
    log("IPC Pipe: " + quotedName(name));
    std::string why;
    const std::string path = IpcNames::pipeSocketPath(name, &why);
    if (path.empty()) {
        log("IPC Pipe NOT OPENED (" + why + ")");
        return ConnectionFailed;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    int error = 0;
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
        // Each attempt gets a fresh socket, since a failed one is closed below.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            break;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            // The runtime folder is private, but a socket of another user
            // must never receive this user's waypoints.
            const auto peer = PeerCredentials::of(fd);
            if (!peer || peer->userId != getuid()) {
                close(fd);
                log("IPC Pipe NOT OPENED (peer of another user)");
                return ConnectionFailed;
            }
            // Published only after the user check, and before onConnected, which therefore runs
            // with ioMutex held and the pipe already usable by write on this thread. The reader
            // has not taken the descriptor yet, so ownership starts out false.
            m_pipeFd = fd;
            m_readerOwnsPipe = false;
            log("IPC Pipe OPENED (hPipe=" + std::to_string(fd) + ")");
            onConnected();
            return NoError;
        }
        // Saved before close, which may overwrite errno.
        error = errno;
        close(fd);
        // A full listen queue is the busy pipe: wait a little and try again.
        if (error != EAGAIN)
            break;
        struct timespec pause { 0, 20 * 1000 * 1000 };
        nanosleep(&pause, nullptr);
    }
    // No socket, or nobody listening on it: the recorder is not running.
    if ((error == ENOENT || error == ECONNREFUSED) && mayStart)
        return launchRecorder();
    log("IPC Pipe NOT OPENED (" + std::to_string(error) + ")");
    return ConnectionFailed;
}

// NoError means that the process was started, not that it listens yet; m_pipeFd is left as it was.
Error WinController::launchRecorder()
{
    const auto command = IpcSettings::value(kCommandValue);
    if (!command) {
        const auto files = IpcSettings::files();
        log(std::string("IPC MISSING VALUE ") + quotedName(kCommandValue) + " in "
            + quotedName(files.empty() ? std::string("Quorvane/Tessaline.conf") : files.back()) + " [IPC]");
        return ConnectionFailed;
    }
    // The command is split into words here and run directly, without a shell, so shell syntax such
    // as pipes or variables has no effect.
    const std::vector<std::string> argv = CommandLine::split(*command);
    log("IPC Command: " + *command);
    if (argv.empty()) {
        log("IPC CreateProcess() FAILED (empty command)");
        return ConnectionFailed;
    }
    std::string folder = CommandLine::programFolder(argv.front());
    struct stat info {};
    // A folder that does not exist would make the whole spawn fail at its change of directory.
    // Cleared, it lets the child inherit the current one.
    if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        folder.clear();
    pid_t pid = 0;
    // A program name without a slash, such as "recorder", is searched in PATH; one with a slash is
    // used as a path.
    if (!spawn(argv, folder, argv.front().find('/') == std::string::npos, &pid)) {
        log("IPC CreateProcess() FAILED (" + std::to_string(errno) + ")");
        return ConnectionFailed;
    }
    log("IPC CreateProcess() SUCCEEDED (PID = " + std::to_string(pid) + ")");
    return NoError;
}

bool WinController::spawn(const std::vector<std::string> &argv, const std::string &folder, bool searchPath,
                          pid_t *pid)
{
    std::vector<char *> args;
    // The pointers refer to the strings in argv, which must stay unchanged until the spawn call
    // returns. The list has to end with a null pointer.
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The child starts with default signal handling and an empty mask
    // whatever the host set up, in a session of its own so that the host's
    // terminal signals do not end it.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    const int rc = searchPath ? posix_spawnp(pid, args[0], &actions, &attributes, args.data(), environ)
                              : posix_spawn(pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        // posix_spawn returns its error code rather than setting errno. It is copied there, after
        // the cleanup calls, because launchRecorder logs errno.
        errno = rc;
        return false;
    }
    // The recorder outlives this controller; whenever it ends, it is reaped.
    if (!ChildReaper::adopt(*pid))
        log("IPC Child " + std::to_string(*pid) + " NOT WATCHED (thread)");
    return true;
}

// Sends the frame and its NUL completely or closes the pipe. ioMutex is held throughout, so frames
// from two threads cannot interleave.
Error WinController::write(const std::string &frame)
{
    std::lock_guard lock(ioMutex);
    if (m_pipeFd < 0)
        return PipeClosed;
    const char *data = frame.c_str();
    const std::size_t total = frame.size() + 1; // with the terminating NUL
    std::size_t sent = 0;
    int error = 0;
    // The time limit applies to a stall, not to the whole frame: each successful send below renews
    // it, so a large frame to a slow but steady recorder still gets through.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    while (sent < total) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that could end the
        // host. MSG_DONTWAIT keeps send from blocking past the deadline.
        const ssize_t n = ::send(m_pipeFd, data + sent, total - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += std::size_t(n);
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            pollfd p { m_pipeFd, POLLOUT, 0 };
            // When poll times out it returns 0 and the loop tries send once more; if the buffer is
            // still full, no time is left and the write ends with ETIMEDOUT.
            if (left > 0 && poll(&p, 1, int(left)) >= 0)
                continue;
            error = ETIMEDOUT;
            break;
        }
        error = n < 0 ? errno : EPIPE;
        break;
    }
    if (sent == total)
        return NoError;
    log("IPC Pipe WRITE ERROR (" + std::to_string(error) + ")");
    // Part of the frame may already be sent, and a following frame would be read as its
    // continuation. Dropping the connection keeps later frames apart.
    closePipeLocked();
    return PipeClosed;
}

// Runs on the reader thread. The base class sees the message first, then the text is searched for
// a window handle to raise.
void WinController::handleMessage(const char *message)
{
    Controller::handleMessage(message);
    static constexpr char kKey[] = "window-handle:0x";
    const char *found = message ? std::strstr(message, kKey) : nullptr;
    if (!found)
        return;
    unsigned long handle = 0;
    // The offset skips the 16 characters of the key, without its NUL, so "window-handle:0x1a2b" is
    // read from "1a2b" and gives 6699. Text with no hex digits after the key is ignored.
    if (std::sscanf(found + sizeof kKey - 1, "%lx", &handle) == 1)
        bringToFront(handle);
}

void WinController::bringToFront(unsigned long windowHandle)
{
    if (!WindowActivation::activate(windowHandle))
        log("IPC Window 0x" + [&] { char b[32]; std::snprintf(b, sizeof b, "%lx", windowHandle); return std::string(b); }()
            + " NOT ACTIVATED");
}

// Called on the worker thread for a Disconnect request, after the reader has closed the socket.
void WinController::onDisconnected()
{
    Controller::onDisconnected();
    log("IPC Pipe DISCONNECTED");
}

unsigned long long WinController::processId() { return static_cast<unsigned long long>(getpid()); }

// The kernel separates the arguments with NUL bytes. The three arguments prog, a b and an empty
// one become: prog "a b" "".
String WinController::commandLine()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string line;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        // A last argument without a NUL still counts, and start then passes the end and stops the
        // loop.
        if (end == std::string::npos)
            end = raw.size();
        const std::string arg = raw.substr(start, end - start);
        if (!line.empty())
            line += ' ';
        // Quoted so that the line splits back into the same words.
        if (arg.empty() || arg.find_first_of(" \t\"\\") != std::string::npos) {
            line += '"';
            for (char c : arg) {
                if (c == '"' || c == '\\')
                    line += '\\';
                line += c;
            }
            line += '"';
        } else {
            line += arg;
        }
        start = end + 1;
    }
    return fromUtf8(line);
}

unsigned long long WinController::tickCount()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The monotonic clock is used so that setting the system time does not shift the ticks.
    const unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ull
        + static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
    // The 32-bit tick of the agreed clock, zero-extended.
    return ms & 0xFFFFFFFFull;
}

unsigned int WinController::elapsedTicksSince(unsigned long long timeMs)
{
    // Unsigned 32-bit subtraction stays right across one wrap of the tick: from 4294967290 to 10
    // it gives 16. Intervals of 2^32 ms, about 49.7 days, or longer cannot be told apart from
    // shorter ones.
    return static_cast<unsigned int>(tickCount()) - static_cast<unsigned int>(timeMs);
}

Error WinController::openUrl(const std::string &address)
{
    pid_t pid = 0;
    // The address is a single argument, whatever characters it holds. NoError means that xdg-open
    // was started, not that it opened the address.
    return spawn({"xdg-open", address}, std::string(), true, &pid) ? NoError : OperationFailed;
}

void WinController::post(Request request)
{
    {
        std::lock_guard lock(m_workerMutex);
        // Requests run in the order they were posted, and equal ones are not merged; a second
        // Reconnect finds the pipe open and does nothing.
        m_requests.push_back(request);
    }
    m_workerWake.notify_all();
}

void WinController::workerLoop()
{
    std::unique_lock lock(m_workerMutex);
    while (true) {
        // Checked before the queue, so requests still waiting at shutdown are dropped.
        if (m_workerStop)
            return;
        if (m_requests.empty()) {
            // A wake-up without a request is harmless, as the loop checks the flag and the queue
            // again.
            m_workerWake.wait(lock);
            continue;
        }
        const Request request = m_requests.front();
        m_requests.pop_front();
        // The request runs unlocked so that post and stopThreads need not wait for a slow
        // connection attempt.
        lock.unlock();
        if (request == Request::Disconnect) {
            onDisconnected();
        } else {
            connectPipe(false);
            bool closed;
            {
                std::lock_guard io(ioMutex);
                closed = m_pipeFd < 0;
            }
            // Wait for the recorder to signal again before the next attempt.
            if (closed && m_workerReadyEvent)
                m_workerReadyEvent->reset();
        }
        lock.lock();
    }
}

bool WinController::pauseReader(int ms)
{
    pollfd p { m_stopFd, POLLIN, 0 };
    // A timeout gives 0, so without a stop request this is simply a pause of ms milliseconds.
    return poll(&p, 1, ms) > 0; // true when asked to stop
}

void WinController::readerLoop()
{
    // The reader's own copy of the descriptor. It stays valid after another thread has set
    // m_pipeFd to -1, because only the reader closes a descriptor it has taken over.
    int fd = -1;
    MessageFramer messages;
    NamedEvent &ready = *m_readerReadyEvent;
    // Can be negative, in which case there is nothing to poll and the loop checks the event once a
    // second.
    const int watchFd = ready.watchDescriptor();

    while (true) {
        if (fd >= 0) {
            pollfd p[2] = {{m_stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
            if (poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (p[0].revents)
                break;
            const ssize_t n = recv(fd, messages.space(), messages.spaceSize(), 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // 0 means that the peer closed the connection or closePipeLocked shut it down; both
            // end here.
            if (n <= 0) {
                {
                    std::lock_guard lock(ioMutex);
                    // After closePipeLocked, m_pipeFd is already -1 or names a newer connection,
                    // which must not be cleared. Only the reader's own old descriptor is closed
                    // below.
                    if (m_pipeFd == fd) {
                        m_pipeFd = -1;
                        m_readerOwnsPipe = false;
                        log("IPC Pipe CLOSED");
                    }
                }
                close(fd);
                fd = -1;
                // A message the broken connection cut short is discarded.
                messages.clear();
                // The notice is left to the worker, so the reader can go on to watch for the next
                // connection.
                post(Request::Disconnect);
                if (pauseReader(100))
                    break;
                continue;
            }
            if (!messages.received(std::size_t(n), [this](const char *message) { handleMessage(message); })) {
                log("IPC Reader ended (out of memory)");
                break;
            }
            continue;
        }

        // No connection: wait for stop, a new connection or the recorder's
        // ready signal, in that order of precedence.
        const bool readySet = ready.isSet();
        pollfd p[3] = {{m_stopFd, POLLIN, 0}, {m_connectedFd, POLLIN, 0}, {watchFd, POLLIN, 0}};
        // An event that is already set makes the timeout 0, so the poll only looks for stop and a
        // new connection before the reconnect is posted. Otherwise it waits without limit, or 1000
        // ms when there is no watch descriptor.
        if (poll(p, watchFd >= 0 ? 3 : 2, readySet ? 0 : (watchFd >= 0 ? -1 : 1000)) < 0 && errno != EINTR)
            break;
        if (p[0].revents)
            break;
        if (p[1].revents) {
            // Drained before m_pipeFd is read, so a connection made later signals again. If the
            // pipe was closed in the meantime, the reader simply goes back to waiting.
            drainFd(m_connectedFd);
            std::lock_guard lock(ioMutex);
            if (m_pipeFd >= 0) {
                fd = m_pipeFd;
                m_readerOwnsPipe = true;
            }
            continue;
        }
        if (watchFd >= 0 && p[2].revents)
            ready.drainWatch();
        if (ready.isSet()) {
            post(Request::Reconnect);
            // Gives the worker time to connect or to reset the event before it is checked again.
            if (pauseReader(100))
                break;
        }
    }
    // Reached when the loop ends while connected, by stop or by an error. If m_pipeFd no longer
    // matches, nobody else will close this descriptor.
    if (fd >= 0) {
        std::lock_guard lock(ioMutex);
        if (m_pipeFd == fd) {
            // Handed back so that shutdown closes it.
            m_readerOwnsPipe = false;
        } else {
            close(fd);
        }
    }
}

} // namespace Tessaline
