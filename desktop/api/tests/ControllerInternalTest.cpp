/*
 * Drives the Controller without a real pipe, by way of a subclass that records written frames and
 * can make writes or connections fail. The tests call actions or feed in messages, then compare
 * the recorded text, the state flags and the observer counts. Receipt numbers tie much of this
 * together: a frame gets its number when it is built and keeps it while queued, so the numbers
 * show what was resent and in which order. The last tests cover observers that change the set
 * during a call, and several threads working at once.
 */
#include "Controller.h"
#include "WaypointBuilder.h"
#include "support/CountingObserver.h"
#include "tessaline/Attribute.h"
#include "tessaline/AttributeList.h"
#include "tessaline/Waypoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Tessaline;
using TessalineTest::CountingObserver;

namespace {

// A controller whose platform is a list of written frames. `pipeOpen`
// decides whether writes succeed; connect() "opens" it and runs onConnected
// as the real platform does.
class FakeController : public Controller {
public:
    using Controller::handleMessage;
    using Controller::onConnected;
    using Controller::onDisconnected;

    // Guards frames, failingWrites and writeCount while threads write. The flags and ticks are
    // atomic because tests change them from outside the lock.
    std::mutex mutex;
    std::vector<std::string> frames;
    std::vector<std::string> urls;
    // Starts open, so a fresh controller needs no connection frames and its first action has
    // receipt 1.
    std::atomic<bool> pipeOpen{true};
    std::atomic<bool> canConnect{true};
    // Write attempts counted from 1; those listed here fail.
    int writeCount = 0;
    std::set<int> failingWrites;
    std::atomic<unsigned long long> ticks{5000};
    Error startupResult = NoError;
    int shutdowns = 0;

    // Hands over the recorded frames and empties the record, so that each check sees only what was
    // written since the last call.
    std::vector<std::string> taken()
    {
        std::lock_guard lock(mutex);
        auto copy = frames;
        frames.clear();
        return copy;
    }

protected:
    Error startup() override { return startupResult; }
    Error shutdown() override { ++shutdowns; return NoError; }
    Error write(const std::string &frame) override
    {
        // A write to a closed pipe returns before the counter moves, so failingWrites numbers only
        // the attempts made while the pipe is open.
        if (!pipeOpen)
            return PipeClosed;
        std::lock_guard lock(mutex);
        if (failingWrites.count(++writeCount))
            return PipeClosed;
        frames.push_back(frame);
        return NoError;
    }
    Error connect() override
    {
        std::lock_guard lock(ioMutex);
        // The check is made under ioMutex. If two threads find the pipe closed, the second one
        // sees it open here and does not send the connection frames again.
        if (pipeOpen)
            return NoError;
        if (!canConnect)
            return ConnectionFailed;
        pipeOpen = true;
        onConnected();
        return NoError;
    }
    unsigned long long processId() override { return 4242; }
    String commandLine() override { return L"/opt/host/bin/host -project \"a b\""; }
    unsigned long long tickCount() override { return ticks; }
    // The difference is taken in unsigned arithmetic, so it stays right when the low 32 bits wrap.
    // With ticks at 9000 and t at 5000 it gives 4000.
    unsigned int elapsedTicksSince(unsigned long long t) override { return unsigned(ticks) - unsigned(t); }
    Error openUrl(const std::string &address) override
    {
        urls.push_back(address);
        return NoError;
    }
};

// Makes a waypoint that the controller treats as the product's own: it is kept and reported again
// on later connections. The caller destroys the returned object.
Waypoint *product(const wchar_t *name)
{
    Waypoint *w = WaypointBuilder::make(L"Products", 100);
    w->addAttribute(L"ProductName", Variant(name));
    return w;
}

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    // The search goes on one character after the last match, so overlapping matches count as well.
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

} // namespace

// Each action writes exactly one frame and takes the next receipt, so the order of the table
// matters: a row moved or added shifts the numbers after it. In the table, only start-recording
// and show-window carry the process id.
TEST(Controller, ActionFramesAreExactAndReceiptsRise)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    struct Case { Error (Controller::*action)(); std::string frame; };
    const Case cases[] = {
        {&Controller::startCapture, "SEND\nreceipt:1\naction:start-recording\nprocess-id:4242\n"},
        {&Controller::pauseCapture, "SEND\nreceipt:2\naction:pause-recording\n"},
        {&Controller::resumeCapture, "SEND\nreceipt:3\naction:resume-recording\n"},
        {&Controller::stopCapture, "SEND\nreceipt:4\naction:stop-recording\n"},
        {&Controller::showUtility, "SEND\nreceipt:5\naction:show-window\nprocess-id:4242\n"},
        {&Controller::openWebsite, "SEND\nreceipt:6\naction:open-website\n"},
        {&Controller::openFAQ, "SEND\nreceipt:7\naction:open-FAQ\n"},
    };
    for (const Case &item : cases) {
        EXPECT_EQ((c.*item.action)(), NoError);
        EXPECT_EQ(c.taken(), std::vector<std::string>{item.frame});
    }
    EXPECT_TRUE(c.urls.empty());

    // cleanup says goodbye with receipt 8, the number after the seven actions. A second cleanup
    // finds nothing to close.
    EXPECT_EQ(c.cleanup(), NoError);
    EXPECT_EQ(c.taken(), std::vector<std::string>{"DISCONNECT\nreceipt:8\n"});
    EXPECT_EQ(c.cleanup(), NotInitialized);
}

// Before initialize, the capture actions and report fail, but the three page actions still succeed
// by opening a web address. No frame is written, and both time functions give 0.
TEST(Controller, WithoutInitializeActionsFailAndPagesOpenInTheBrowser)
{
    FakeController c;
    EXPECT_EQ(c.startCapture(), NotInitialized);
    EXPECT_EQ(c.stopCapture(), NotInitialized);
    Waypoint *p = product(L"x");
    EXPECT_EQ(c.report(p), NotInitialized);
    Waypoint::destroy(p);
    EXPECT_EQ(c.showUtility(), NoError);
    EXPECT_EQ(c.openWebsite(), NoError);
    EXPECT_EQ(c.openFAQ(), NoError);
    const std::string base = Controller::websiteBase();
    EXPECT_EQ(base.rfind("https://", 0), 0u);
    EXPECT_EQ(c.urls, (std::vector<std::string>{base + "/Utility/Download", base + "/", base + "/FAQ"}));
    EXPECT_TRUE(c.taken().empty());
    EXPECT_EQ(c.currentTime(), 0u);
    EXPECT_EQ(c.elapsedTimeSince(10), 0u);
}

// A failed startup is followed by one shutdown, and initialize may then be tried again. Calling it
// once more when already initialised succeeds without another shutdown.
TEST(Controller, FailedStartupShutsDownAndStaysUninitialised)
{
    FakeController c;
    c.startupResult = ConnectionFailed;
    EXPECT_EQ(c.initialize(), ConnectionFailed);
    EXPECT_EQ(c.shutdowns, 1);
    EXPECT_FALSE(c.isInitialized());
    // The state is checked before the argument: null gives NotInitialized here, but
    // InvalidArgument once the controller is initialised.
    EXPECT_EQ(c.addObserver(nullptr), NotInitialized);
    c.startupResult = NoError;
    EXPECT_EQ(c.initialize(), NoError);
    EXPECT_EQ(c.initialize(), NoError);
    EXPECT_EQ(c.shutdowns, 1);
}

TEST(Controller, UnsentFramesFollowTheNextConnectionWithTheirReceipts)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    Waypoint *p = product(L"Host");
    ASSERT_EQ(c.report(p), NoError);
    Waypoint::destroy(p);
    // Drops the first report, receipt 1, so that the frames checked below are those of the
    // reconnection.
    c.taken();

    c.pipeOpen = false;
    c.canConnect = false;
    EXPECT_EQ(c.stopCapture(), ConnectionFailed); // no frame built
    Waypoint *tool = WaypointBuilder::make(L"Tools", 7);
    // An action tries to connect first and builds no frame if that fails, so it uses up no
    // receipt. A report builds its frame without connecting, and the frame waits in the queue when
    // the write fails.
    EXPECT_EQ(c.report(tool), PipeClosed); // receipt 2, queued
    Waypoint::destroy(tool);

    c.canConnect = true;
    c.ticks = 9000;
    EXPECT_EQ(c.pauseCapture(), NoError); // connects first
    const auto frames = c.taken();
    ASSERT_EQ(frames.size(), 6u);
    // The order on a new connection is CONNECT, SUBSCRIBE, the state query, the product waypoint,
    // then the queued frames, and last the action that caused the connection. New frames take
    // receipts 3 to 7, while the queued tool report keeps its 2.
    EXPECT_EQ(frames[0], "CONNECT\nreceipt:3\nprocess-id:4242\n");
    EXPECT_EQ(frames[1], "SUBSCRIBE\nreceipt:4\n");
    EXPECT_EQ(frames[2], "SEND\nreceipt:5\nquery:recording-state\n");
    EXPECT_EQ(frames[3].rfind("SEND\nreceipt:6\nreport:waypoint\n\n<waypoint", 0), 0u) << frames[3];
    // The product waypoint is built again for the connection with the current tick count, 9000,
    // not the 5000 of the first report.
    EXPECT_NE(frames[3].find("timestamp=\"9000\""), std::string::npos) << frames[3];
    EXPECT_EQ(count(frames[3], "ProductCommandLine"), 1);
    EXPECT_EQ(frames[4].rfind("SEND\nreceipt:2\nreport:waypoint\n\n<waypoint", 0), 0u) << frames[4];
    EXPECT_EQ(frames[5], "SEND\nreceipt:7\naction:pause-recording\n");
}

// A resend that fails must end the round and leave the rest queued. If the second frame were still
// tried, it would be write 7, which succeeds, and would overtake the first.
TEST(Controller, AQueuedFrameWhoseResendFailsStaysQueuedInOrder)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    c.failingWrites = {1, 2, 6};
    EXPECT_EQ(c.pauseCapture(), PipeClosed);  // receipt 1
    EXPECT_EQ(c.resumeCapture(), PipeClosed); // receipt 2

    // Writes 3 to 5 are the connection frames, 6 the first queued frame.
    c.onConnected();
    // Only the connection frames, receipts 3 to 5, got through. Write 6 failed and pause stays at
    // the head of the queue.
    EXPECT_EQ(c.taken().size(), 3u);

    c.onConnected();
    const auto frames = c.taken();
    ASSERT_EQ(frames.size(), 5u);
    // The new connection frames take receipts 6 to 8, followed by the two old frames with receipts
    // 1 and 2.
    EXPECT_EQ(frames[0], "CONNECT\nreceipt:6\nprocess-id:4242\n");
    EXPECT_EQ(frames[3], "SEND\nreceipt:1\naction:pause-recording\n");
    EXPECT_EQ(frames[4], "SEND\nreceipt:2\naction:resume-recording\n");

    c.onConnected(); // nothing left over
    EXPECT_EQ(c.taken().size(), 3u);
}

TEST(Controller, TheUnsentQueueDropsTheOldestFramesBeyondItsLimit)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    c.pipeOpen = false;
    // With its header and XML, each report is a little larger than a third of the limit. Two fit
    // in the queue and a third does not, so of four reports the ones with receipts 1 and 2 are
    // dropped.
    const std::wstring big(Controller::kMaxUnsentBytes / 3, L'x');
    for (int i = 0; i < 4; ++i) {
        Waypoint *w = WaypointBuilder::make(L"Tools", 1);
        w->addAttribute(L"CommandName", Variant(String(big.c_str())));
        EXPECT_EQ(c.report(w), PipeClosed);
        Waypoint::destroy(w);
    }
    c.pipeOpen = true;
    c.onConnected();
    const auto frames = c.taken();
    ASSERT_EQ(frames.size(), 5u); // three connection frames, the two newest reports
    EXPECT_EQ(frames[3].rfind("SEND\nreceipt:3\n", 0), 0u);
    EXPECT_EQ(frames[4].rfind("SEND\nreceipt:4\n", 0), 0u);
}

// cleanup succeeds even with the pipe closed. Afterwards a new initialize starts clean: a
// connection sends three frames only, with neither the queued report nor the remembered product,
// and receipts begin at 1 again.
TEST(Controller, CleanupDiscardsTheQueueAndTheProductWaypoint)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    c.pipeOpen = false;
    Waypoint *p = product(L"Host");
    EXPECT_EQ(c.report(p), PipeClosed);
    Waypoint::destroy(p);
    EXPECT_EQ(c.cleanup(), NoError);
    ASSERT_EQ(c.initialize(), NoError);
    c.pipeOpen = true;
    c.onConnected();
    const auto frames = c.taken();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], "CONNECT\nreceipt:1\nprocess-id:4242\n");
}

TEST(Controller, TheProductWaypointIsReportedAgainOnEveryConnection)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    Waypoint *first = product(L"First");
    ASSERT_EQ(c.report(first), NoError);
    // The caller's waypoint got the command line and is still the caller's.
    ASSERT_NE(first->attributes()->find(L"ProductCommandLine"), nullptr);
    // The controller must hold a copy of its own, since the product is reported again after the
    // caller has destroyed its waypoint.
    Waypoint::destroy(first);

    Waypoint *second = product(L"Second");
    // A command line given by the caller is kept, so the report holds the name once and not a
    // second, generated one.
    second->addAttribute(L"ProductCommandLine", Variant(L"given"));
    ASSERT_EQ(c.report(second), NoError);
    Waypoint::destroy(second);
    c.taken();

    for (unsigned long long ticks : {7000ull, 8000ull}) {
        c.ticks = ticks;
        c.onConnected();
        const auto frames = c.taken();
        // Three connection frames and one product report. The second product has replaced the
        // first, and the report carries the tick count of this connection.
        ASSERT_EQ(frames.size(), 4u);
        const std::string &report = frames[3];
        EXPECT_NE(report.find("Second"), std::string::npos) << report;
        EXPECT_EQ(report.find("First"), std::string::npos);
        EXPECT_EQ(count(report, "ProductCommandLine"), 1) << report;
        EXPECT_NE(report.find("given"), std::string::npos);
        EXPECT_NE(report.find("timestamp=\"" + std::to_string(ticks) + "\""), std::string::npos) << report;
    }
}

// A state is taken from a whole "recording-state:word" line, with LF, CRLF or no line end,
// whatever the frame's first word is. A space, another case or extra text makes it no state word.
// "ready" sets its flag but calls no observer, and a paused capture still counts as capturing.
TEST(Controller, StateWordsSetTheFlagsAndCallTheObservers)
{
    struct Case {
        const char *message;
        bool ready, capturing, paused;
        const char *counts; // started, paused, resumed, stopped
    };
    const Case cases[] = {
        {"MESSAGE\nrecording-state:ready\n", true, false, false, "0000"},
        {"MESSAGE\nrecording-state:started\n", false, true, false, "1000"},
        {"MESSAGE\r\nrecording-state:paused\r\n", false, true, true, "0100"},
        {"MESSAGE\nrecording-state:resumed", false, true, false, "0010"},
        {"RECEIPT\nreceipt-id:3\nrecording-state:stopped\n", false, false, false, "0001"},
        // Not state words: nothing changes.
        {"MESSAGE\nrecording-state: paused\n", false, false, false, "0000"},
        {"MESSAGE\nrecording-state:Paused\n", false, false, false, "0000"},
        {"MESSAGE\nrecording-state:paused now\n", false, false, false, "0000"},
        {"MESSAGE\n\n\nstate:paused\n", false, false, false, "0000"},
    };
    for (const Case &item : cases) {
        // A fresh controller for each row, so that no flag set by an earlier message can pass for
        // the result of this one.
        FakeController c;
        ASSERT_EQ(c.initialize(), NoError);
        CountingObserver a, b;
        ASSERT_EQ(c.addObserver(&a), NoError);
        ASSERT_EQ(c.addObserver(&b), NoError);
        c.handleMessage(item.message);
        EXPECT_EQ(c.canStartCapture(), item.ready) << item.message;
        EXPECT_EQ(c.isCapturing(), item.capturing) << item.message;
        EXPECT_EQ(c.isCapturePaused(), item.paused) << item.message;
        EXPECT_EQ(a.counts(), item.counts) << item.message;
        EXPECT_EQ(b.counts(), item.counts) << item.message;
    }
}

// Pause and resume are never both possible: a running capture can be paused, a paused one resumed,
// and both can be stopped.
TEST(Controller, CapabilitiesFollowTheState)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    c.handleMessage("MESSAGE\nrecording-state:started\n");
    EXPECT_TRUE(c.canPauseCapture());
    EXPECT_FALSE(c.canResumeCapture());
    EXPECT_TRUE(c.canStopCapture());
    c.handleMessage("MESSAGE\nrecording-state:paused\n");
    EXPECT_FALSE(c.canPauseCapture());
    EXPECT_TRUE(c.canResumeCapture());
    EXPECT_TRUE(c.canStopCapture());
}

// Losing the pipe counts as a stop only while a capture is running or paused. The final "0101" is
// one pause and one stop; the first and the last disconnection call nobody.
TEST(Controller, ABrokenPipeStopsOnlyARunningCapture)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    CountingObserver o;
    c.addObserver(&o);
    c.onDisconnected();
    EXPECT_EQ(o.counts(), "0000");
    c.handleMessage("MESSAGE\nrecording-state:paused\n");
    c.onDisconnected();
    c.onDisconnected();
    EXPECT_EQ(o.counts(), "0101");
    EXPECT_FALSE(c.isCapturing());
    EXPECT_FALSE(c.isCapturePaused());
}

TEST(Controller, ObserverSetRules)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    CountingObserver o, never;
    EXPECT_EQ(c.addObserver(nullptr), InvalidArgument);
    EXPECT_EQ(c.removeObserver(nullptr), InvalidArgument);
    EXPECT_EQ(c.addObserver(&o), NoError);
    // Adding an observer twice keeps one entry, so the message below calls it once and a single
    // removal is enough. Removing one that was never added is no error.
    EXPECT_EQ(c.addObserver(&o), NoError);
    EXPECT_EQ(c.removeObserver(&never), NoError);
    c.handleMessage("recording-state:started");
    EXPECT_EQ(o.started, 1);
    EXPECT_EQ(c.removeObserver(&o), NoError);
    c.handleMessage("recording-state:stopped");
    EXPECT_EQ(o.stopped, 0);
}

namespace {

// Removes itself and adds a newcomer from inside its own call.
struct ReshufflingObserver : CountingObserver {
    Controller *controller = nullptr;
    FacadeObserver *newcomer = nullptr;
    void captureStarted() override
    {
        CountingObserver::captureStarted();
        // Removal from inside the observer's own call must return at once. Waiting for that call
        // to end, as for a call on another thread, would block forever.
        controller->removeObserver(this);
        controller->addObserver(newcomer);
    }
};

// Removes another observer (which its owner then destroys) from its call.
struct RemovingObserver : CountingObserver {
    Controller *controller = nullptr;
    CountingObserver **victim = nullptr;
    void captureStarted() override
    {
        CountingObserver::captureStarted();
        // The removal comes before the delete, because the controller must not hold a pointer to a
        // freed observer.
        controller->removeObserver(*victim);
        delete *victim;
        *victim = nullptr;
    }
};

} // namespace

// The set may change while a message is being handed out. The change must neither block nor lead
// to a call on an observer that was already removed.
TEST(Controller, ObserversMayChangeTheSetDuringACall)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    CountingObserver newcomer;
    ReshufflingObserver shuffler;
    shuffler.controller = &c;
    shuffler.newcomer = &newcomer;
    c.addObserver(&shuffler);
    c.handleMessage("recording-state:started");
    c.handleMessage("recording-state:started");
    EXPECT_EQ(shuffler.started, 1);
    // Whether the newcomer is called in the round that adds it is left open, so one call or two
    // will do. The second message reaches it for certain.
    EXPECT_GE(newcomer.started, 1);

    // An observer removed and destroyed during a round is not called in it,
    // whichever side of the remover it sorts on.
    FakeController d;
    ASSERT_EQ(d.initialize(), NoError);
    for (int i = 0; i < 8; ++i) {
        auto *victim = new CountingObserver;
        RemovingObserver remover;
        remover.controller = &d;
        remover.victim = &victim;
        d.addObserver(&remover);
        d.addObserver(victim);
        d.handleMessage("recording-state:started"); // ASan reports a call to a freed victim
        d.removeObserver(&remover);
        // The remover is called in either order, so the victim is gone by now. If the victim came
        // first, it was called while still alive.
        EXPECT_EQ(victim, nullptr);
    }
}

namespace {

struct SlowObserver : CountingObserver {
    // A promise can be set only once, so this observer must get a single captureStarted call; a
    // second one would throw.
    std::promise<void> entered;
    std::atomic<bool> finished{false};
    void captureStarted() override
    {
        entered.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
    }
};

} // namespace

// Once removeObserver returns, the caller may destroy the observer, so it has to wait for a call
// still running on another thread.
TEST(Controller, RemoveObserverWaitsForACallOnAnotherThread)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    SlowObserver slow;
    c.addObserver(&slow);
    std::thread reader([&] { c.handleMessage("recording-state:started"); });
    // Waits until the reader is inside the callback. Without this, the removal could come before
    // the call and the test would prove nothing.
    slow.entered.get_future().wait();
    EXPECT_EQ(c.removeObserver(&slow), NoError);
    EXPECT_TRUE(slow.finished);
    reader.join();
}

// Four callers, a thread that breaks and restores the connection, and a reader of state messages
// run against one controller. Frames may be delayed by the queue, but none may be lost, repeated
// or mixed with another.
TEST(Controller, ConcurrentCallersReconnectionsAndMessagesKeepFramesWhole)
{
    FakeController c;
    ASSERT_EQ(c.initialize(), NoError);
    std::atomic<bool> stop{false};
    CountingObserver o;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. Threads 1 and 3 report products, 0 and 2 pause.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (t % 2) {
                    Waypoint *w = product(L"Host");
                    c.report(w);
                    Waypoint::destroy(w);
                } else {
                    c.pauseCapture();
                }
                c.addObserver(&o);
                c.removeObserver(&o);
            }
        });
    }
    std::thread connection([&] {
        while (!stop) {
            c.pipeOpen = false;
            c.onDisconnected();
            c.pipeOpen = true;
            c.onConnected();
        }
    });
    std::thread reader([&] {
        const char *words[] = {"recording-state:started", "recording-state:paused", "recording-state:stopped"};
        for (int i = 0; !stop; ++i)
            c.handleMessage(words[i % 3]);
    });
    for (auto &t : threads)
        t.join();
    // The callers finish first. The connection loop ends with the pipe open, so the last
    // onConnected can send whatever is still queued.
    stop = true;
    connection.join();
    reader.join();
    c.onConnected();

    // Every receipt was written once, and each frame is whole.
    std::set<unsigned> receipts;
    for (const std::string &frame : c.taken()) {
        const auto at = frame.find("\nreceipt:");
        ASSERT_NE(at, std::string::npos) << frame;
        // The searched text "\nreceipt:" is 9 characters long, so the number starts at at + 9, and
        // stoul stops at the line end.
        const unsigned receipt = unsigned(std::stoul(frame.substr(at + 9)));
        EXPECT_TRUE(receipts.insert(receipt).second) << receipt;
        if (frame.find("report:waypoint") != std::string::npos) {
            EXPECT_NE(frame.find("</waypoint>"), std::string::npos);
        }
    }
    // Four threads with 300 calls each build 1200 frames with receipts of their own. The
    // connection frames come on top, so this is a lower bound.
    EXPECT_GE(receipts.size(), 1200u);
}
