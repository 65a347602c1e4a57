#pragma once

#include <QMetaType>

// Result codes carried by completion and error signals between threads.
namespace ErrorCodes {

typedef int ErrorCode;

enum : ErrorCode {
    NoError = 0,
    PostProcessingFailed = 1,
    Unused2 = 2,
    HeaderFormatIdMismatch = 3,
    HeaderVersionMismatch = 4,
    HeaderFileSizeMismatch = 5,
    HeaderSeekOrReadFailed = 6,
    FileWriteFailed = 7,
    HeaderSignatureMismatch = 8,
    DecoderCreationFailed = 9,
    FrameReadFailed = 101,
    FrameDecompressFailed = 102,
    FrameIncomplete = 103,
    ReaderNotOpen = 104,
    UnknownChunkType = 105,
    NoPreviousImage = 106,
    ChunkHeaderTooShort = 107,
    NoFrame = 108,
    UnexpectedPixelFormat = 109,
    Unused300 = 300,
    RecordingStopped = 400,
    AssistiveDevicesDisabled = 401,
};

// Registers the type under "ErrorCodes::ErrorCode" so that queued signals carry it.
void registerMetaType();

} // namespace ErrorCodes
