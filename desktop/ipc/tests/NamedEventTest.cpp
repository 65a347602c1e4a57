/*
 * Checks the event through separate objects of one name, as separate processes would use it:
 * shared state, waits that end by a set or by their bound, and the watch descriptor under a
 * caller's own poll. The fixture supplies the runtime folder in which the markers lie.
 */
#include "ipc/NamedEvent.h"

#include "support/RuntimeFolderTest.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <thread>

namespace {

class NamedEventTest : public RuntimeFolderTest
{
};

TEST_F(NamedEventTest, ObjectsOfOneNameShareTheState)
{
    NamedEvent recorder("ready.event");
    NamedEvent library("ready.event");
    ASSERT_TRUE(recorder.isValid()) << recorder.errorText();

    EXPECT_FALSE(library.isSet());
    EXPECT_TRUE(recorder.set());
    EXPECT_TRUE(recorder.set()); // setting a set event changes nothing
    EXPECT_TRUE(library.isSet());
    EXPECT_TRUE(library.reset());
    EXPECT_FALSE(recorder.isSet());
    EXPECT_TRUE(library.reset()); // resetting a reset event is fine too
}

TEST_F(NamedEventTest, WaitReturnsWhenAnotherThreadSetsTheEvent)
{
    NamedEvent waiter("ready.event");
    std::thread setter([] {
        // The delay makes it likely that wait() is already blocked in poll when the marker
        // appears. The setter's object is gone right after set(), yet the event stays set.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        NamedEvent("ready.event").set();
    });
    EXPECT_TRUE(waiter.wait(-1));
    setter.join();
    EXPECT_TRUE(waiter.wait(0)); // manual reset: stays set
}

TEST_F(NamedEventTest, WaitGivesUpAfterItsTimeOut)
{
    NamedEvent waiter("ready.event");
    // With 30 ms the watch may wake, but isSet() still finds no marker of its own.
    NamedEvent("other.event").set(); // another entry of the folder does not end the wait
    EXPECT_FALSE(waiter.wait(0));
    EXPECT_FALSE(waiter.wait(30));
}

TEST_F(NamedEventTest, WatchDescriptorWakesOnChanges)
{
    NamedEvent waiter("ready.event");
    const int fd = waiter.watchDescriptor();
    ASSERT_GE(fd, 0);
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 0);
    NamedEvent("ready.event").set();
    EXPECT_EQ(poll(&entry, 1, 1000), 1);
    waiter.drainWatch();
    // Draining clears the pending changes but not the event, which isSet() still reports.
    EXPECT_EQ(poll(&entry, 1, 0), 0);
    EXPECT_TRUE(waiter.isSet());
}

TEST_F(NamedEventTest, UnusableNameFailsEveryOperation)
{
    NamedEvent event("../escape");
    EXPECT_FALSE(event.isValid());
    EXPECT_FALSE(event.errorText().empty());
    EXPECT_FALSE(event.set());
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.reset());
    EXPECT_FALSE(event.wait(0));
}

} // namespace
