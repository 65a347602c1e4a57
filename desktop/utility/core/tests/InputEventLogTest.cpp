#include "core/InputEventLog.h"
#include "core/tests/support/ReportedErrors.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include <sys/stat.h>

using TimeUtils::PrecisionTimeStamp;

namespace {

// Counter ticks (nanoseconds) that land on a whole microsecond.
int64_t ticksAt(int64_t us)
{
    return us * 1000 + 500;
}

KeyboardHookRecord hook(uint32_t vk, uint32_t scanCode, uint32_t flags = 0, uint32_t time = 0, uint32_t extra = 0)
{
    KeyboardHookRecord h;
    h.vkCode = vk;
    h.scanCode = scanCode;
    h.flags = flags;
    h.time = time;
    h.extraInfo = extra;
    return h;
}

// Writes mouse events (left button down) at these microsecond times.
void writeMouseLog(const QString &path, const std::vector<int64_t> &timesUs)
{
    InputEventLog log;
    log.openForWriting(path);
    for (int64_t t : timesUs)
        log.appendMouseEvent(InputEventRecord::LeftButtonDown, ticksAt(t), int32_t(t % 1000), -int32_t(t % 7));
    log.close();
}

std::vector<int64_t> timesOf(InputEventLog::Range range)
{
    std::vector<int64_t> times;
    for (auto *r = range.first; r != range.second; ++r)
        times.push_back(r->time().toMicroseconds());
    return times;
}

// Checks the file with Python alone: header digest and size, record layout,
// layout list; prints what it found.
QByteArray inspectWithPython(const QString &path)
{
    const QString script = QString::fromUtf8(R"(
import hashlib, struct, sys
data = open(sys.argv[1], 'rb').read()
head = data[:40]
assert hashlib.md5(head[16:40]).digest() == head[:16], 'signature'
fid, ver, counter, pad, size, offset, zero = struct.unpack('<BBHIqII', head[16:40])
assert (fid, ver, counter, pad, zero) == (2, 2, 0, 0, 0), 'fields'
assert size == len(data), 'size'
assert (offset - 40) % 40 == 0, 'offset'
out = []
for pos in range(40, offset, 40):
    rec = data[pos:pos + 40]
    kind, reserved, time = struct.unpack('<IIq', rec[:16])
    assert reserved == 0
    if kind <= 9:
        x, y = struct.unpack('<ii', rec[16:24])
        assert rec[24] == 0xCE and rec[25:] == bytes(15), 'mouse bytes'
        out.append('m%d@%d(%d,%d)' % (kind, time, x, y))
    else:
        vk, scan, flags, htime, extra, index = struct.unpack('<IIIIIb', rec[16:37])
        assert rec[37] == 0xCE and rec[38:] == bytes(2), 'key bytes'
        out.append('k%d@%d(%d,%d,%d,%d,%d,%d)' % (kind, time, vk, scan, flags, htime, extra, index))
rest = data[offset:]
count, = struct.unpack('>I', rest[:4])
pos, names = 4, []
for i in range(count):
    n, = struct.unpack('>I', rest[pos:pos + 4])
    names.append(rest[pos + 4:pos + 4 + n].decode('utf-16-be'))
    pos += 4 + n
assert pos == len(rest), 'layout list'
print(' '.join(out), '|', ','.join(names))
)");
    QByteArray output;
    if (TestSupport::runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), script, path}, &output) != 0)
        return "python3 check failed";
    return output.trimmed();
}

} // namespace

TEST(InputEventLogTest, EmptyLogIsHeaderAndEmptyLayoutList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input-events.evt"));
    ASSERT_TRUE(TestSupport::writeFile(path, QByteArray(1000, 'x')));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther));
    InputEventLog log;
    log.openForWriting(path);
    EXPECT_TRUE(log.isOpenForWriting());
    log.close();
    EXPECT_FALSE(log.isOpenForWriting());

    const QByteArray data = TestSupport::readFile(path);
    ASSERT_EQ(data.size(), 44);
    EXPECT_EQ(data.mid(32, 8), QByteArray::fromHex("2800000000000000"));
    EXPECT_EQ(data.mid(40), QByteArray(4, '\0'));
    EXPECT_EQ(inspectWithPython(path), QByteArray("|"));
    struct stat status = {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "only the user may read what was typed";

    log.openForReading(path, PrecisionTimeStamp());
    EXPECT_TRUE(log.isOpenForReading());
    EXPECT_FALSE(log.hasMoreEvents());
    const auto range = log.readNextEvents(PrecisionTimeStamp(1000000));
    EXPECT_EQ(range.first, range.second);
}

TEST(InputEventLogTest, WritesRecordsAndLayoutsReadableByOtherTools)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input-events.evt"));
    InputEventLog log;
    log.openForWriting(path);
    log.appendMouseEvent(InputEventRecord::RightButtonDown, ticksAt(100), -5, 1080);
    log.appendKeyEvent(InputEventRecord::KeyDown, ticksAt(200), hook(65, 30, 0, 1234, 7), QStringLiteral("us"));
    log.appendKeyEvent(InputEventRecord::KeyUp, ticksAt(300), hook(165, 56, 1, 1235), QStringLiteral("de(neo)"));
    log.appendKeyEvent(InputEventRecord::KeyDown, ticksAt(400), hook(13, 28, 1, 1236), QStringLiteral("us"));
    log.appendMouseEvent(InputEventRecord::WheelBack, ticksAt(500), 3, 4);
    log.close();

    EXPECT_EQ(inspectWithPython(path),
              QByteArray("m4@100(-5,1080) k10@200(65,30,0,1234,7,0) k11@300(165,56,1,1235,0,1) "
                         "k10@400(13,28,1,1236,0,0) m9@500(3,4) | us,de(neo)"));

    log.openForReading(path, PrecisionTimeStamp());
    EXPECT_EQ(log.layoutNames(), QStringList({QStringLiteral("us"), QStringLiteral("de(neo)")}));
    std::vector<InputEventRecord> records;
    while (log.hasMoreEvents()) {
        InputEventRecord record;
        log.readRecord(record);
        records.push_back(record);
    }
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].type(), InputEventRecord::RightButtonDown);
    EXPECT_EQ(records[0].x(), -5);
    EXPECT_EQ(records[0].y(), 1080);
    EXPECT_EQ(records[2].type(), InputEventRecord::KeyUp);
    EXPECT_EQ(records[2].time().toMicroseconds(), 300);
    EXPECT_EQ(records[2].hookRecord().vkCode, 165u);
    EXPECT_TRUE(records[2].hookRecord().isExtended());
    EXPECT_EQ(log.layoutName(records[2]), QStringLiteral("de(neo)"));
    EXPECT_EQ(log.layoutName(records[3]), QStringLiteral("us"));
    for (const InputEventRecord &record : records)
        EXPECT_TRUE(isValidInputEventRecord(record));
}

TEST(InputEventLogTest, LayoutListIsCappedAtWhatTheIndexCanName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input-events.evt"));
    InputEventLog log;
    log.openForWriting(path);
    for (int i = 0; i < InputEventLog::MaxLayouts + 2; ++i)
        log.appendKeyEvent(InputEventRecord::KeyDown, ticksAt(i), hook(65, 30), QStringLiteral("layout%1").arg(i));
    log.appendKeyEvent(InputEventRecord::KeyDown, ticksAt(1000), hook(65, 30), QStringLiteral("layout127"));
    log.close();

    log.openForReading(path, PrecisionTimeStamp());
    ASSERT_EQ(log.layoutNames().size(), InputEventLog::MaxLayouts);
    std::vector<QString> names;
    while (log.hasMoreEvents()) {
        InputEventRecord record;
        log.readRecord(record);
        names.push_back(log.layoutName(record));
    }
    ASSERT_EQ(names.size(), size_t(InputEventLog::MaxLayouts + 3));
    EXPECT_EQ(names[0], QStringLiteral("layout0"));
    EXPECT_EQ(names[127], QStringLiteral("layout127"));
    EXPECT_EQ(names[128], QString()); // no index left: unnamed, not some other layout
    EXPECT_EQ(names[129], QString());
    EXPECT_EQ(names[130], QStringLiteral("layout127"));
}

TEST(InputEventLogTest, ReadsInTimeWindows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input-events.evt"));
    writeMouseLog(path, {5, 100, 250, 260, 1000, 1000, 1001});
    const struct
    {
        int64_t spanUs;
        std::vector<int64_t> expected;
    } calls[] = {
        {50, {5}},        // [10 .. 60): the record older than the start comes too
        {30, {}},         // [60 .. 90)
        {10, {}},         // [90 .. 100)
        {1, {100}},       // [100 .. 101)
        {159, {250}},     // [101 .. 260)
        {0, {}},          // [260 .. 260)
        {740, {260}},     // [260 .. 1000)
        {1, {1000, 1000}},
        {1000, {1001}},
        {1000, {}},
    };
    InputEventLog log;
    log.openForReading(path, PrecisionTimeStamp(10));
    ASSERT_TRUE(log.isOpenForReading());
    for (const auto &call : calls)
        EXPECT_EQ(timesOf(log.readNextEvents(PrecisionTimeStamp(call.spanUs))), call.expected) << call.spanUs;
}

// A start time no clock gives (from a damaged saved record) opens nothing
// rather than overflowing when spans are added to it.
TEST(InputEventLogTest, StartTimesNoClockGivesOpenNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input-events.evt"));
    writeMouseLog(path, {5, 100});
    const int64_t latest = InputEventLog::LatestPlausibleTimeUs;
    const struct
    {
        int64_t startUs;
        bool opens;
    } cases[] = {{0, true}, {latest, true}, {-1, false}, {latest + 1, false},
                 {std::numeric_limits<int64_t>::max() - 10, false}, {std::numeric_limits<int64_t>::min(), false}};
    QStringList messages;
    VIDORRA_COLLECT_REPORTED_ERRORS(
        [&] {
            for (const auto &c : cases) {
                InputEventLog log;
                log.openForReading(path, PrecisionTimeStamp(c.startUs));
                EXPECT_EQ(log.isOpenForReading(), c.opens) << c.startUs;
                log.readNextEvents(PrecisionTimeStamp(1000000));
                EXPECT_EQ(log.readPosition().toMicroseconds(), c.opens ? c.startUs + 1000000 : 0) << c.startUs;
            }
        },
        messages);
    // One report for each time refused.
    EXPECT_EQ(messages.size(), 4) << messages.join(u'\n').toStdString();
}

// More records than one read and one write buffer hold, read in windows of
// every size: each record comes exactly once, in order.
TEST(InputEventLogTest, WindowsAcrossBufferBoundariesReturnEveryRecordOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input-events.evt"));
    std::vector<int64_t> times;
    for (int i = 0; i < 700; ++i)
        times.push_back(1000 + i * 37 + (i % 3 == 0 ? 0 : 1));
    writeMouseLog(path, times);
    EXPECT_EQ(TestSupport::readFile(path).size(), 40 + 700 * 40 + 4);

    for (int64_t span : {1, 36, 37, 500, 9999, 10000000}) {
        InputEventLog log;
        log.openForReading(path, PrecisionTimeStamp(0));
        std::vector<int64_t> seen;
        for (int call = 0; call < 100000 && seen.size() < times.size(); ++call) {
            const auto got = timesOf(log.readNextEvents(PrecisionTimeStamp(span)));
            seen.insert(seen.end(), got.begin(), got.end());
        }
        EXPECT_EQ(seen, times) << "span " << span;
        EXPECT_TRUE(timesOf(log.readNextEvents(PrecisionTimeStamp(span))).empty());
    }
}

TEST(InputEventLogTest, RefusesDamagedFilesWithTheirCode)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.evt"));
    writeMouseLog(good, {1, 2, 3});
    const QByteArray original = TestSupport::readFile(good);

    BinaryFileHeader version3(InputEventLog::HeaderSize);
    version3.setData(original.left(InputEventLog::HeaderSize));
    version3.setFormatVersion(3);
    version3.setSignature(computeHeaderSignature(version3));
    BinaryFileHeader rawVideoId = version3;
    rawVideoId.setFormatVersion(2);
    rawVideoId.setFormatId(1);
    rawVideoId.setSignature(computeHeaderSignature(rawVideoId));

    QByteArray changedByte = original;
    changedByte[20] = 1;
    QByteArray neverFinalised = original;
    neverFinalised.replace(0, InputEventLog::HeaderSize, QByteArray(InputEventLog::HeaderSize, '\0'));
    neverFinalised[16] = 2;
    neverFinalised[17] = 2;

    const struct
    {
        const char *name;
        QByteArray data;
        ErrorCodes::ErrorCode code;
    } cases[] = {
        {"cut", original.chopped(1), ErrorCodes::HeaderFileSizeMismatch},
        {"extended", original + 'x', ErrorCodes::HeaderFileSizeMismatch},
        {"header byte changed", changedByte, ErrorCodes::HeaderSignatureMismatch},
        {"never finalised", neverFinalised, ErrorCodes::HeaderSignatureMismatch},
        {"shorter than a header", original.left(10), ErrorCodes::HeaderSeekOrReadFailed},
        {"another version", version3.data() + original.mid(40), ErrorCodes::HeaderVersionMismatch},
        {"another format", rawVideoId.data() + original.mid(40), ErrorCodes::HeaderFormatIdMismatch},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(TestSupport::writeFile(path, c.data));
        InputEventLog log;
        log.openForReading(path, PrecisionTimeStamp());
        EXPECT_FALSE(log.isOpenForReading()) << c.name;
        EXPECT_EQ(log.lastError(), c.code) << c.name;
        EXPECT_FALSE(log.hasMoreEvents()) << c.name;
        const auto range = log.readNextEvents(PrecisionTimeStamp(1000));
        EXPECT_EQ(range.first, range.second) << c.name;
    }
}

TEST(InputEventLogTest, ReportsBadRecordsAndFilesItCannotUse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input-events.evt"));
    writeMouseLog(path, {1, 2, 3});
    QByteArray data = TestSupport::readFile(path);
    data[40 + 40 + 24] = char(0xCD); // check byte of the second record; the header does not cover it
    const QString badRecord = dir.filePath(QStringLiteral("bad-record.evt"));
    ASSERT_TRUE(TestSupport::writeFile(badRecord, data));
    const QString cut = dir.filePath(QStringLiteral("cut.evt"));
    ASSERT_TRUE(TestSupport::writeFile(cut, TestSupport::readFile(path).chopped(4)));
    const QString unwritable = dir.filePath(QStringLiteral("no-such-folder/input-events.evt"));

    QStringList messages;
    InputEventLog reader;
    InputEventLog writer;
    VIDORRA_COLLECT_REPORTED_ERRORS(
        [&] {
            reader.openForReading(badRecord, PrecisionTimeStamp());
            ASSERT_TRUE(reader.isOpenForReading());
            EXPECT_TRUE(timesOf(reader.readNextEvents(PrecisionTimeStamp(100))).empty());
            EXPECT_FALSE(reader.isOpenForReading());
            EXPECT_TRUE(timesOf(reader.readNextEvents(PrecisionTimeStamp(100))).empty());

            reader.openForReading(cut, PrecisionTimeStamp());
            reader.openForReading(dir.filePath(QStringLiteral("missing.evt")), PrecisionTimeStamp());

            writer.openForWriting(unwritable);
            EXPECT_FALSE(writer.isOpenForWriting());
            writer.appendMouseEvent(InputEventRecord::LeftButtonDown, 1, 2, 3);
            writer.close();

            // A full disk: the second block of records cannot be written.
            writer.openForWriting(QStringLiteral("/dev/full"));
            ASSERT_TRUE(writer.isOpenForWriting());
            for (int i = 0; i <= InputEventLog::BufferedRecords; ++i)
                writer.appendMouseEvent(InputEventRecord::LeftButtonDown, i, 2, 3);
            EXPECT_FALSE(writer.isOpenForWriting());
        },
        messages);
    const QString prefix = QStringLiteral("A recoverable error occurred: ");
    EXPECT_EQ(messages.join(u'\n').toStdString(),
              QStringList({prefix + QStringLiteral("Unexpected data encountered in low-level input event log"),
                           prefix + QStringLiteral("Low-level input event log file verification failed, error code: 5"),
                           prefix + QStringLiteral("Unable to open low-level input event log: %1")
                                        .arg(dir.filePath(QStringLiteral("missing.evt"))),
                           prefix + QStringLiteral("Unable to create low-level event log file: %1").arg(unwritable),
                           prefix + QStringLiteral("Unable to save data to low-level event log"),
                           prefix + QStringLiteral("Unable to finalize low-level input event log file, error code: 7")})
                  .join(u'\n')
                  .toStdString());
    EXPECT_FALSE(QFile::exists(unwritable));
}
