/*
 * Checks with tables and long inputs how a "width x height" text becomes a size and how an
 * overlong text is shortened for display without losing its start, its end or its length.
 */
#include "core/TextHelpers.h"

#include <gtest/gtest.h>

TEST(TextHelpersTest, ParseSize)
{
    // Empty parts are skipped, so stray separators do no harm, but exactly two parts must remain,
    // and only a small x separates.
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
        // Starts with a size no case expects, which proves that bad input overwrites it too.
        QSize size(7, 7);
        parseSize(QString::fromUtf8(c.text), size);
        EXPECT_EQ(size, c.expected) << c.text;
    }
}

TEST(TextHelpersTest, BoundedTextKeepsShortTextsAndCutsLongOnesWithTheirLength)
{
    const QString path = QStringLiteral("/home/user/Documents/Quorvane Vidorra");
    EXPECT_EQ(boundedText(path), path);
    EXPECT_EQ(boundedText(QString(240, QLatin1Char('a'))), QString(240, QLatin1Char('a')));

    // The %1 must come out as it is; it would be replaced if the text itself were used as a
    // format.
    const QString huge = QStringLiteral("/tmp/%1") + QString(4 * 1024 * 1024, QLatin1Char('x')) + QStringLiteral("/end");
    const QString bounded = boundedText(huge);
    EXPECT_LE(bounded.size(), 300);
    EXPECT_TRUE(bounded.startsWith(QStringLiteral("/tmp/%1xxx"))) << qPrintable(bounded.left(20));
    EXPECT_TRUE(bounded.endsWith(QStringLiteral("xx/end (%1 characters)").arg(huge.size())))
        << qPrintable(bounded.right(40));
    EXPECT_TRUE(bounded.contains(QStringLiteral("…")));

    // A character outside the basic plane is never cut in half.
    const QString emoji = QStringLiteral("\U0001F600");
    // Each emoji takes two UTF-16 units, so three neighbouring limits move the cut across both
    // halves of a pair.
    for (const qsizetype max : {qsizetype(9), qsizetype(10), qsizetype(11)}) {
        const QString cut = boundedText(emoji.repeated(20), max);
        for (qsizetype i = 0; i < cut.size(); ++i) {
            if (cut.at(i).isHighSurrogate()) {
                EXPECT_TRUE(i + 1 < cut.size() && cut.at(i + 1).isLowSurrogate()) << max << " at " << i;
            }
            if (cut.at(i).isLowSurrogate()) {
                EXPECT_TRUE(i > 0 && cut.at(i - 1).isHighSurrogate()) << max << " at " << i;
            }
        }
    }
}
