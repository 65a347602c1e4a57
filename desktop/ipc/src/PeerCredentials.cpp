/*
 * Asks the kernel through SO_PEERCRED who is at a socket's other end, giving nothing when the call
 * fails.
 */
#include "ipc/PeerCredentials.h"

#include <sys/socket.h>

std::optional<PeerCredentials> PeerCredentials::of(int socketFd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (socketFd < 0 || getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}
