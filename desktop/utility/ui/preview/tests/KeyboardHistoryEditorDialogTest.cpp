// The keyboard-history editor over the key strokes of a real input event
// log: its rows, the check boxes that only a click on the box toggles,
// Select/Deselect All, and what OK and Cancel leave in the key events.
#include "ui/preview/KeyboardHistoryEditorDialog.h"

#include "core/InputEventLog.h"
#include "core/InputEventRecord.h"
#include "core/KeyEventList.h"
#include "core/TimeUtils.h"
#include "core/RawVideoEditList.h"
#include "ui/preview/KeyEventsModel.h"
#include "ui/preview/KeyEventsStyledItemDelegate.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// "AB", Enter, then Ctrl+S three seconds later, read back from a log file.
std::unique_ptr<KeyEventList> typedKeys(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("input-events.evt"));
    // Whole ticks per millisecond, so the event times below can be written in plain milliseconds
    // and multiplied up.
    const int64_t ticksPerMs = TimeUtils::ticksPerSecond() / 1000;
    {
        // The writing log has its own block and is closed there, before the same path is opened
        // again for reading.
        InputEventLog log;
        log.openForWriting(path);
        const auto event = [&](uint32_t type, uint32_t virtualKey, int64_t ms) {
            KeyboardHookRecord hook;
            hook.vkCode = virtualKey;
            hook.scanCode = virtualKey & 0x7f;
            log.appendKeyEvent(type, ms * ticksPerMs, hook, QStringLiteral("us"));
        };
        // Each key is held for 60 ms and released before the next goes down: A from 1000 to 1060,
        // B from 1150 to 1210, Enter from 1300 to 1360.
        for (const auto &[key, ms] : std::vector<std::pair<uint32_t, int64_t>>{{'A', 1000}, {'B', 1150}, {13, 1300}}) {
            event(InputEventRecord::KeyDown, key, ms);
            event(InputEventRecord::KeyUp, key, ms + 60);
        }
        // Key 162 is the Ctrl of Ctrl+S: it goes down before S and up after it, so S falls wholly
        // inside its hold.
        event(InputEventRecord::KeyDown, 162, 4300);
        event(InputEventRecord::KeyDown, 'S', 4350);
        event(InputEventRecord::KeyUp, 'S', 4400);
        event(InputEventRecord::KeyUp, 162, 4450);
        log.close();
    }
    InputEventLog log;
    log.openForReading(path, TimeUtils::PrecisionTimeStamp());
    auto events = std::make_unique<KeyEventList>(log, TimeUtils::PrecisionTimeStamp());
    events->applyEditList(RawVideoEditList());
    return events;
}

// One flag per key event, in list order, so that two snapshots can be compared position by
// position.
std::vector<bool> excludedFlags(const KeyEventList &events)
{
    std::vector<bool> flags;
    for (const KeyEvent &event : events.events())
        flags.push_back(event.excluded);
    return flags;
}

QPoint cellCentre(QTableView *view, int row, int column)
{
    // visualRect answers in viewport coordinates, which is why the clicks are sent to
    // view->viewport() and not to the view.
    return view->visualRect(view->model()->index(row, column)).center();
}

} // namespace

TEST(KeyboardHistoryEditorDialogTest, RowsShowTheGroupsAndOnlyTheCheckBoxToggles)
{
    QTemporaryDir dir;
    auto events = typedKeys(dir.path());
    // The log holds ten records, but a press and its release make one key event: A, B, Enter, Ctrl
    // and S.
    ASSERT_EQ(events->events().size(), 5u);
    KeyboardHistoryEditorDialog editor(events.get(), true, nullptr);
    editor.show();
    // The clicks below are aimed by cell geometry, so the window has to be on the screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTableView *view = editor.view();
    KeyEventsModel *model = editor.model();
    // Row 0 holds A, B and Enter; row 1 holds Ctrl and S, which were typed three seconds later.
    ASSERT_EQ(model->rowCount(), 2);
    ASSERT_EQ(model->columnCount(), 4);
    EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Key Strokes"));
    EXPECT_TRUE(model->index(1, 3).data().toString().contains(QStringLiteral("Ctrl")));
    // A row's time is that of its first key press, here Ctrl at 4300 ms.
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("0:00:04.300"));
    // Shift held: the times are shown.
    EXPECT_FALSE(view->isColumnHidden(1));
    // The comparison is exact: a key stroke cell is enabled but not selectable, editable or
    // checkable.
    EXPECT_EQ(model->flags(model->index(0, 3)), Qt::ItemIsEnabled);

    const Qt::CheckState before = Qt::CheckState(model->index(1, 0).data(Qt::CheckStateRole).toInt());
    // Beside the box, and on the text of another column: nothing changes.
    const QRect cell = view->visualRect(model->index(1, 0));
    // Two pixels from the cell's left edge is still column 0 but outside the box, which sits at
    // the cell's centre.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 2, cell.center().y()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(view, 1, 3));
    EXPECT_EQ(model->index(1, 0).data(Qt::CheckStateRole).toInt(), before);
    // On the box: it toggles.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(view, 1, 0));
    EXPECT_NE(model->index(1, 0).data(Qt::CheckStateRole).toInt(), before);
}

TEST(KeyboardHistoryEditorDialogTest, OkWritesTheChoicesAndCancelLeavesTheKeyEventsAlone)
{
    QTemporaryDir dir;
    auto events = typedKeys(dir.path());
    // Taken before any dialog opens, so the Cancel case compares with the real starting flags and
    // assumes no values.
    const std::vector<bool> original = excludedFlags(*events);
    {
        KeyboardHistoryEditorDialog editor(events.get(), false, nullptr);
        EXPECT_TRUE(editor.view()->isColumnHidden(1));
        EXPECT_TRUE(editor.view()->isColumnHidden(2));
        // Unchecking every row changes only the dialog's model; the key events must stay as they
        // were until OK.
        editor.findChild<QPushButton *>(QStringLiteral("deselectAll"))->click();
        editor.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    }
    EXPECT_EQ(excludedFlags(*events), original);
    EXPECT_FALSE(events->isEdited());

    {
        KeyboardHistoryEditorDialog editor(events.get(), false, nullptr);
        // Checking every row first gives a known start, whatever flags the events began with.
        editor.findChild<QPushButton *>(QStringLiteral("selectAll"))->click();
        editor.model()->setData(editor.model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
        editor.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    }
    // An unchecked row excludes all of its key events: row 0 stays checked and keeps its three,
    // row 1 excludes Ctrl and S.
    EXPECT_EQ(excludedFlags(*events), (std::vector<bool>{false, false, false, true, true}));
    EXPECT_TRUE(events->isEdited());

    // No key strokes: an empty table, and OK still marks the list edited.
    InputEventLog none;
    // This log was never opened, so the list built from it has no key events.
    KeyEventList empty(none, TimeUtils::PrecisionTimeStamp());
    KeyboardHistoryEditorDialog editor(&empty, false, nullptr);
    EXPECT_EQ(editor.model()->rowCount(), 0);
    editor.accept();
    EXPECT_TRUE(empty.isEdited());
}
