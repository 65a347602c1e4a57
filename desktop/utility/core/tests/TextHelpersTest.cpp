#include "core/TextHelpers.h"

#include <gtest/gtest.h>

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
