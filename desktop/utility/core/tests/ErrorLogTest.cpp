#include "core/ErrorLog.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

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

    log->write(QStringLiteral("Grüße 日本"));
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
