/*
 * Drives a WinController against a recorder played by the test, over a Unix socket carrying
 * NUL-terminated text frames. TestServer accepts the connection, collects frames on a reader
 * thread and sends replies, while eventually polls for effects that arrive asynchronously. The
 * controller opens with CONNECT, SUBSCRIBE and a state query, passes state messages to its
 * observers, and keeps unsent frames until a ready event leads to a new connection. Environment
 * has to be built first in a test, since it redirects the runtime and settings folders. Smaller
 * tests cover command splitting and settings lookup.
 */
#include "WinController.h"
#include "WaypointBuilder.h"
#include "platform/CommandLine.h"
#include "platform/IpcLog.h"
#include "platform/IpcSettings.h"
#include "support/CountingObserver.h"
#include "support/TestTools.h"
#include "tessaline/Waypoint.h"

#include "ipc/IpcNames.h"
#include "ipc/NamedEvent.h"

#include <gtest/gtest.h>

#include <climits>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

using namespace Tessaline;
using TessalineTest::CountingObserver;
using TessalineTest::TempDir;

namespace {

// Checks the condition once more after the deadline, so a success during the last sleep still
// counts. The condition runs at least once even with a timeout of 0.
bool eventually(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

std::string readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Private runtime and settings folders for one test.
struct Environment {
    TempDir dir;
    Environment()
    {
        mkdir(dir.path("run").c_str(), 0700);
        mkdir(dir.path("config").c_str(), 0700);
        mkdir(dir.path("config/Quorvane").c_str(), 0700);
        mkdir(dir.path("machine").c_str(), 0700);
        mkdir(dir.path("machine/Quorvane").c_str(), 0700);
        // The variables are process-wide and stay set after the test, so each test that needs them
        // builds its own Environment before anything that looks up a path.
        setenv("XDG_RUNTIME_DIR", dir.path("run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.path("config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", dir.path("machine").c_str(), 1);
    }
    void userSettings(const std::string &text) { TessalineTest::writeFile(dir.path("config/Quorvane/Tessaline.conf"), text); }
    void machineSettings(const std::string &text) { TessalineTest::writeFile(dir.path("machine/Quorvane/Tessaline.conf"), text); }
};

// A recorder end: listens on the control socket, keeps the frames it
// receives and writes what the test asks.
class TestServer {
public:
    TestServer() { listenNow(); }
    // Listening ends first: once the acceptor is joined, no new client or reader can appear behind
    // dropClient.
    ~TestServer()
    {
        stopListening();
        dropClient();
    }

    void listenNow()
    {
        const std::string path = IpcNames::pipeSocketPath(IpcNames::controlPipeName);
        unlink(path.c_str());
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(m_listener, 4) != 0)
            ADD_FAILURE() << "cannot listen on " << path;
        // Runs until accept4 fails, which stopListening brings about. A new connection replaces
        // the old one, whose reader is joined before the new descriptor is stored.
        m_acceptor = std::thread([this] {
            while (true) {
                const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                dropClient();
                {
                    std::lock_guard lock(m_mutex);
                    m_client = fd;
                    ++m_connections;
                }
                m_readers.emplace_back([this, fd] { readFrom(fd); });
            }
        });
    }

    void stopListening()
    {
        // Shutting the socket down wakes a blocked accept4, without which the join below could
        // wait forever. A second call finds nothing left to stop.
        if (m_listener >= 0) {
            ::shutdown(m_listener, SHUT_RDWR);
            close(m_listener);
            m_listener = -1;
        }
        if (m_acceptor.joinable())
            m_acceptor.join();
        unlink(IpcNames::pipeSocketPath(IpcNames::controlPipeName).c_str());
    }

    void dropClient()
    {
        // The descriptor is taken out under the lock, but the readers are joined without it,
        // because readFrom needs the same mutex to store a frame and the two would deadlock.
        // Shutdown makes their recv return; close waits for the join so the number cannot be
        // reused under a running reader.
        int fd;
        {
            std::lock_guard lock(m_mutex);
            fd = m_client;
            m_client = -1;
        }
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        for (auto &reader : m_readers)
            reader.join();
        m_readers.clear();
        if (fd >= 0)
            close(fd);
    }

    void send(const std::string &bytes)
    {
        std::lock_guard lock(m_mutex);
        // MSG_NOSIGNAL turns a write to a closed peer into an error result instead of a SIGPIPE
        // that ends the process. A failed assertion leaves this function, not the calling test.
        ASSERT_EQ(::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    std::vector<std::string> frames()
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    int connections()
    {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }

private:
    void readFrom(int fd)
    {
        // Holds bytes not yet closed by a NUL. Reads and frames need not line up: if one recv
        // brings A, a NUL and B, frame A is stored without its NUL and B waits for more.
        std::string pending;
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            pending.append(buffer, std::size_t(n));
            std::size_t nul;
            while ((nul = pending.find('\0')) != std::string::npos) {
                std::lock_guard lock(m_mutex);
                m_frames.push_back(pending.substr(0, nul));
                pending.erase(0, nul + 1);
            }
        }
    }

    int m_listener = -1;
    int m_client = -1;
    int m_connections = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_readers;
    std::mutex m_mutex;
    // Grows across connections and is never cleared, so a test notes the size to find where a
    // later connection begins.
    std::vector<std::string> m_frames;
};

bool hasFrame(TestServer &server, const std::string &start, std::size_t from = 0)
{
    const auto frames = server.frames();
    for (std::size_t i = from; i < frames.size(); ++i) {
        if (frames[i].rfind(start, 0) == 0)
            return true;
    }
    return false;
}

} // namespace

TEST(CommandLine, SplitsLikeAStoredCommandLine)
{
    // Quotes join text and may open inside a word, so a"b c"d is the one word ab cd, and an empty
    // pair gives an empty word. A backslash keeps the next quote or backslash literally, an
    // unclosed quote runs to the end, and shell characters such as $ and | mean nothing.
    struct Case { const char *command; std::vector<std::string> words; };
    const Case cases[] = {
        {"/opt/vidorra/Vidorra -hide", {"/opt/vidorra/Vidorra", "-hide"}},
        {"\"/opt/my apps/Vidorra\" -hide", {"/opt/my apps/Vidorra", "-hide"}},
        {"  a\t b  ", {"a", "b"}},
        {"a\"b c\"d", {"ab cd"}},
        {"say \\\"hi\\\" \\\\x", {"say", "\"hi\"", "\\x"}},
        {"\"\" x", {"", "x"}},
        {"\"unclosed arg", {"unclosed arg"}},
        {"$HOME;rm *|x", {"$HOME;rm", "*|x"}},
        {"", {}},
    };
    for (const Case &item : cases)
        EXPECT_EQ(CommandLine::split(item.command), item.words) << item.command;
    EXPECT_EQ(CommandLine::programFolder("/opt/my apps/Vidorra"), "/opt/my apps");
    EXPECT_EQ(CommandLine::programFolder("Vidorra"), "");
}

TEST(IpcSettings, UserValuesHideMachineValuesAndQuotesAreDecoded)
{
    Environment env;
    // Pipe under General is not in the ipc section, so the machine file supplies it. Section and
    // key names match in either case, spaces around key and value go, and the unquoted value keeps
    // its backslashes while the quoted one has its escapes decoded.
    env.userSettings("[General]\nPipe=elsewhere\n[ipc]\nCommand=\"\\\"/opt/a b/V\\\" -hide\"\n");
    env.machineSettings("[IPC]\nCommand=/usr/bin/other\nPipe = \\\\.\\pipe\\machine \nPipeEvent=\"ev\"\n");
    EXPECT_EQ(IpcSettings::value("Command"), std::optional<std::string>("\"/opt/a b/V\" -hide"));
    EXPECT_EQ(IpcSettings::value("pipe"), std::optional<std::string>("\\\\.\\pipe\\machine"));
    EXPECT_EQ(IpcSettings::value("PipeEvent"), std::optional<std::string>("ev"));
    EXPECT_EQ(IpcSettings::value("Missing"), std::nullopt);
}

TEST(WinController, TalksToTheRecorderOverItsSocket)
{
    Environment env;
    TestServer server;
    WinController controller;
    ASSERT_EQ(controller.initialize(), NoError);
    CountingObserver observer;
    controller.addObserver(&observer);

    ASSERT_TRUE(eventually([&] { return server.frames().size() >= 3; }));
    const auto frames = server.frames();
    // Receipt numbers count up from 1 within one controller, which is why later frames can be
    // matched by exact number.
    EXPECT_EQ(frames[0], "CONNECT\nreceipt:1\nprocess-id:" + std::to_string(getpid()) + "\n");
    EXPECT_EQ(frames[1], "SUBSCRIBE\nreceipt:2\n");
    EXPECT_EQ(frames[2], "SEND\nreceipt:3\nquery:recording-state\n");

    // A message split across two reads.
    server.send("MESSAGE\nrecording-");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The length of 14 is 13 characters and the NUL that completes the message; until that arrives
    // the controller has only a partial message.
    server.send(std::string("state:started\0", 14));
    ASSERT_TRUE(eventually([&] { return observer.started == 1; }));
    // Two messages in one read, with empty ones between.
    server.send(std::string("MESSAGE\nrecording-state:paused\0\0\0MESSAGE\nrecording-state:resumed\0", 66));
    ASSERT_TRUE(eventually([&] { return observer.resumed == 1; }));
    EXPECT_EQ(observer.paused, 1);
    // Longer than the first buffer.
    server.send("RECEIPT\nreceipt-id:3\nnote:" + std::string(5000, 'x') + "\nrecording-state:paused" + std::string(1, '\0'));
    // State is taken from a RECEIPT as well as from a MESSAGE, here in the answer to query 3.
    ASSERT_TRUE(eventually([&] { return observer.paused == 2; }));
    EXPECT_TRUE(controller.isCapturePaused());

    // Asks the recorder to stop but does not notify observers by itself. The server never reports
    // a stop and the observer leaves before cleanup, so observer.stopped is still 0 at the end.
    EXPECT_EQ(controller.stopCapture(), NoError);
    ASSERT_TRUE(eventually([&] { return hasFrame(server, "SEND\nreceipt:4\naction:stop-recording\n"); }));

    controller.removeObserver(&observer);
    EXPECT_EQ(controller.cleanup(), NoError);
    ASSERT_TRUE(eventually([&] { return hasFrame(server, "DISCONNECT\nreceipt:5\n"); }));
    EXPECT_EQ(observer.stopped, 0);
}

TEST(WinController, ReconnectsWhenTheRecorderSignalsReady)
{
    Environment env;
    TestServer server;
    WinController controller;
    ASSERT_EQ(controller.initialize(), NoError);
    CountingObserver observer;
    controller.addObserver(&observer);
    ASSERT_TRUE(eventually([&] { return server.frames().size() >= 3; }));
    server.send(std::string("MESSAGE\nrecording-state:started\0", 32));
    ASSERT_TRUE(eventually([&] { return observer.started == 1; }));

    // The recorder drops the connection: the running capture is over.
    server.dropClient();
    ASSERT_TRUE(eventually([&] { return observer.stopped == 1; }));
    EXPECT_FALSE(controller.isCapturing());

    // Frames written meanwhile wait for the next connection.
    Waypoint *w = WaypointBuilder::make(L"Tools", 1);
    // The report fails once the controller has noticed the closed pipe, but its frame is kept for
    // later.
    ASSERT_TRUE(eventually([&] { return controller.report(w) == PipeClosed; }));
    Waypoint::destroy(w);
    EXPECT_EQ(server.connections(), 1);

    const std::size_t before = server.frames().size();
    NamedEvent ready(IpcNames::readyEventName);
    ASSERT_TRUE(ready.set());
    ASSERT_TRUE(eventually([&] { return hasFrame(server, "SEND\nreceipt:", before) && server.frames().size() >= before + 4; }));
    // Four new frames are due: CONNECT, SUBSCRIBE, the state query and the waiting report. The
    // report comes last although its number, 4, was given out before theirs, because the handshake
    // has to open the connection.
    const auto frames = server.frames();
    EXPECT_EQ(frames[before].rfind("CONNECT\nreceipt:", 0), 0u);
    EXPECT_EQ(frames[before + 1].rfind("SUBSCRIBE\n", 0), 0u);
    EXPECT_EQ(frames[before + 3].rfind("SEND\nreceipt:4\nreport:waypoint\n\n<waypoint", 0), 0u) << frames[before + 3];
    EXPECT_EQ(server.connections(), 2);

    // The new connection delivers messages again.
    server.send(std::string("MESSAGE\nrecording-state:started\0", 32));
    ASSERT_TRUE(eventually([&] { return observer.started == 2; }));
    controller.removeObserver(&observer);
    EXPECT_EQ(controller.cleanup(), NoError);
}

TEST(WinController, AFailedReconnectionResetsTheReadyEvent)
{
    Environment env;
    auto server = std::make_unique<TestServer>();
    WinController controller;
    ASSERT_EQ(controller.initialize(), NoError);
    ASSERT_TRUE(eventually([&] { return server->frames().size() >= 3; }));
    server.reset(); // the recorder is gone

    NamedEvent ready(IpcNames::readyEventName);
    ASSERT_TRUE(ready.set());
    // The event has to be reset even though connecting failed; left set, it would keep announcing
    // a recorder that is not there.
    EXPECT_TRUE(eventually([&] { return !ready.isSet(); }));
    EXPECT_NE(readFile(IpcLog::path()).find("IPC Connection FAILED"), std::string::npos);
    EXPECT_EQ(controller.cleanup(), NoError);
}

TEST(WinController, WithoutRecorderAndCommandStartupFails)
{
    Environment env;
    WinController controller;
    EXPECT_EQ(controller.initialize(), ConnectionFailed);
    EXPECT_FALSE(controller.isInitialized());
    const std::string log = readFile(IpcLog::path());
    EXPECT_NE(log.find("IPC MISSING VALUE \"Command\""), std::string::npos) << log;
    // The host program and the library it loaded (here linked into it).
    char self[PATH_MAX] = {};
    // readlink adds no terminator; the zeroed buffer and the spare byte provide it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_NE(log.find(std::string("Executable: \"") + self + '"'), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("Library: \"") + self + '"'), std::string::npos) << log;
    struct stat info {};
    ASSERT_EQ(stat(IpcLog::path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WinController, CommandStartsTheRecorderWhichThenReceivesTheQueuedFrames)
{
    Environment env;
    const std::string folder = env.dir.path("my recorder");
    mkdir(folder.c_str(), 0700);
    const std::string helper = folder + "/start recorder";
    const std::string out = env.dir.path("received");
    // Listens, announces itself through the ready marker, records every frame
    // and its working folder, and ends after DISCONNECT.
    TessalineTest::writeFile(helper, std::string(R"(#!/usr/bin/env python3
import os, socket, sys, time
run = os.environ["XDG_RUNTIME_DIR"]
with open(sys.argv[1] + ".cwd", "w") as f:
    f.write(os.getcwd())
path = os.path.join(run, "com.quorvane.tessaline.control")
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(path)
s.listen(1)
open(os.path.join(run, "com.quorvane.tessaline.control.event.set"), "w").close()
c, _ = s.accept()
data = b""
while b"DISCONNECT\n" not in data:
    chunk = c.recv(65536)
    if not chunk:
        break
    data += chunk
    with open(sys.argv[1] + ".part", "wb") as f:
        f.write(data)
os.rename(sys.argv[1] + ".part", sys.argv[1])
os.unlink(path)
time.sleep(0.5)
)"));
    chmod(helper.c_str(), 0700);
    // The machine command names no existing program, so the test passes only if the user's value
    // wins.
    env.machineSettings("[IPC]\nCommand=/nonexistent/recorder\n");
    env.userSettings("[IPC]\nCommand=\"\\\"" + helper + "\\\" " + out + "\"\n");

    WinController controller;
    ASSERT_EQ(controller.initialize(), NoError);
    Waypoint *w = WaypointBuilder::make(L"Tools", 1);
    // The helper is still starting, so the report is queued under receipt 1 and CONNECT, made
    // later, gets 2.
    EXPECT_EQ(controller.report(w), PipeClosed);
    Waypoint::destroy(w);

    // The .part file grows as data arrives; waiting for the waypoint here makes sure it was
    // delivered before cleanup ends the connection.
    ASSERT_TRUE(eventually([&] { return TessalineTest::fileExists(out + ".part") && readFile(out + ".part").find("<waypoint") != std::string::npos; }));
    EXPECT_EQ(controller.cleanup(), NoError);
    // The helper renames its file only when it has finished receiving, so the final name means
    // complete content.
    ASSERT_TRUE(eventually([&] { return TessalineTest::fileExists(out); }));
    const std::string received = readFile(out);
    EXPECT_EQ(received.rfind(std::string("CONNECT\nreceipt:2\nprocess-id:") + std::to_string(getpid()) + "\n", 0), 0u) << received;
    EXPECT_NE(received.find(std::string("SEND\nreceipt:1\nreport:waypoint\n\n<waypoint")), std::string::npos) << received;
    EXPECT_NE(received.find("DISCONNECT\nreceipt:"), std::string::npos);
    // The recorder is started in its own program's folder, not in that of the host.
    EXPECT_EQ(readFile(out + ".cwd"), folder);

    // The recorder ends after the controller stopped (it outlives the
    // DISCONNECT by half a second): it is reaped all the same, no zombie.
    const std::string log = readFile(IpcLog::path());
    const std::string started = "IPC CreateProcess() SUCCEEDED (PID = ";
    const std::size_t at = log.find(started);
    ASSERT_NE(at, std::string::npos) << log;
    const pid_t pid = pid_t(std::stol(log.substr(at + started.size())));
    ASSERT_GT(pid, 0);
    // A zombie keeps its /proc entry until its parent waits for it, so the entry going away shows
    // that the process was reaped.
    EXPECT_TRUE(eventually([&] { return !TessalineTest::fileExists("/proc/" + std::to_string(pid)); }, 20000))
        << "/proc/" << pid << "/stat: " << readFile("/proc/" + std::to_string(pid) + "/stat");
}
