#include "core/InputEventLog.h"

#include "core/UserOnlyFiles.h"
#include "core/ErrorLog.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

InputEventLog::InputEventLog()
{
    buffer.reserve(BufferedRecords);
}

InputEventLog::~InputEventLog()
{
    close();
}

void InputEventLog::openForWriting(const QString &fileName)
{
    close();
    auto *file = new QFile(fileName);
    if (!UserOnlyFiles::open(*file, QIODevice::WriteOnly | QIODevice::Truncate)) {
        reportError(tr("Unable to create low-level event log file: %1").arg(fileName), false);
        delete file;
        return;
    }
    header = BinaryFileHeader(HeaderSize);
    header.setFormatId(FormatId);
    header.setFormatVersion(FormatVersion);
    header.setCounter(0);
    // A placeholder until finalize() writes the signed header.
    file->write(header.data());
    device = file;
    name = file->fileName();
    layouts.clear();
    buffer.clear();
}

bool InputEventLog::isOpenForWriting() const
{
    return device && device->isWritable();
}

void InputEventLog::appendMouseEvent(uint32_t type, int64_t ticks, int32_t x, int32_t y)
{
    if (!device)
        return;
    append(InputEventRecord::mouseEvent(type, TimeUtils::PrecisionTimeStamp::fromTicks(ticks), x, y));
}

void InputEventLog::appendKeyEvent(uint32_t type, int64_t ticks, const KeyboardHookRecord &hook,
                                   const QString &layoutName)
{
    if (!device)
        return;
    int index = int(layouts.indexOf(layoutName));
    if (index < 0) {
        // Beyond what the 8-bit index can name, the layout stays unnamed.
        if (layouts.size() < MaxLayouts) {
            trace(QStringLiteral("logging layout %1").arg(layoutName));
            layouts.append(layoutName);
            index = int(layouts.size()) - 1;
        } else {
            index = -1;
        }
    }
    append(InputEventRecord::keyEvent(type, TimeUtils::PrecisionTimeStamp::fromTicks(ticks), hook, int8_t(index)));
}

void InputEventLog::append(const InputEventRecord &record)
{
    if (buffer.size() >= size_t(BufferedRecords))
        flush();
    if (device)
        buffer.push_back(record);
}

void InputEventLog::flush()
{
    if (!device || buffer.empty()) {
        buffer.clear();
        return;
    }
    QByteArray block;
    block.reserve(qsizetype(buffer.size()) * InputEventRecord::Size);
    for (const InputEventRecord &record : buffer)
        block.append(reinterpret_cast<const char *>(record.data()), InputEventRecord::Size);
    buffer.clear();

    qint64 written = 0;
    for (int attempt = 0; attempt < 5 && written < block.size(); ++attempt) {
        const qint64 count = device->write(block.constData() + written, block.size() - written);
        if (count > 0)
            written += count;
    }
    // The file's own buffer hides a full disk until it is written out.
    if (written < block.size() || !device->flush()) {
        reportError(tr("Unable to save data to low-level event log"), false);
        finalize();
        closeDevice();
    }
}

void InputEventLog::finalize()
{
    if (!device)
        return;
    header.setFieldAt<uint32_t>(36, 0);
    header.setFieldAt<uint32_t>(32, uint32_t(device->pos()));
    {
        QDataStream stream(device);
        stream.setVersion(QDataStream::Qt_4_8);
        stream << layouts;
    }
    ErrorCodes::ErrorCode code = ErrorCodes::NoError;
    writeBinaryFileHeader(header, device, code);
    if (code != ErrorCodes::NoError)
        reportError(tr("Unable to finalize low-level input event log file, error code: %1").arg(code), false);
}

void InputEventLog::close()
{
    if (device && device->isWritable()) {
        flush();
        finalize();
    }
    closeDevice();
}

void InputEventLog::closeDevice()
{
    if (device) {
        device->close();
        delete device;
        device = nullptr;
    }
    buffer.clear();
}

void InputEventLog::openForReading(const QString &fileName, TimeUtils::PrecisionTimeStamp startTime)
{
    close();
    error = ErrorCodes::NoError;
    if (!isPlausibleTime(startTime)) {
        reportError(tr("Unable to open low-level input event log %1 at the implausible time %2 us")
                        .arg(fileName)
                        .arg(startTime.toMicroseconds()),
                    false);
        return;
    }
    auto *file = new QFile(fileName);
    if (!file->open(QIODevice::ReadOnly)) {
        reportError(tr("Unable to open low-level input event log: %1").arg(fileName), false);
        delete file;
        return;
    }
    device = file;
    rangeEnd = startTime;
    endOfData = false;
    name = file->fileName();
    header = BinaryFileHeader(HeaderSize);
    layouts.clear();
    if (!readBinaryFileHeader(device, FormatId, FormatVersion, header, error)) {
        reportError(tr("Low-level input event log file verification failed, error code: %1").arg(error), false);
        closeDevice();
        return;
    }
    trace(QStringLiteral("Low-level input event log file verification passed."));
    const qint64 recordsStart = device->pos();
    if (!readLayouts(layoutListOffset())) {
        // The records stay readable; their layout indices then name nothing.
        trace(QStringLiteral("unreadable keyboard layout list"));
        layouts.clear();
    }
    trace(QStringLiteral("keyboard layouts:"));
    for (const QString &layout : std::as_const(layouts))
        trace(QStringLiteral("  %1").arg(layout));
    device->seek(recordsStart);
}

bool InputEventLog::readLayouts(qint64 offset)
{
    // Read by hand rather than through QDataStream so that a count or length
    // larger than the file allocates nothing.
    if (offset < HeaderSize || offset > device->size() || !device->seek(offset))
        return false;
    const QByteArray list = device->readAll();
    const auto *p = reinterpret_cast<const uchar *>(list.constData());
    const auto *end = p + list.size();
    const auto readU32 = [&](uint32_t &value) {
        if (end - p < 4)
            return false;
        value = qFromBigEndian<uint32_t>(p);
        p += 4;
        return true;
    };
    uint32_t count = 0;
    if (!readU32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!readU32(length))
            return false;
        if (length == 0xFFFFFFFFu) {
            layouts.append(QString());
            continue;
        }
        if (length % 2 != 0 || length > uint32_t(end - p))
            return false;
        QString layout(qsizetype(length / 2), Qt::Uninitialized);
        for (qsizetype c = 0; c < layout.size(); ++c)
            layout[c] = QChar(qFromBigEndian<char16_t>(p + 2 * c));
        p += length;
        layouts.append(layout);
    }
    return true;
}

bool InputEventLog::isOpenForReading() const
{
    return device && device->isReadable();
}

InputEventLog::Range InputEventLog::readNextEvents(TimeUtils::PrecisionTimeStamp span)
{
    if (!device)
        return {nullptr, nullptr};
    // Records handed out by the previous call lie before its end.
    buffer.erase(std::remove_if(buffer.begin(), buffer.end(),
                                [this](const InputEventRecord &r) { return r.time() < rangeEnd; }),
                 buffer.end());
    const TimeUtils::PrecisionTimeStamp newEnd = rangeEnd + span;
    size_t n = 0;
    for (;;) {
        if (n < buffer.size()) {
            if (buffer[n].time() >= newEnd)
                break;
            ++n;
            continue;
        }
        const qint64 left = layoutListOffset() - device->pos();
        if (endOfData || left <= 0) {
            endOfData = true;
            break;
        }
        char chunk[ReadChunkBytes];
        const qint64 got = device->read(chunk, std::min<qint64>(ReadChunkBytes, left));
        const qint64 whole = got > 0 ? got / InputEventRecord::Size : 0;
        if (whole == 0) {
            endOfData = true;
            break;
        }
        const qint64 rest = got - whole * InputEventRecord::Size;
        if (rest > 0) {
            trace(QStringLiteral("rewinding %1 bytes").arg(rest));
            device->seek(device->pos() - rest);
        }
        for (qint64 i = 0; i < whole; ++i) {
            InputEventRecord record;
            std::copy_n(chunk + i * InputEventRecord::Size, InputEventRecord::Size, record.data());
            if (!isValidInputEventRecord(record)) {
                reportError(tr("Unexpected data encountered in low-level input event log"), false);
                closeDevice();
                return {nullptr, nullptr};
            }
            buffer.push_back(record);
        }
    }
    trace(QStringLiteral("input event range [%1 .. %2)").arg(rangeEnd.toMicroseconds()).arg(newEnd.toMicroseconds()));
    rangeEnd = newEnd;
    return {buffer.data(), buffer.data() + n};
}

bool InputEventLog::hasMoreEvents() const
{
    return device && device->isReadable() && device->pos() < layoutListOffset() && !endOfData;
}

void InputEventLog::readRecord(InputEventRecord &record)
{
    record = InputEventRecord();
    if (!device) {
        endOfData = true;
        return;
    }
    if (device->read(reinterpret_cast<char *>(record.data()), InputEventRecord::Size) < InputEventRecord::Size) {
        record = InputEventRecord();
        endOfData = true;
        closeDevice();
    }
}

QString InputEventLog::layoutName(const InputEventRecord &record) const
{
    const int index = record.layoutIndex();
    return index >= 0 && index < layouts.size() ? layouts[index] : QString();
}
