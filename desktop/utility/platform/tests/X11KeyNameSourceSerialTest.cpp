/*
 * Switches the display from the us layout to de and back while one source stays alive, so a name
 * kept from the former layout would fail the test.
 */
#include "platform/X11KeyNameSource.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

// Switches the test display's layout, so it runs alone.
TEST(X11KeyNameSourceSerialTest, FollowsALayoutSwitch)
{
    VIDORRA_REQUIRE_DISPLAY();
    const auto setLayout = [](const char *layout) {
        return TestSupport::runProgram(QStringLiteral("setxkbmap"), {QString::fromLatin1(layout)});
    };
    X11KeyNameSource source;
    ASSERT_EQ(setLayout("us"), 0);
    // The same physical key, 21, is Y on us and Z on de.
    EXPECT_EQ(source.characterKeyName(21), QStringLiteral("Y"));
    EXPECT_EQ(source.characterKeyName(39), QStringLiteral(";"));

    ASSERT_EQ(setLayout("de"), 0);
    EXPECT_EQ(source.characterKeyName(21), QStringLiteral("Z"));
    EXPECT_EQ(source.characterKeyName(39), QStringLiteral("Ö"));
    EXPECT_EQ(source.characterKeyName(12), QStringLiteral("ß")); // no upper case of its own

    // Puts back the layout that other tests on this display expect.
    ASSERT_EQ(setLayout("us"), 0);
    EXPECT_EQ(source.characterKeyName(21), QStringLiteral("Y"));
}
