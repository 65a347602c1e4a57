/*
 * Checks in one table that keyboardModifierName returns a name only when Shift, Control or Alt is
 * the sole flag set; Meta, no modifier and combinations, even Control with the keypad flag, give
 * an empty string.
 */
#include "capture/KeyboardModifierName.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyboardModifierName, NamesSingleModifiersOnly)
{
    struct Case
    {
        Qt::KeyboardModifiers modifiers;
        const char *name;
    };
    const Case cases[] = {
        {Qt::ShiftModifier, "SHIFT"},
        {Qt::ControlModifier, "CTRL"},
        {Qt::AltModifier, "ALT"},
        {Qt::MetaModifier, ""},
        {Qt::NoModifier, ""},
        {Qt::ShiftModifier | Qt::ControlModifier, ""},
        {Qt::ControlModifier | Qt::KeypadModifier, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keyboardModifierName(c.modifiers).toStdString(), c.name) << c.modifiers.toInt();
}

} // namespace
