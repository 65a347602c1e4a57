// The hot-key editor row against the real X server: loading and reading
// combinations, the duplicate check between live rows, and the availability
// probe that sees both other X clients' grabs and this program's own keys.
#include "ui/desktop/HotkeyWidget.h"

#include "platform/X11GlobalHotkeys.h"
#include "ui/tests/support/OtherXClient.h"
#include "testsupport/TestSupport.h"
#include "ui/desktop/Hotkeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Owns one editor row and keeps shortcuts to its controls. The raw pointers belong to the widget
// and dangle as soon as widget is reset.
struct Row
{
    std::unique_ptr<HotkeyWidget> widget;
    QList<QCheckBox *> boxes; // Ctrl, Shift, Alt
    QComboBox *combo = nullptr;
};

// The caption tells the rows apart for a reader; the controls are found by type. The window is the
// Qt parent while the Row also owns the widget, so a Row must be destroyed before its window, as
// it is when declared after it.
Row makeRow(QWidget *window, const QString &caption)
{
    Row row;
    row.widget = std::make_unique<HotkeyWidget>(caption, window);
    // findChildren returns siblings in the order they were added to their parent, so the indexes
    // 0, 1 and 2 used below depend on the widget making its boxes in this order.
    row.boxes = row.widget->findChildren<QCheckBox *>();
    row.combo = row.widget->findChild<QComboBox *>();
    return row;
}

// Compared in full, so that a test also tells which of the two checks raised the warning.
const QString duplicateText = QStringLiteral("This is a duplicate hotkey; please choose a different one.");
const QString unavailableText = QStringLiteral("This hotkey is not available; it may be in use by another program.");

} // namespace

// Each case sends a sequence through setKeySequence, looks at the controls it produced, and reads
// it back with keySequence.
TEST(HotkeyWidgetSerialTest, LoadsAndReadsCombinations)
{
    VIDORRA_REQUIRE_DISPLAY();
    QWidget window;
    const struct
    {
        const char *name;
        QKeySequence keys;
        bool ctrl, shift, alt;
        // Position in the combo box: 0 is None, 1 to 12 are F1 to F12, and 13 to 38 are A to Z. Q
        // is the 17th letter, so 13 + 16 = 29.
        int index;
        // Differs from keys where the list has no such key. Ctrl+F13 still checks the Ctrl box but
        // reads back empty, while a sequence of two combinations leaves even the boxes unchecked.
        QKeySequence readBack;
    } cases[] = {
        {"ctrl shift F12", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12), true, true, false, 12,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12)},
        {"alt Q", QKeySequence(Qt::ALT | Qt::Key_Q), false, false, true, 29, QKeySequence(Qt::ALT | Qt::Key_Q)},
        {"plain A", QKeySequence(Qt::Key_A), false, false, false, 13, QKeySequence(Qt::Key_A)},
        {"F1", QKeySequence(Qt::CTRL | Qt::Key_F1), true, false, false, 1, QKeySequence(Qt::CTRL | Qt::Key_F1)},
        {"ctrl F13 is none", QKeySequence(Qt::CTRL | Qt::Key_F13), true, false, false, 0, QKeySequence()},
        {"ctrl 5 is none", QKeySequence(Qt::CTRL | Qt::Key_5), true, false, false, 0, QKeySequence()},
        {"two keys are none", QKeySequence(Qt::CTRL | Qt::Key_F8, Qt::CTRL | Qt::Key_F7), false, false, false, 0,
         QKeySequence()},
        {"empty", QKeySequence(), false, false, false, 0, QKeySequence()},
    };
    for (const auto &c : cases) {
        // A fresh row for each case, destroyed at the end of the pass, so neither box states nor a
        // duplicate of an earlier row can affect the next one.
        Row row = makeRow(&window, QStringLiteral("Record/Pause:"));
        ASSERT_EQ(row.boxes.size(), 3);
        // None, 12 function keys and 26 letters make 39.
        ASSERT_EQ(row.combo->count(), 39);
        row.widget->setKeySequence(c.keys);
        EXPECT_EQ(row.boxes[0]->isChecked(), c.ctrl) << c.name;
        EXPECT_EQ(row.boxes[1]->isChecked(), c.shift) << c.name;
        EXPECT_EQ(row.boxes[2]->isChecked(), c.alt) << c.name;
        EXPECT_EQ(row.combo->currentIndex(), c.index) << c.name;
        for (QCheckBox *box : row.boxes)
            EXPECT_EQ(box->isEnabled(), c.index != 0) << c.name;
        EXPECT_EQ(row.widget->keySequence(), c.readBack) << c.name;
    }

    // The texts of the controls.
    Row row = makeRow(&window, QStringLiteral("Stop:"));
    EXPECT_EQ(row.boxes[0]->text(), QStringLiteral("CTRL +"));
    EXPECT_EQ(row.boxes[1]->text(), QStringLiteral("SHIFT +"));
    EXPECT_EQ(row.boxes[2]->text(), QStringLiteral("ALT +"));
    EXPECT_EQ(row.combo->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(row.combo->itemText(12), QStringLiteral("F12"));
    EXPECT_EQ(row.combo->itemText(38), QStringLiteral("Z"));

    // "None" keeps the boxes' state but reads as no key, and hides the warning.
    row.widget->setKeySequence(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    row.combo->setCurrentIndex(0);
    EXPECT_TRUE(row.boxes[0]->isChecked());
    EXPECT_FALSE(row.boxes[0]->isEnabled());
    EXPECT_TRUE(row.widget->keySequence().isEmpty());
    EXPECT_FALSE(row.widget->isWarningShown());
}

// Rows find each other without being introduced, and a row judges itself when it changes; these
// steps show both sides of that.
TEST(HotkeyWidgetSerialTest, WarnsOfDuplicatesInTheRowThatChanged)
{
    VIDORRA_REQUIRE_DISPLAY();
    QWidget window;
    Row first = makeRow(&window, QStringLiteral("Record/Pause:"));
    Row second = makeRow(&window, QStringLiteral("Stop:"));
    first.widget->setKeySequence(QKeySequence(Qt::CTRL | Qt::Key_F9));
    EXPECT_FALSE(first.widget->isWarningShown());
    second.widget->setKeySequence(QKeySequence(Qt::CTRL | Qt::Key_F9));
    EXPECT_TRUE(second.widget->isWarningShown());
    EXPECT_EQ(second.widget->warningText(), duplicateText);
    EXPECT_FALSE(first.widget->isWarningShown()) << "the other row keeps its state until it changes";

    // Resolving it by a click on a modifier clears this row only.
    second.boxes[1]->click();
    // Index 1 is the Shift box, so the click turns Ctrl+F9 into Ctrl+Shift+F9, which no other row
    // holds.
    EXPECT_EQ(second.widget->keySequence(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F9));
    EXPECT_FALSE(second.widget->isWarningShown());

    // A row that goes away no longer takes part.
    first.combo->setCurrentIndex(20);
    // Index 20 is H (13 + 7), so the first row now holds Ctrl+H and the third is given the same.
    Row third = makeRow(&window, QStringLiteral("Screenshot:"));
    third.widget->setKeySequence(first.widget->keySequence());
    EXPECT_TRUE(third.widget->isWarningShown());
    first.widget.reset();
    // Nothing tells the third row that the first is gone. Calling the click handler directly
    // repeats its check without altering the combination.
    third.widget->modifierClicked();
    EXPECT_FALSE(third.widget->isWarningShown());
}

// The duplicate check plays no part here, because there is one row; each warning comes from the
// availability probe.
TEST(HotkeyWidgetSerialTest, WarnsOfCombinationsHeldElsewhere)
{
    VIDORRA_REQUIRE_DISPLAY();
    QWidget window;
    Row row = makeRow(&window, QStringLiteral("Record/Pause:"));
    // With no window given, the probe reports the combination as unavailable.
    EXPECT_FALSE(Hotkeys::isHotkeyAvailable(QKeySequence(Qt::CTRL | Qt::Key_F7), nullptr));

    // Another X client holds Ctrl+Alt+F7.
    {
        // The block limits the life of the other client: leaving it destroys the client, and with
        // it the grab on the key.
        OtherXClient other;
        ASSERT_NE(other.grabs(), nullptr);
        // The grab has to succeed first, or the warning below would prove nothing about other
        // clients.
        ASSERT_TRUE(other.grabs()->registerHotkey(7, Qt::ControlModifier | Qt::AltModifier, Qt::Key_F7));
        row.widget->setKeySequence(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F7));
        EXPECT_TRUE(row.widget->isWarningShown());
        EXPECT_EQ(row.widget->warningText(), unavailableText);
    }
    // The row is not told of the release, so the check has to be run again.
    row.widget->modifierClicked();
    EXPECT_FALSE(row.widget->isWarningShown()) << "free again once the other client let go";

    // This program's own registration: the X server would grant the probe,
    // the registry must not.
    Hotkeys *hotkeys = Hotkeys::instance();
    ASSERT_TRUE(hotkeys->registerHotkey(Hotkeys::RecordOrPause, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F7), &window));
    // validate both returns the verdict and updates the warning, which the next line reads.
    EXPECT_FALSE(row.widget->validate());
    EXPECT_EQ(row.widget->warningText(), unavailableText);
    EXPECT_TRUE(hotkeys->isRegistered(Hotkeys::RecordOrPause)) << "the probe leaves the registration alone";
    // Hotkeys is one shared instance, so a registration left behind would outlast this test and
    // its window.
    hotkeys->unregisterAll();
    EXPECT_TRUE(row.widget->validate());
    EXPECT_FALSE(row.widget->isWarningShown());
    // The probe itself keeps nothing.
    EXPECT_TRUE(hotkeys->registerHotkey(Hotkeys::RecordOrPause, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F7), &window));
    hotkeys->unregisterAll();
}
