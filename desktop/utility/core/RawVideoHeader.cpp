/*
 * Keeps a time code as three consecutive unsigned 32-bit header fields: seconds at byte 56, frame
 * at 60, rate at 64.
 */
#include "core/RawVideoHeader.h"

TimeUtils::TimeCode RawVideoHeader::durationTimeCode() const
{
    TimeUtils::TimeCode time(fieldAt<quint32>(64));
    time.seconds = fieldAt<quint32>(56);
    time.frame = fieldAt<quint32>(60);
    return time;
}

void RawVideoHeader::setDurationTimeCode(const TimeUtils::TimeCode &time)
{
    setFieldAt<quint32>(56, time.seconds);
    setFieldAt<quint32>(60, time.frame);
    setFieldAt<quint32>(64, time.fps);
}
