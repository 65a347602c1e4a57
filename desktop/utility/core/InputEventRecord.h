#pragma once

#include "core/KeyboardHookRecord.h"
#include "core/PrecisionTimeStamp.h"

#include <QtEndian>

#include <array>
#include <cstdint>

// One 40-byte record of the input event log, kept as its file bytes; the
// accessors read and write the little-endian fields at their offsets.
//
//   0  type (4)           8  time, microseconds on the performance counter (8)
//   mouse records:        16 x (4), 20 y (4), 24 check byte 0xCE
//   key records:          16 the five hook fields (20), 36 layout index (1),
//                         37 check byte 0xCE
// Every other byte is zero. A plain value.
class InputEventRecord
{
public:
    static constexpr int Size = 40;
    static constexpr uint8_t CheckByte = 0xCE;

    enum Type : uint32_t {
        MouseUnused = 1, // counted as a mouse type; never written
        LeftButtonDown = 2,
        LeftButtonUp = 3,
        RightButtonDown = 4,
        RightButtonUp = 5,
        MiddleButtonDown = 6,
        MiddleButtonUp = 7,
        WheelForward = 8,
        WheelBack = 9,
        KeyDown = 10,
        KeyUp = 11,
    };

    InputEventRecord() { bytes.fill(0); }

    static InputEventRecord mouseEvent(uint32_t type, TimeUtils::PrecisionTimeStamp time, int32_t x, int32_t y);
    static InputEventRecord keyEvent(uint32_t type, TimeUtils::PrecisionTimeStamp time,
                                     const KeyboardHookRecord &hook, int8_t layoutIndex);

    uint32_t type() const { return field<uint32_t>(0); }
    TimeUtils::PrecisionTimeStamp time() const { return TimeUtils::PrecisionTimeStamp(field<int64_t>(8)); }
    int32_t x() const { return field<int32_t>(16); }
    int32_t y() const { return field<int32_t>(20); }
    KeyboardHookRecord hookRecord() const;
    int8_t layoutIndex() const { return field<int8_t>(36); }

    const uint8_t *data() const { return bytes.data(); }
    uint8_t *data() { return bytes.data(); }

private:
    template <typename T>
    T field(int offset) const
    {
        return qFromLittleEndian<T>(bytes.data() + offset);
    }
    template <typename T>
    void setField(int offset, T value)
    {
        qToLittleEndian<T>(value, bytes.data() + offset);
    }

    std::array<uint8_t, Size> bytes;
};

bool isMouseEventType(uint32_t type);
bool isKeyboardEventType(uint32_t type);
// A known type with its check byte in place.
bool isValidInputEventRecord(const InputEventRecord &record);
