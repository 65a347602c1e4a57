#include "platform/X11KeyNameSource.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

// The test display runs the default "us" layout.
TEST(X11KeyNameSourceTest, NamesCharacterKeysOfTheDisplaysLayout)
{
    VIDORRA_REQUIRE_DISPLAY();
    X11KeyNameSource source;
    const struct
    {
        uint32_t scanCode;
        const char *name;
    } cases[] = {
        {30, "A"}, {44, "Z"}, {2, "1"}, {11, "0"}, {39, ";"}, {12, "-"}, {53, "/"}, {41, "`"},
        {57, ""},  // space types no visible character
        {28, ""},  // Return
        {1, ""},   // Escape
        {42, ""},  // Shift
        {59, ""},  // F1
        {0, ""},   // no key
        {5000, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(source.characterKeyName(c.scanCode), QString::fromUtf8(c.name)) << c.scanCode;
}

TEST(X11KeyNameSourceTest, WithoutDisplayEveryNameIsEmpty)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    X11KeyNameSource source;
    EXPECT_EQ(source.characterKeyName(30), QString());
    qputenv("DISPLAY", display);
}
