// The bytes of one request (or several, pipelined) a browser page sends to
// the recorder's web port.
#include "FuzzServer.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzServer::sendOverWeb(FuzzSupport::bytes(data, size));
    return 0;
}
