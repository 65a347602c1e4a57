/*
 * Checks that one holder at a time gets a named lock, that waits end on release or at their bound,
 * and that the lock goes free when its holder dies. Most tests let several objects in one process
 * compete, which works because each opens the file itself and flock() ties the lock to that
 * opening. The crash test needs real processes, since a killed one runs no destructor.
 */
#include "ipc/NamedSemaphore.h"

#include "support/RuntimeFolderTest.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Result = NamedSemaphore::Result;
using Clock = std::chrono::steady_clock;

class NamedSemaphoreTest : public RuntimeFolderTest
{
};

TEST_F(NamedSemaphoreTest, OneHolderAtATime)
{
    NamedSemaphore first("start");
    NamedSemaphore second("start");
    NamedSemaphore other("other");
    ASSERT_TRUE(first.isValid()) << first.errorText();

    EXPECT_EQ(first.acquire(0), Result::Acquired);
    EXPECT_EQ(first.acquire(0), Result::Acquired) << "its own holder may ask again";
    EXPECT_EQ(second.acquire(0), Result::TimedOut);
    EXPECT_FALSE(second.isHeld());
    EXPECT_EQ(other.acquire(0), Result::Acquired) << "another name is another semaphore";

    first.release();
    EXPECT_FALSE(first.isHeld());
    EXPECT_EQ(second.acquire(0), Result::Acquired);
    EXPECT_EQ(first.acquire(0), Result::TimedOut);

    struct stat info {};
    ASSERT_EQ(lstat(second.lockPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NamedSemaphoreTest, AWaitEndsWhenTheHolderReleasesOrAtItsBound)
{
    NamedSemaphore holder("start");
    ASSERT_EQ(holder.acquire(0), Result::Acquired);

    // Read before the waiter exists, so the measured time cannot come out shorter than the wait
    // itself.
    const auto before = Clock::now();
    NamedSemaphore waiter("start");
    EXPECT_EQ(waiter.acquire(200), Result::TimedOut);
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(200)) << "it waits its whole bound";

    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder.release();
    });
    EXPECT_EQ(waiter.acquire(-1), Result::Acquired);
    releaser.join();
}

// The holder that ends without a word, as a start that crashes does: the
// next start goes ahead. A program it started keeps nothing.
TEST_F(NamedSemaphoreTest, AHolderThatDiesLeavesItFree)
{
    // The pipe carries the id of the grandchild, which this process has no other way to learn.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NamedSemaphore held("start");
        if (held.acquire(0) != Result::Acquired)
            _exit(2);
        // A program started now must not inherit the lock.
        const pid_t program = fork();
        if (program == 0) {
            execlp("sleep", "sleep", "60", static_cast<char *>(nullptr));
            _exit(3);
        }
        [[maybe_unused]] const auto written = write(ready[1], &program, sizeof program);
        // Holds the lock until the kill, so the release comes from the kernel closing the
        // descriptor.
        pause();
        _exit(0);
    }
    // With the write end closed here, a child that exits early makes the read below return 0
    // instead of blocking for good.
    close(ready[1]);
    pid_t program = 0;
    ASSERT_EQ(read(ready[0], &program, sizeof program), ssize_t(sizeof program));
    close(ready[0]);
    ASSERT_GT(program, 0);
    // Until its exec the program is a copy of the holder, lock and all: it
    // counts as started once it runs "sleep".
    const auto runsSleep = [&] {
        std::ifstream comm("/proc/" + std::to_string(program) + "/comm");
        std::string name;
        return std::getline(comm, name) && name == "sleep";
    };
    // Looks up to 1000 times, 10 ms apart, so it gives up after about ten seconds.
    for (int i = 0; i < 1000 && !runsSleep(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(runsSleep());

    NamedSemaphore next("start");
    EXPECT_EQ(next.acquire(0), Result::TimedOut);
    kill(child, SIGKILL);
    // Once the child is reaped its descriptors are closed, so an acquire without any waiting must
    // succeed.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(next.acquire(0), Result::Acquired) << "the sleep the holder started keeps nothing";
    kill(program, SIGKILL);
}

TEST_F(NamedSemaphoreTest, AnUnusableNameOrFolderFails)
{
    NamedSemaphore badName("../escape");
    EXPECT_FALSE(badName.isValid());
    EXPECT_EQ(badName.acquire(0), Result::Failed);
    EXPECT_FALSE(badName.errorText().empty());

    // A link planted under the lock's name is not followed.
    const std::string target = sandbox.path() + "/elsewhere";
    NamedSemaphore planted("planted");
    ASSERT_TRUE(planted.isValid());
    // The target does not exist, so following the link with O_CREAT would create it; the last
    // check shows that it did not.
    ASSERT_EQ(symlink(target.c_str(), planted.lockPath().c_str()), 0);
    EXPECT_EQ(planted.acquire(0), Result::Failed);
    EXPECT_NE(planted.errorText().find(planted.lockPath()), std::string::npos) << planted.errorText();
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

} // namespace
