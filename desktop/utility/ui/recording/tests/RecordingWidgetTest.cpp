/*
 * Checks the text for remaining recording space, the list of capture targets and the delegate that
 * sizes the list's rows. The list tests build a fresh box and manager through ComboFixture, fill
 * it with repopulateItems() where the entries matter, and read the rows back through the item
 * accessors. The delegate test needs no box and runs on a small model of its own.
 */
#include "ui/recording/ApplicationComboBox.h"
#include "ui/recording/ApplicationComboBoxDelegate.h"
#include "ui/recording/RecordingWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

TEST(RecordingWidgetTest, RemainingSpaceTexts)
{
    // The values sit on both sides of each limit. Below an hour the minutes are rounded down (3599
    // / 60 gives 59), from 3600 on the hours are (400000 / 3600 gives 111), and "hour" turns
    // plural at 7200.
    const struct
    {
        int seconds;
        const char *text;
    } cases[] = {
        {-1, "Unknown"},
        {0, "None"},
        {59, "0 mins of space"},
        {60, "1 mins of space"},
        {3599, "59 mins of space"},
        {3600, "> 1 hour of space"},
        {7199, "> 1 hour of space"},
        {7200, "> 2 hours of space"},
        {400000, "> 111 hours of space"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatRecordingSpace(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

namespace {

// The box over a manager in no-capture mode: its region group does not
// depend on the windows of the display.
struct ComboFixture
{
    ComboFixture() { combo.setCaptureTargetManager(&manager); }

    // Declared before the box, so it is destroyed after it: the box is given a pointer to this
    // manager and must not outlive it.
    CaptureTargetManager manager;
    ApplicationComboBox combo;
};

} // namespace

TEST(RecordingWidgetTest, TargetListStartsWithTheRegionGroup)
{
    ComboFixture f;
    f.combo.repopulateItems();
    ASSERT_EQ(QGuiApplication::screens().size(), 1) << "the test display has one screen";
    ASSERT_GE(f.combo.count(), 3);
    EXPECT_EQ(f.combo.itemText(0), QStringLiteral("Record a Region"));
    EXPECT_EQ(f.combo.itemType(0), ApplicationComboBox::Header);
    // Qt::UserRole - 1 is the role under which QStandardItem keeps its item flags. Zero means no
    // flags at all, so the row is neither enabled nor selectable.
    EXPECT_EQ(f.combo.itemData(0, Qt::UserRole - 1).toInt(), 0) << "a header cannot be chosen";
    EXPECT_EQ(f.combo.itemText(1), QStringLiteral(" Full Screen"));
    EXPECT_EQ(f.combo.itemType(1), ApplicationComboBox::Region);
    EXPECT_EQ(f.combo.itemRect(1), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(f.combo.itemText(2), QStringLiteral("Select a Region..."));
    EXPECT_EQ(f.combo.itemType(2), ApplicationComboBox::SelectRegion);
    EXPECT_EQ(f.combo.selectedRegionEntry(), -1) << "no region stored yet";
    EXPECT_EQ(f.combo.currentIndex(), -1);

    // Out of range: neutral values.
    EXPECT_EQ(f.combo.itemType(-1), -1);
    EXPECT_EQ(f.combo.itemType(f.combo.count()), -1);
    EXPECT_EQ(f.combo.itemRect(999), QRect());
    EXPECT_TRUE(f.combo.itemTargetHandle(999).isNull());
    EXPECT_EQ(f.combo.itemTarget(999), 0u);
    EXPECT_EQ(f.combo.itemTargetPID(-5), 0u);
}

TEST(RecordingWidgetTest, AnUnknownRegionBecomesTheSelectedRegionEntry)
{
    ComboFixture f;
    f.combo.repopulateItems();
    EXPECT_EQ(f.combo.setIndexToRegion(QRect(10, 10, 0, 5)), -1) << "an empty rectangle is refused";
    EXPECT_EQ(f.combo.currentIndex(), -1);

    const QRect region(100, 120, 640, 400);
    // The rectangle matches no entry, so a new row is inserted at 2 and made current, which pushes
    // "Select a Region..." from row 2 to row 3.
    const int index = f.combo.setIndexToRegion(region);
    EXPECT_EQ(index, 2) << "between the display and \"Select a Region...\"";
    EXPECT_EQ(f.combo.currentIndex(), 2);
    EXPECT_EQ(f.combo.itemText(2), QStringLiteral(" Use Selected Region"));
    EXPECT_EQ(f.combo.itemRect(2), region);
    EXPECT_EQ(f.combo.itemText(3), QStringLiteral("Select a Region..."));

    // A known rectangle picks its own entry.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(f.combo.setIndexToRegion(screen), 1);
    EXPECT_EQ(f.combo.setIndexToRegion(region), 2) << "the stored region is found again";
}

TEST(RecordingWidgetTest, WindowIdsTravelUnsignedThroughTheEntries)
{
    ComboFixture f;
    f.combo.repopulateItems();
    // An id with the top bit set must come back unchanged, not sign-extended
    // and not cut.
    const quint32 high = 0x80000123u;
    // The id is stored as a 64-bit value. Had it passed through a signed int on the way,
    // 0x80000123 would come back as 0xFFFFFFFF80000123 and match no window.
    f.combo.addItem(QStringLiteral("high"),
                    QVariantMap{{QStringLiteral("type"), int(ApplicationComboBox::ApplicationWindow)},
                                {QStringLiteral("targetHandle"), qulonglong(high)}});
    const int index = f.combo.count() - 1;
    EXPECT_EQ(f.combo.itemTargetHandle(index).window, high);
    f.combo.setIndexToTarget({high});
    EXPECT_EQ(f.combo.currentIndex(), index);
    EXPECT_EQ(f.combo.itemTarget(index), 0u) << "the manager does not list it";
}

TEST(RecordingWidgetTest, ClosingTheListReportsOnce)
{
    ComboFixture f;
    f.combo.show();
    QSignalSpy opened(&f.combo, &ApplicationComboBox::popupOpened);
    QSignalSpy closed(&f.combo, &ApplicationComboBox::popupClosed);
    f.combo.showPopup();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(f.combo.isPopupOpen());
    f.combo.hidePopup();
    // The list is already closed here, so this second call must not emit popupClosed again.
    f.combo.hidePopup();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(f.combo.isPopupOpen());
}

TEST(RecordingWidgetTest, EntrySizesLeaveRoomForHeadersAndMarks)
{
    QStandardItemModel model;
    auto *header = new QStandardItem(QStringLiteral("Header"));
    auto *entry = new QStandardItem(QStringLiteral("Entry"));
    entry->setData(QVariantMap{{QStringLiteral("type"), 1}}, Qt::UserRole);
    model.appendRow(header);
    model.appendRow(entry);
    ApplicationComboBoxDelegate delegate;
    // The stock delegate gives the base height, so the test checks only the extra pixels and not
    // the font. Row 0 has no type map and must gain 6 as a header, row 1 must gain 2.
    QItemDelegate plain;
    QStyleOptionViewItem option;
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = model.index(row, 0);
        EXPECT_EQ(delegate.sizeHint(option, index).height(), plain.sizeHint(option, index).height() + (row ? 2 : 6));
    }
}
