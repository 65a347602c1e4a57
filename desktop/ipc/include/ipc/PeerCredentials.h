#pragma once

// Who is at the other end of a connected Unix socket, as the kernel recorded
// it when the connection was made (SO_PEERCRED). Any thread may call it.

#include <optional>
#include <sys/types.h>

struct PeerCredentials
{
    pid_t processId = 0;
    uid_t userId = 0;
    gid_t groupId = 0;

    // The credentials of the peer of a connected socket; nothing when the
    // descriptor is not such a socket.
    static std::optional<PeerCredentials> of(int socketFd);
};
