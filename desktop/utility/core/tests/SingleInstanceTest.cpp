/*
 * Checks how a second start of the program deals with one that is already running: reading its
 * flags, bounding its wait, and posting show, hide and exit messages to the other's window. The
 * window tests run against a fake window system that holds the known windows, records posted
 * messages and remembers the active window, so no real window is touched. A window has to be added
 * to the fake before anything can be posted to it. For the exit test a derived fake lets the
 * window vanish after a set number of checks, which makes the waiting countable.
 */
#include "core/SingleInstance.h"

#include "support/FakeWindowSystem.h"

#include <gtest/gtest.h>

TEST(SingleInstanceTest, FlagsAreWholeArgumentsInAnyCase)
{
    // A flag counts only if the whole argument matches, apart from case: "-hidex", "--stop" and
    // "hide" set nothing, and "-HideOther" does not set hide as well. The last row shows that the
    // first argument is examined like the others.
    const struct
    {
        QStringList arguments;
        bool hide, hideOther, stop;
    } cases[] = {
        {{"Vidorra"}, false, false, false},
        {{"Vidorra", "-hide"}, true, false, false},
        {{"Vidorra", "-HIDE"}, true, false, false},
        {{"Vidorra", "file", "-HideOther"}, false, true, false},
        {{"Vidorra", "-sToP", "-hide"}, true, false, true},
        {{"Vidorra", "-hidex", "-stops", "hide", "--stop", "-hideothers"}, false, false, false},
        {{"-stop"}, false, false, true},
    };
    for (const auto &c : cases) {
        const SingleInstance::Flags flags = SingleInstance::parseFlags(c.arguments);
        EXPECT_EQ(flags.hide, c.hide) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(flags.hideOther, c.hideOther) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(flags.stop, c.stop) << c.arguments.join(' ').toStdString();
    }
}

TEST(SingleInstanceTest, TheWaitForTheSemaphoreIsBoundedWhateverTheEnvironmentSays)
{
    const QByteArray name = "VIDORRA_SEMAPHORE_TIMEOUT_MS";
    // The environment belongs to the whole process, so the old value is kept and put back for the
    // tests that run later.
    const QByteArray previous = qgetenv(name);
    const struct {
        const char *value; // null: unset
        // Only a positive number that fits is taken over; zero, a negative number, a word and
        // 99999999999, which is beyond 32 bits, all give the default.
        int expectedMs;
    } cases[] = {
        {nullptr, SingleInstance::defaultSemaphoreTimeoutMs},
        {"1500", 1500},
        {"0", SingleInstance::defaultSemaphoreTimeoutMs},
        {"-1", SingleInstance::defaultSemaphoreTimeoutMs},
        {"soon", SingleInstance::defaultSemaphoreTimeoutMs},
        {"99999999999", SingleInstance::defaultSemaphoreTimeoutMs},
    };
    for (const auto &c : cases) {
        if (c.value)
            qputenv(name, c.value);
        else
            qunsetenv(name);
        // The results differ from round to round within one process, so the function has to read
        // the variable on each call and must not remember its first answer.
        EXPECT_EQ(SingleInstance::semaphoreTimeoutMs(), c.expectedMs) << (c.value ? c.value : "unset");
    }
    // A null result means the variable was not set, so it is removed rather than left behind
    // empty. The checks above are EXPECTs, so this is reached even after a failure.
    if (previous.isNull())
        qunsetenv(name);
    else
        qputenv(name, previous);
}

TEST(SingleInstanceTest, MessagesGoOnlyToWindowsThatExist)
{
    ScopedFakeWindowSystem fake;
    fake.add(42, FakeWindowSystem::Window{});

    EXPECT_FALSE(SingleInstance::isLiveWindow(0));
    EXPECT_FALSE(SingleInstance::isLiveWindow(43));
    // 42 + 2^32 cut to 32 bits is 42 again, a window that exists; the id has to be refused before
    // it is narrowed.
    EXPECT_FALSE(SingleInstance::isLiveWindow(42 + (1ULL << 32))) << "wider than a window id";
    EXPECT_TRUE(SingleInstance::isLiveWindow(42));

    EXPECT_FALSE(SingleInstance::postShowMessage(0));
    EXPECT_FALSE(SingleInstance::postHideMessage(43));
    EXPECT_EQ(fake.active, 0u) << "no foreground change after a failed post";
    ASSERT_TRUE(SingleInstance::postHideMessage(42));
    EXPECT_EQ(fake.active, 0u) << "a window that is hidden is not brought forward";
    ASSERT_TRUE(SingleInstance::postShowMessage(42));
    EXPECT_EQ(fake.active, 42u);
    // Guards the indexing below and also shows that the two failed posts left no message behind.
    ASSERT_EQ(fake.posted.size(), 2);
    EXPECT_EQ(fake.posted[0].second.message, 0x400u + 125);
    EXPECT_EQ(fake.posted[1].second.message, 0x400u + 126);
    EXPECT_EQ(fake.posted[1].second.wParam, 0u);
    EXPECT_EQ(fake.posted[1].second.lParam, 0);
}

// Removes the window after a number of liveness checks, like a running
// instance that takes a moment to close.
class ClosingWindowSystem : public ScopedFakeWindowSystem
{
public:
    // Number of checks after a post that still find the window. With 3, checks one to three
    // succeed and the fourth removes it.
    int checksBeforeGone = 0;
    int checks = 0;
    bool windowExists(WindowId window) override
    {
        if (!windows.contains(window))
            return false;
        // The order of the two conditions matters: checks rises only once a message was posted, so
        // a look at the window before posting is not counted.
        if (!posted.isEmpty() && ++checks > checksBeforeGone) {
            // With the window removed, later calls return at the top and no longer change the
            // count.
            windows.remove(window);
            return false;
        }
        return true;
    }
};

TEST(SingleInstanceTest, ExitWaitsUntilTheWindowHasGoneAndSaysWhenItHasNot)
{
    using Result = SingleInstance::ExitResult;
    {
        ClosingWindowSystem fake;
        fake.add(7, FakeWindowSystem::Window{});
        fake.checksBeforeGone = 3;
        EXPECT_EQ(SingleInstance::postExitMessageAndWait(7, 20, 1), Result::Ended);
        ASSERT_EQ(fake.posted.size(), 1);
        EXPECT_TRUE(fake.posted[0].second.carriesExitGuard());
        EXPECT_EQ(fake.posted[0].second.message, 0x400u + 127);
        EXPECT_EQ(fake.checks, 4) << "stops at the first check that finds no window";
    }
    {
        // A recorder that does not end (a question of its user open) is
        // still running: that is no success.
        ClosingWindowSystem fake;
        fake.add(7, FakeWindowSystem::Window{});
        fake.checksBeforeGone = 1000;
        EXPECT_EQ(SingleInstance::postExitMessageAndWait(7, 20, 1), Result::StillRuns);
        EXPECT_GE(fake.checks, 20) << "gives up after the last check";
        // The upper bound allows one look beyond the 20, which the next block relies on.
        EXPECT_LE(fake.checks, 21);
    }
    {
        // Gone at the very last look, after the waiting.
        ClosingWindowSystem fake;
        fake.add(7, FakeWindowSystem::Window{});
        // Twenty checks still find the window and only the 21st does not, so Ended requires one
        // more look after the last wait.
        fake.checksBeforeGone = 20;
        EXPECT_EQ(SingleInstance::postExitMessageAndWait(7, 20, 1), Result::Ended);
    }
    {
        ClosingWindowSystem fake;
        // With no window to post to, whether the id is 0 or unknown, there is nothing left
        // running, and that counts as Ended.
        EXPECT_EQ(SingleInstance::postExitMessageAndWait(0, 20, 1), Result::Ended);
        EXPECT_EQ(SingleInstance::postExitMessageAndWait(9, 20, 1), Result::Ended);
        EXPECT_TRUE(fake.posted.isEmpty());
        EXPECT_EQ(fake.checks, 0) << "a failed post waits for nothing";
    }
}
