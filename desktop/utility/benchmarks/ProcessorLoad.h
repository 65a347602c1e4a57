#pragma once

// How busy the processors a benchmark may run on were while it measured, so
// that a reader can tell a verdict made on a busy machine from one made on a
// quiet one: the busy time of those processors from /proc/stat, less what this
// benchmark and the programs it started used (getrusage), is what others took.
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

struct LoadSample {
    std::vector<int> processors;          // the processors this thread may run on
    std::vector<double> busy, total;      // per processor, seconds since boot
    // The same for the processors it may not run on (where the machine's
    // other work goes when the benchmark is pinned).
    std::vector<int> otherProcessors;
    std::vector<double> otherBusy, otherTotal;
    double ownSeconds = 0;                // CPU seconds of this process and its waited-for children

    static LoadSample now()
    {
        LoadSample sample;
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        const double tick = double(sysconf(_SC_CLK_TCK));
        QFile stat(QStringLiteral("/proc/stat"));
        if (stat.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : stat.readAll().split('\n')) {
                // "cpuN user nice system idle iowait irq softirq steal ..."
                if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
                    continue;
                const QList<QByteArray> fields = line.simplified().split(' ');
                const int cpu = fields[0].mid(3).toInt();
                if (cpu >= CPU_SETSIZE || fields.size() < 9)
                    continue;
                double all = 0;
                for (int i = 1; i <= 8; ++i)
                    all += fields[i].toDouble();
                const double idle = fields[4].toDouble() + fields[5].toDouble();
                const bool own = CPU_ISSET(cpu, &set);
                (own ? sample.processors : sample.otherProcessors).push_back(cpu);
                (own ? sample.busy : sample.otherBusy).push_back((all - idle) / tick);
                (own ? sample.total : sample.otherTotal).push_back(all / tick);
            }
        }
        for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
            rusage usage{};
            getrusage(who, &usage);
            sample.ownSeconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        }
        return sample;
    }
};

// The processors' list ("0-2,5"), for printing.
inline QString processorList(const std::vector<int> &cpus)
{
    QStringList parts;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
            ++j;
        parts << (i == j ? QString::number(cpus[i]) : QStringLiteral("%1-%2").arg(cpus[i]).arg(cpus[j]));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

// How busy some processors were between two samples of them: busy and
// total seconds summed, and each one's busy percentage.
struct ProcessorsBusy {
    double busy = 0, total = 0;
    QStringList each;
};

inline ProcessorsBusy busyBetween(const std::vector<double> &busyBefore, const std::vector<double> &totalBefore,
                                  const std::vector<double> &busyAfter, const std::vector<double> &totalAfter)
{
    ProcessorsBusy result;
    for (std::size_t i = 0; i < busyAfter.size() && i < busyBefore.size(); ++i) {
        const double b = busyAfter[i] - busyBefore[i], t = totalAfter[i] - totalBefore[i];
        result.busy += b;
        result.total += t;
        result.each << QStringLiteral("%1").arg(t > 0 ? 100.0 * b / t : 0.0, 0, 'f', 0);
    }
    return result;
}

// Prints the load on this benchmark's processors since the sample: how busy
// they were in all, how much of that was others' work, and the load average;
// then how busy the processors it may not run on were.
// extraOwnSeconds: CPU time of helper processes that getrusage does not see
// (not waited for, or not children), counted as the benchmark's own.
inline void printLoad(const LoadSample &before, double extraOwnSeconds = 0)
{
    const LoadSample after = LoadSample::now();
    const ProcessorsBusy mine = busyBetween(before.busy, before.total, after.busy, after.total);
    const double busy = mine.busy, total = mine.total;
    const double processors = double(after.processors.size());
    const double wall = processors > 0 ? total / processors : 0;
    const double own = after.ownSeconds - before.ownSeconds + extraOwnSeconds;
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QString average = loadavg.open(QIODevice::ReadOnly) ? QString::fromLatin1(loadavg.readAll()).trimmed() : QString();
    std::printf("load on processors %s over %.1f s: busy %.0f %% (each: %s %%), of that others' work %.0f %% of "
                "those processors; load average %s\n",
                qPrintable(processorList(after.processors)), wall, total > 0 ? 100.0 * busy / total : 0.0,
                qPrintable(mine.each.join(QLatin1Char(' '))),
                total > 0 ? std::max(0.0, 100.0 * (busy - own) / total) : 0.0, qPrintable(average));
    const ProcessorsBusy others = busyBetween(before.otherBusy, before.otherTotal, after.otherBusy, after.otherTotal);
    if (!after.otherProcessors.empty())
        std::printf("load on the other processors %s: busy %.0f %% (each: %s %%)\n",
                    qPrintable(processorList(after.otherProcessors)),
                    others.total > 0 ? 100.0 * others.busy / others.total : 0.0,
                    qPrintable(others.each.join(QLatin1Char(' '))));
}
