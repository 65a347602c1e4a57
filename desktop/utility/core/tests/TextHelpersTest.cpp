#include "core/TextHelpers.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(TextHelpersTest, ParseSize)
{
    const struct {
        const char *text;
        QSize expected;
    } cases[] = {
        {"1280x800", QSize(1280, 800)},
        {"x1280xx800", QSize(1280, 800)},
        {"1280X800", QSize(-1, -1)},
        {"1280", QSize(-1, -1)},
        {"1280x800x2", QSize(-1, -1)},
        {"", QSize(-1, -1)},
        {"wide x800", QSize(0, 800)}, // a part that is not a number counts as 0
    };
    for (const auto &c : cases) {
        QSize size(7, 7);
        parseSize(QString::fromUtf8(c.text), size);
        EXPECT_EQ(size, c.expected) << c.text;
    }
}

TEST(TextHelpersTest, OpenStdioFileWritesAndReadsNonAsciiPaths)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Aufnahme ä 録画.bin"));
    FILE *out = openStdioFile(path, "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite("abc", 1, 3, out), 3u);
    std::fclose(out);
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("abc"));

    FILE *update = openStdioFile(path, "rb+");
    ASSERT_NE(update, nullptr);
    std::fputc('X', update);
    std::fclose(update);
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("Xbc"));

    EXPECT_EQ(openStdioFile(dir.filePath(QStringLiteral("missing/file")), "rb"), nullptr);
    EXPECT_EQ(openStdioFile(QString(), "rb"), nullptr);
}
