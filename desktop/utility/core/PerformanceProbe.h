#pragma once

#include <QString>

#include <cstdint>

// A named running statistic of durations in performance-counter ticks, with an
// optional alarm count of samples above a threshold. Belongs to the thread
// that measures; no lock. addSample allocates nothing and reads no clock.
class PerformanceProbe
{
public:
    static constexpr int64_t NoMinimum = 0x7FFFFFFF;

    explicit PerformanceProbe(const QString &name = QString());

    void reset();
    void addSample(int64_t ticks);
    // Stores the threshold and enables alarms with the count at 0.
    void setAlarmThreshold(int64_t ticks);
    void disableAlarms();

    int64_t mean() const { return meanTicks; }
    int64_t meanSeconds() const;
    int64_t min() const { return minTicks; }
    int64_t max() const { return maxTicks; }
    int64_t alarmThreshold() const { return alarmThresholdTicks; }
    uint32_t count() const { return sampleCount; }
    // Samples above the threshold; -1 while alarms are disabled.
    int32_t alarms() const { return alarmCount; }
    const QString &name() const { return probeName; }

    // "name: avg 2.5000 ms, min 1.2500 ms, max 7.0000 ms[, alarms N]"
    QString toString() const;

private:
    int64_t meanTicks = 0;
    int64_t maxTicks = 0;
    int64_t minTicks = NoMinimum;
    int64_t alarmThresholdTicks = 0;
    uint32_t sampleCount = 0;
    int32_t alarmCount = -1;
    QString probeName;
};
