// The bytes a local program writes to the recorder's pipe: NUL-terminated
// frames whose waypoint reports reach the waypoint store.
#include "FuzzServer.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzServer::sendOverPipe(FuzzSupport::bytes(data, size));
    return 0;
}
