#include "core/ErrorCodes.h"
#include "core/ErrorLog.h"
#include "core/TimeUtils.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>
#include <vector>

// The log is process-wide, so one test walks its whole life.
TEST(ErrorLogTest, LifeOfTheProcessWideLog)
{
    reportError(QStringLiteral("before the log"), true); // no log yet: nothing happens
    EXPECT_EQ(ErrorLog::instance(), nullptr);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VidorraUtility.log"));
    ASSERT_TRUE(TestSupport::writeFile(path, "left over from the previous run\n"));

    ErrorLog *log = ErrorLog::instance(path);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(ErrorLog::instance(dir.filePath(QStringLiteral("other.log"))), log);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.log"))));

    // A user-only file, holding the previous run no more.
    EXPECT_EQ(TestSupport::fileMode(path), 0600);
    EXPECT_EQ(TestSupport::readFile(path), QByteArray());

    log->write(QStringLiteral("Grüße 日本"));
    // Each line is in the file as soon as it is written, not at the close.
    EXPECT_TRUE(TestSupport::readFile(path).endsWith("Grüße 日本\n"));
    reportError(QStringLiteral("disk full"), true);
    reportError(QStringLiteral("retrying"), false);
    log->close();
    log->write(QStringLiteral("after close"));
    reportError(QStringLiteral("after close"), false);

    const QString text = QString::fromUtf8(TestSupport::readFile(path));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    const QRegularExpression shape(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\t(.*)$"));
    const QStringList messages = {QStringLiteral("Grüße 日本"),
                                  QStringLiteral("A fatal error occurred: disk full"),
                                  QStringLiteral("A recoverable error occurred: retrying")};
    for (int i = 0; i < lines.size(); ++i) {
        const auto match = shape.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(1), messages[i]);
    }
    EXPECT_FALSE(TestSupport::readFile(path).startsWith("\xEF\xBB\xBF"));
}

// Lines written from many threads at once stay whole.
TEST(ErrorLogTest, ConcurrentLinesNeverInterleave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("threads.log"));
    auto *file = new QFile(path);
    ASSERT_TRUE(file->open(QIODevice::WriteOnly));
    ErrorLog log(file); // closes and deletes the file
    constexpr int Threads = 6, Lines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&log, t] {
            const QString filler(40, QChar(u'a' + t));
            for (int i = 0; i < Lines; ++i)
                log.write(QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(filler));
        });
    }
    for (auto &thread : threads)
        thread.join();
    log.close();

    const QStringList lines =
        QString::fromUtf8(TestSupport::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), Threads * Lines);
    const QRegularExpression shape(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\tthread (\\d) line \\d+ ([a-z])\\2{39}$"));
    for (const QString &line : lines) {
        const auto match = shape.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_EQ(match.captured(2).at(0).unicode() - u'a', match.captured(1).toInt());
    }
}

// Outside input in a message (a header a local program sent, a service's
// status line) cannot forge a line or drive the terminal that shows the log:
// each message is one line, its control characters written as escapes.
TEST(ErrorLogTest, ControlCharactersInAMessageAreEscaped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("escaped.log"));
    auto *file = new QFile(path);
    ASSERT_TRUE(file->open(QIODevice::WriteOnly));
    ErrorLog log(file); // closes and deletes the file
    const struct {
        QString message;
        QString written;
    } cases[] = {
        {QStringLiteral("host a\r\n12:00:00\tforged"), QStringLiteral("host a\\r\\n12:00:00\tforged")},
        {QStringLiteral("origin \x1b[2J\x1b]0;title\x07 x"), QStringLiteral("origin \\x1b[2J\\x1b]0;title\\x07 x")},
        {QStringLiteral("reason ") + QChar(0x85) + QChar(0x2028) + QChar(0x7f) + QChar(0) + QStringLiteral("end"),
         QStringLiteral("reason \\x85\\u2028\\x7f\\x00end")},
        {QStringLiteral("plain Grüße\tand a tab"), QStringLiteral("plain Grüße\tand a tab")},
    };
    for (const auto &c : cases)
        log.write(c.message);
    log.close();

    const QByteArray bytes = TestSupport::readFile(path);
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(std::size(cases))) << bytes.toStdString();
    const QRegularExpression shape(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\t(.*)$"));
    for (int i = 0; i < lines.size(); ++i) {
        const auto match = shape.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(1), cases[i].written);
    }
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_FALSE(bytes.contains('\x1b'));
}

TEST(ErrorLogTest, MetaTypeNamesForQueuedSignals)
{
    ErrorCodes::registerMetaType();
    TimeUtils::registerMetaTypes();
    EXPECT_EQ(QMetaType::fromName("ErrorCodes::ErrorCode"), QMetaType::fromType<int>());
    EXPECT_EQ(QMetaType::fromName("TimeUtils::TimeCode"), QMetaType::fromType<TimeUtils::TimeCode>());
    EXPECT_EQ(QMetaType::fromName("TimeUtils::PrecisionTimeStamp"),
              QMetaType::fromType<TimeUtils::PrecisionTimeStamp>());
}
