#pragma once

#include "postprocess/VideoDecompressor.h"

// Turns uncompressed 24- or 32-bit RGB frames (BGR byte order, rows padded to
// 4 bytes, bottom-up or top-down) into uncompressed 24-bit frames of the same
// size; the fourth byte of 32-bit pixels is dropped. The output rows keep the
// direction of the output format's height.
class UncompressedRgbDecompressor : public VideoDecompressor
{
public:
    int decompressQuery(const BitmapInfoHeader &input, const BitmapInfoHeader &output) override;
    int decompressBegin(const BitmapInfoHeader &input, const BitmapInfoHeader &output) override;
    int decompress(const uchar *inputData, qint64 inputBytes, uchar *outputData, qint64 outputBytes) override;
    int decompressEnd() override;

private:
    BitmapInfoHeader in;
    BitmapInfoHeader out;
    bool begun = false;
};
