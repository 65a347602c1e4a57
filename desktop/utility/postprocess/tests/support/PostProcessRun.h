#pragma once

#include "core/TimeUtils.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QVariant>

#include <vector>

// Drives one PostProcessThread from the test's thread as the main window
// would, and collects what it reports.
namespace PostProcessRun {

struct Result
{
    bool ready = false;
    QString readyVideo;
    QString readyAudio;
    bool completed = false;
    QString video;
    QSize size;
    TimeUtils::TimeCode duration;
    QString audio;
    QString editList;
    QList<int> progress;
    QList<int> errors;
    bool suspended = false;
    QMap<QString, QVariant> state;
    int suspendedPercent = -1;
};

struct Options
{
    // Cancel or suspend right after this many progress reports (-1: never,
    // 0: before starting).
    int cancelAfterReports = -1;
    int suspendAfterReports = -1;
};

// A new run over the session files.
Result run(const QString &rawVideo, const QString &audio, const QString &eventLog, const Options &options = {});
// A run continued from a saved state.
Result resume(const QString &rawVideo, const QString &audio, const QString &outputVideo, const QString &outputAudio,
              const QString &eventLog, const QMap<QString, QVariant> &state, const Options &options = {});

// The 16-bit samples of each logical stream of an Ogg file, decoded by
// oggdec one stream at a time; empty when a stream does not decode.
std::vector<QByteArray> decodeOggStreams(const QString &file, const QString &workFolder);

// Root mean square of 16-bit samples [from, from + count).
double rms(const QByteArray &samples, int from, int count);

} // namespace PostProcessRun
