#pragma once

#include "postprocess/BitmapInfoHeader.h"

#include <QtGlobal>

// A frame decompressor of the legacy video input. A user asks whether it
// turns frames of one format into another (decompressQuery), then calls
// decompressBegin once, decompress per frame and decompressEnd once, in that
// order. Each returns Ok (0) or a negative code. Used by one thread at a time.
class VideoDecompressor
{
public:
    enum Result : int {
        Ok = 0,
        Unsupported = -1,
        BadFormat = -2,
        BadSize = -7,
        NotBegun = -100,
    };

    virtual ~VideoDecompressor() = default;

    virtual int decompressQuery(const BitmapInfoHeader &input, const BitmapInfoHeader &output) = 0;
    virtual int decompressBegin(const BitmapInfoHeader &input, const BitmapInfoHeader &output) = 0;
    // One frame: inputBytes of compressed data in, a whole frame of the
    // output format (outputBytes available) out.
    virtual int decompress(const uchar *inputData, qint64 inputBytes, uchar *outputData, qint64 outputBytes) = 0;
    virtual int decompressEnd() = 0;
};
