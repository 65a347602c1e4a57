#include "core/InputEventRecord.h"

InputEventRecord InputEventRecord::mouseEvent(uint32_t type, TimeUtils::PrecisionTimeStamp time, int32_t x,
                                              int32_t y)
{
    InputEventRecord record;
    record.setField<uint32_t>(0, type);
    record.setField<int64_t>(8, time.toMicroseconds());
    record.setField<int32_t>(16, x);
    record.setField<int32_t>(20, y);
    record.bytes[24] = CheckByte;
    return record;
}

InputEventRecord InputEventRecord::keyEvent(uint32_t type, TimeUtils::PrecisionTimeStamp time,
                                            const KeyboardHookRecord &hook, int8_t layoutIndex)
{
    InputEventRecord record;
    record.setField<uint32_t>(0, type);
    record.setField<int64_t>(8, time.toMicroseconds());
    record.setField<uint32_t>(16, hook.vkCode);
    record.setField<uint32_t>(20, hook.scanCode);
    record.setField<uint32_t>(24, hook.flags);
    record.setField<uint32_t>(28, hook.time);
    record.setField<uint32_t>(32, hook.extraInfo);
    record.setField<int8_t>(36, layoutIndex);
    record.bytes[37] = CheckByte;
    return record;
}

KeyboardHookRecord InputEventRecord::hookRecord() const
{
    KeyboardHookRecord hook;
    hook.vkCode = field<uint32_t>(16);
    hook.scanCode = field<uint32_t>(20);
    hook.flags = field<uint32_t>(24);
    hook.time = field<uint32_t>(28);
    hook.extraInfo = field<uint32_t>(32);
    return hook;
}

bool isMouseEventType(uint32_t type)
{
    return type >= 1 && type <= 9;
}

bool isKeyboardEventType(uint32_t type)
{
    return type == InputEventRecord::KeyDown || type == InputEventRecord::KeyUp;
}

bool isValidInputEventRecord(const InputEventRecord &record)
{
    const uint32_t type = record.type();
    return (isMouseEventType(type) && record.data()[24] == InputEventRecord::CheckByte)
           || (isKeyboardEventType(type) && record.data()[37] == InputEventRecord::CheckByte);
}
