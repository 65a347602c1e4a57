#pragma once

#include "capture/CaptureTargetManager.h"
#include "core/WindowSystemResources.h"

#include <QComboBox>
#include <QRect>

// The list in which the user chooses what to record: the whole screen or one
// display, the last region drawn, a new region ("Select a Region..."), or the
// window of a running program. The entries are rebuilt from the capture-target
// manager whenever the list opens, the screens change, a region is stored or
// the recording widget asks; the box only reads the manager (and asks it to
// refresh its window list). While nothing (or a header) is chosen it paints a
// placeholder.
//
// Every entry carries under Qt::UserRole a map with "type" (ItemType),
// "targetHandle" (the X window id, zero-extended to an unsigned 64-bit value:
// ids with the top bit set must not turn negative), "rect", "bold" and
// "italic"; headers carry no data. GUI thread.
class ApplicationComboBox : public QComboBox
{
    Q_OBJECT

public:
    enum ItemType { Header = 0, ApplicationWindow = 1, Region = 2, SelectRegion = 3 };

    explicit ApplicationComboBox(QWidget *parent = nullptr);

    // Left <= right and top <= bottom: a region of at least one pixel.
    static bool isValidRegion(const QRect &rect)
    {
        return rect.left() <= rect.right() && rect.top() <= rect.bottom();
    }

    void setCaptureTargetManager(CaptureTargetManager *manager) { targetManager = manager; }
    // Stores the region shown by " Use Selected Region" and rebuilds the list.
    void setSelectedRegion(const QRect &rect);
    QRect selectedRegionRect() const { return selectedRegion; }
    int selectedRegionEntry() const { return selectedRegionIndex; }
    // Makes current the entry that matches the manager's mode and target.
    void syncIndexToTargetMgr();

    // Out of range: -1, a null rectangle, a null handle, no window, pid 0.
    int itemType(int index) const;
    QRect itemRect(int index) const;
    CaptureTargetManager::TargetHandle itemTargetHandle(int index) const;
    // The entry's window while the manager still lists it; else none.
    WindowSystemResources::WindowHandle itemTarget(int index) const;
    WindowSystemResources::PID itemTargetPID(int index) const;
    int currentType() const;

    void showPopup() override;
    void hidePopup() override;
    bool isPopupOpen() const { return popupOpen; }

signals:
    void popupOpened();
    void popupClosed();

public slots:
    void setCurrentIndex(int index) { QComboBox::setCurrentIndex(index); }
    void setIndexToTarget(CaptureTargetManager::TargetHandle handle);
    void setIndexToTargetWithWID(WindowSystemResources::WindowHandle window);
    int setIndexToRegion(QRect rect);
    void resetIndex();
    void updateWindowTitle(WindowSystemResources::WindowHandle window);
    void repopulateItems();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantMap itemMap(int index) const;
    void addHeader(const QString &text);
    void watchScreen(QScreen *screen);

    bool popupOpen = false;
    int selectedRegionIndex = -1;
    CaptureTargetManager *targetManager = nullptr;
    bool repopulating = false;
    QRect selectedRegion;
};
