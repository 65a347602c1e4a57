// The bytes of one request (or several, pipelined) a browser page sends to
// the recorder's web port. The first byte says how they come: its lowest bit
// over a TCP connection through the server's listener (1) or as a
// connection of this process handed to the server (0), the rest of it the
// size of the pieces they arrive in (1 to 128 bytes, one read each).
#include "FuzzServer.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = FuzzSupport::bytes(data + 1, size - 1);
    const qsizetype pieceBytes = (data[0] >> 1) + 1;
    if (data[0] & 1)
        FuzzServer::sendOverWebPort(bytes, pieceBytes);
    else
        FuzzServer::sendOverWeb(bytes, pieceBytes);
    return 0;
}
