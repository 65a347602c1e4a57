#pragma once

#include <cstdint>
#include <string>

// A result buffer: one value of the host with its type code.
enum DrResType : short {
    DrRtReal = 5001,
    DrRtShort = 5003,
    DrRtAngle = 5004,
    DrRtString = 5005,
    DrRtOrient = 5008,
    DrRtLong = 5010,
};

// Results of the SDK's calls that read values.
constexpr int DrRtNorm = 5100;
constexpr int DrRtError = -5001;

struct DrResBuf {
    short restype = 0;
    double rreal = 0;
    short rint = 0;
    std::int32_t rlong = 0;
    std::wstring rstring;
};
