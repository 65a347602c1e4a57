/*
 * Keeps mean, minimum, maximum and an alarm count of durations up to date with each sample,
 * storing no samples.
 */
#include "core/PerformanceProbe.h"

#include "core/TimeUtils.h"

PerformanceProbe::PerformanceProbe(const QString &name) : probeName(name)
{
}

void PerformanceProbe::reset()
{
    sampleCount = 0;
    meanTicks = 0;
    maxTicks = 0;
    minTicks = NoMinimum;
    // Disabled alarms stay disabled; the threshold is kept either way.
    if (alarmCount >= 0)
        alarmCount = 0;
}

void PerformanceProbe::addSample(int64_t ticks)
{
    ++sampleCount;
    // The count is raised first, so the first sample divides by 1. Samples 10 and 20 give 10, then
    // 10 + 10 / 2 = 15; fractions of a tick are cut off.
    meanTicks += (ticks - meanTicks) / int64_t(sampleCount);
    if (ticks > maxTicks)
        maxTicks = ticks;
    // The first sample always sets the minimum: at a nanosecond counter the
    // "no minimum" marker is only about 2.1 s, shorter than a slow operation.
    if (ticks < minTicks || sampleCount == 1)
        minTicks = ticks;
    if (alarmCount >= 0 && ticks > alarmThresholdTicks)
        ++alarmCount;
}

void PerformanceProbe::setAlarmThreshold(int64_t ticks)
{
    alarmThresholdTicks = ticks;
    alarmCount = 0;
}

void PerformanceProbe::disableAlarms()
{
    alarmCount = -1;
}

int64_t PerformanceProbe::meanSeconds() const
{
    // Whole seconds: a mean of 2.5 s gives 2.
    return meanTicks / TimeUtils::ticksPerSecond();
}

QString PerformanceProbe::toString() const
{
    const double frequency = static_cast<double>(TimeUtils::ticksPerSecond());
    auto ms = [frequency](int64_t ticks) {
        return QString::number(static_cast<double>(ticks) * 1000.0 / frequency, 'f', 4);
    };
    // Without samples the minimum is shown as 0, not as the NoMinimum marker.
    QString text = QStringLiteral("%1: avg %2 ms, min %3 ms, max %4 ms")
                       .arg(probeName, ms(meanTicks), ms(sampleCount == 0 ? 0 : minTicks), ms(maxTicks));
    if (alarmCount >= 0)
        text += QStringLiteral(", alarms %1").arg(alarmCount);
    return text;
}
