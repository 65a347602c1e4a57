/*
 * Covers both outcomes of PeerCredentials::of: a connected Unix socket yields its peer's identity,
 * a descriptor with no peer an empty optional.
 */
#include "ipc/PeerCredentials.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(PeerCredentials, NamesTheProcessAndUserAtTheOtherEnd)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // This process holds both ends, so the expected peer is the test itself.
    const auto peer = PeerCredentials::of(fds[0]);
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(peer->processId, getpid());
    EXPECT_EQ(peer->userId, geteuid());
    close(fds[0]);
    close(fds[1]);
}

TEST(PeerCredentials, NothingForADescriptorThatIsNoSocket)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(PeerCredentials::of(fds[0]).has_value());
    EXPECT_FALSE(PeerCredentials::of(-1).has_value());
    close(fds[0]);
    close(fds[1]);
}

} // namespace
