#include "core/DiskSpace.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {
constexpr uint64_t GiB = 1073741824;
constexpr uint64_t MiB = 1048576;
} // namespace

TEST(DiskSpaceTest, RecordingBytesFromVolumeFigures)
{
    const struct {
        const char *what;
        uint64_t available, total, free, expected;
    } cases[] = {
        {"200 GB volume, reserve capped at 5 GiB", 40000000000, 200000000000, 50000000000, 39895142400},
        {"20 GiB volume, 5 % reserve", GiB * 3 / 2, 20 * GiB, GiB * 3 / 2, 536870912},
        {"volume just under 1 GiB", 900 * MiB, GiB - 1, 900 * MiB, 0},
        {"volume of exactly 1 GiB", 900 * MiB, GiB, 900 * MiB, 900 * MiB - 100 * MiB},
        {"exactly 100 MiB for the user", 100 * MiB, 100 * GiB, 50 * GiB, 0},
        {"free space at the reserve", 50 * GiB, 100 * GiB, 5 * GiB, 0},
        {"user quota below free space", 300 * MiB, 100 * GiB, 50 * GiB, 200 * MiB},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DiskSpace::recordingBytesFor(c.available, c.total, c.free), c.expected) << c.what;
}

TEST(DiskSpaceTest, FiguresMatchTheSystem)
{
    QTemporaryDir dir;
    uint64_t available = 1, total = 2, freeBytes = 3;
    ASSERT_TRUE(diskFreeSpace(QDir(dir.path()), available, total, freeBytes));

    // An independent reading of the same volume.
    QByteArray out;
    ASSERT_EQ(TestSupport::runProgram(QStringLiteral("python3"),
                                      {QStringLiteral("-c"),
                                       QStringLiteral("import os,sys; s=os.statvfs(sys.argv[1]); "
                                                      "print(s.f_blocks*s.f_frsize)"),
                                       dir.path()},
                                      &out),
              0);
    EXPECT_EQ(total, out.trimmed().toULongLong());
    EXPECT_LE(freeBytes, total);
    EXPECT_LE(available, freeBytes);
    // Other programs write meanwhile, so the figures move a little; the
    // 100 MiB margin keeps the result below what the user may use.
    EXPECT_LE(availableRecordingBytes(QDir(dir.path())), available);

    uint64_t untouched = 42;
    EXPECT_FALSE(diskFreeSpace(QDir(dir.filePath(QStringLiteral("missing"))), untouched, untouched, untouched));
    EXPECT_EQ(untouched, 42u);
    EXPECT_EQ(availableRecordingBytes(QDir(dir.filePath(QStringLiteral("missing")))), 0u);
}

TEST(DiskSpaceTest, VolumeRootName)
{
    EXPECT_EQ(volumeRootName(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(volumeRootName(QString()), QString());

    QTemporaryDir dir;
    QByteArray out;
    ASSERT_EQ(TestSupport::runProgram(QStringLiteral("df"),
                                      {QStringLiteral("--output=target"), dir.path()}, &out),
              0);
    const QString expected = QString::fromLocal8Bit(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(1).trimmed();
    EXPECT_EQ(volumeRootName(dir.path()), expected);
    // A folder that does not exist yet lies on the volume of its nearest existing parent.
    EXPECT_EQ(volumeRootName(dir.filePath(QStringLiteral("not/yet/there"))), expected);
    EXPECT_EQ(volumeRootName(QStringLiteral("/proc/self")), QStringLiteral("/proc"));
}
