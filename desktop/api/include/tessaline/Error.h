#pragma once

namespace Tessaline {

// Result of every library operation that can fail; 0 is success.
enum Error : int {
    NoError = 0,
    NotInitialized = 1,
    ConnectionFailed = 4,
    PipeClosed = 7,
    InvalidArgument = 8,
    FileNotFound = 9,
    InvalidState = 10,
    OutOfMemory = 11,
    OperationFailed = 12,
};

} // namespace Tessaline
