#pragma once

#include "core/BinaryFileHeader.h"
#include "core/ErrorCodes.h"
#include "core/InputEventRecord.h"
#include "core/PrecisionTimeStamp.h"

#include <QCoreApplication>
#include <QStringList>

#include <utility>
#include <vector>

class QFile;

// The binary log of mouse-button, wheel and key events of a recording,
// "input-events.evt": a signed 40-byte header (format 2, version 2; offset 32
// holds the offset of the keyboard layout list, which ends the records), the
// 40-byte records in time order, then the layout names as a Qt 4.8 data
// stream (big-endian count, then length-prefixed UTF-16 names).
//
// One object either writes or reads a file. It belongs to one thread at a
// time (the input thread while writing, the post-processing or GUI thread
// while reading) and has no lock. A log that meets an error closes itself.
class InputEventLog
{
    Q_DECLARE_TR_FUNCTIONS(InputEventLog)

public:
    static constexpr uint8_t FormatId = 2;
    static constexpr uint8_t FormatVersion = 2;
    static constexpr int HeaderSize = 40;
    static constexpr int BufferedRecords = 102;
    static constexpr int ReadChunkBytes = 10240;
    // A key record names its layout by a signed 8-bit index.
    static constexpr int MaxLayouts = 128;

    using Range = std::pair<const InputEventRecord *, const InputEventRecord *>;

    InputEventLog();
    ~InputEventLog();
    InputEventLog(const InputEventLog &) = delete;
    InputEventLog &operator=(const InputEventLog &) = delete;

    // Writing. The file is created readable by the user only: it holds what
    // the user typed.
    void openForWriting(const QString &fileName);
    bool isOpenForWriting() const;
    void appendMouseEvent(uint32_t type, int64_t ticks, int32_t x, int32_t y);
    void appendKeyEvent(uint32_t type, int64_t ticks, const KeyboardHookRecord &hook, const QString &layoutName);

    // Writes what is buffered and, for a log being written, finalises and
    // signs the file. Then the log is closed.
    void close();

    // Reading. A start time that is not plausible (below) opens nothing.
    void openForReading(const QString &fileName, TimeUtils::PrecisionTimeStamp startTime);
    // Times of the log run on the performance counter's clock, which starts
    // with the machine: from 0 to far below a century. A time outside comes
    // from a damaged record, and adding spans to it could overflow.
    static constexpr int64_t LatestPlausibleTimeUs = int64_t(100) * 366 * 24 * 3600 * 1000000;
    static bool isPlausibleTime(TimeUtils::PrecisionTimeStamp time)
    {
        return time.toMicroseconds() >= 0 && time.toMicroseconds() <= LatestPlausibleTimeUs;
    }
    bool isOpenForReading() const;
    // The buffered records with times from the end of the previous range up
    // to that end plus span; valid until the next call or close. The first
    // call also returns records older than the start time.
    Range readNextEvents(TimeUtils::PrecisionTimeStamp span);
    bool hasMoreEvents() const;
    // The end of the last range returned (the start time before the first
    // call): where a later reader continues.
    TimeUtils::PrecisionTimeStamp readPosition() const { return rangeEnd; }
    // The next record in file order; a zero record and the end of data when
    // no whole record is left.
    void readRecord(InputEventRecord &record);
    // The layout name of a key record; empty when its index names none.
    QString layoutName(const InputEventRecord &record) const;

    QString fileName() const { return name; }
    const QStringList &layoutNames() const { return layouts; }
    // The result of the last header check when reading.
    ErrorCodes::ErrorCode lastError() const { return error; }

private:
    void append(const InputEventRecord &record);
    void flush();
    void finalize();
    void closeDevice();
    bool readLayouts(qint64 offset);
    qint64 layoutListOffset() const { return header.fieldAt<uint32_t>(32); }

    std::vector<InputEventRecord> buffer;
    QFile *device = nullptr;
    TimeUtils::PrecisionTimeStamp rangeEnd;
    bool endOfData = false;
    QString name;
    BinaryFileHeader header{HeaderSize};
    QStringList layouts;
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
};
