/*
 * Builds a drop-down list of screens, a stored region and capturable windows, and keeps its
 * current entry in step with a CaptureTargetManager. repopulateItems clears and refills the list,
 * then calls syncIndexToTargetMgr, which looks up the entry for the manager's mode through
 * setIndexToTargetWithWID or setIndexToRegion. Both lookups can start a rebuild of their own, and
 * the repopulating flag keeps the window lookup from doing so inside a running one. showPopup,
 * hidePopup and eventFilter share popupOpen, which also holds back a window refresh while the list
 * is open.
 */
#include "ui/recording/ApplicationComboBox.h"

#include "ui/recording/ApplicationComboBoxDelegate.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

using namespace WindowSystemResources;

namespace {
const QString typeKey = QStringLiteral("type");
const QString handleKey = QStringLiteral("targetHandle");
const QString rectKey = QStringLiteral("rect");
const QString boldKey = QStringLiteral("bold");
const QString italicKey = QStringLiteral("italic");
} // namespace

ApplicationComboBox::ApplicationComboBox(QWidget *parent) : QComboBox(parent)
{
    QComboBox::setCurrentIndex(-1);
    view()->installEventFilter(this);
    setItemDelegate(new ApplicationComboBoxDelegate(this));
    // The display entries follow the screens.
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        repopulateItems();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &ApplicationComboBox::repopulateItems);
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
}

void ApplicationComboBox::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ApplicationComboBox::repopulateItems);
}

QVariantMap ApplicationComboBox::itemMap(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return itemData(index, Qt::UserRole).toMap();
}

// The item's flags live in the model under the role just below Qt::UserRole, so writing 0 there
// clears them. The entry gets no UserRole map, which makes its type read as 0, Header.
void ApplicationComboBox::addHeader(const QString &text)
{
    addItem(text);
    // Flags none: a header can be neither highlighted nor chosen.
    setItemData(count() - 1, 0, Qt::UserRole - 1);
}

void ApplicationComboBox::repopulateItems()
{
    repopulating = true;
    clear();

    addHeader(tr("Record a Region"));
    const QList<QScreen *> screens = QGuiApplication::screens();
    int listed = 0;
    for (QScreen *screen : screens) {
        const QRect geometry = screen->geometry();
        // A screen with an empty geometry is skipped and not counted, so the numbering has no
        // gaps: if the second of three screens is empty, the third becomes " Secondary Display".
        if (!isValidRegion(geometry))
            continue;
        QString text;
        if (screens.size() == 1)
            text = tr(" Full Screen");
        else if (listed == 0)
            text = tr(" Main Display");
        else if (listed == 1)
            text = tr(" Secondary Display");
        else
            text = tr(" Display #%1").arg(listed + 1);
        addItem(text, QVariantMap{{typeKey, int(Region)}, {rectKey, geometry}});
        ++listed;
    }
    if (isValidRegion(selectedRegion)) {
        addItem(tr(" Use Selected Region"), QVariantMap{{typeKey, int(Region)}, {rectKey, selectedRegion}});
        selectedRegionIndex = count() - 1;
    } else {
        selectedRegionIndex = -1;
    }
    addItem(tr("Select a Region..."), QVariantMap{{typeKey, int(SelectRegion)}, {italicKey, true}, {rectKey, QRect()}});

    // showPopup rebuilds before it sets popupOpen, so opening the list still refreshes the windows
    // once; rebuilds after that reuse what the manager holds.
    if (targetManager) {
        // While the list is open its entries stand for the windows it shows.
        if (!popupOpen)
            targetManager->refreshTargets();
        if (supportsApplicationCapture() && targetManager->targetCount() > 0) {
            addHeader(tr("Lock to an Application"));
            ApplicationWindowInfo info;
            for (int i = 0; !targetManager->targetAt(i, info).isNull(); ++i) {
                addItem(WindowSystemResources::windowIcon(info.window), info.title,
                        QVariantMap{{typeKey, int(ApplicationWindow)},
                                    {handleKey, qulonglong(info.window)},
                                    {boldKey, targetManager->isTargetConnected(info.pid)}});
            }
        }
    }

    // clear() dropped the current entry, so it is looked up again here. The flag must still be
    // set: otherwise setIndexToTargetWithWID would call repopulateItems again without end.
    syncIndexToTargetMgr();
    repopulating = false;
}

void ApplicationComboBox::syncIndexToTargetMgr()
{
    if (!targetManager) {
        QComboBox::setCurrentIndex(-1);
        return;
    }
    switch (targetManager->captureMode()) {
    case CaptureTargetManager::TargetWindow:
        setIndexToTargetWithWID(targetManager->selectedTarget().window);
        break;
    case CaptureTargetManager::StaticRegion:
        setIndexToRegion(targetManager->staticRegion());
        break;
    default:
        QComboBox::setCurrentIndex(-1);
        break;
    }
}

// Returns -1 outside the list and 0 for a header, because a missing "type" converts to 0.
int ApplicationComboBox::itemType(int index) const
{
    if (index < 0 || index >= count())
        return -1;
    return itemMap(index).value(typeKey).toInt();
}

QRect ApplicationComboBox::itemRect(int index) const
{
    return itemMap(index).value(rectKey).toRect();
}

CaptureTargetManager::TargetHandle ApplicationComboBox::itemTargetHandle(int index) const
{
    // Read back unsigned: an id stored zero-extended comes back unchanged.
    return {WindowHandle(itemMap(index).value(handleKey).toULongLong())};
}

WindowHandle ApplicationComboBox::itemTarget(int index) const
{
    if (!targetManager || itemType(index) != ApplicationWindow)
        return 0;
    return targetManager->findTarget(itemTargetHandle(index)).window;
}

PID ApplicationComboBox::itemTargetPID(int index) const
{
    if (!targetManager || index < 0 || index >= count())
        return 0;
    return targetManager->targetPID(itemTargetHandle(index));
}

int ApplicationComboBox::currentType() const
{
    return itemType(currentIndex());
}

void ApplicationComboBox::setIndexToTarget(CaptureTargetManager::TargetHandle handle)
{
    for (int i = 0; i < count(); ++i) {
        if (itemTargetHandle(i) == handle) {
            QComboBox::setCurrentIndex(i);
            return;
        }
    }
    QComboBox::setCurrentIndex(-1);
}

// Outside a rebuild the list is refilled first, so a newly opened window can be found. A zero
// window matches the first header, whose itemTarget is 0, and the box then paints its placeholder.
void ApplicationComboBox::setIndexToTargetWithWID(WindowHandle window)
{
    if (!repopulating)
        repopulateItems();
    for (int i = 0; i < count(); ++i) {
        if (itemTarget(i) == window) {
            QComboBox::setCurrentIndex(i);
            return;
        }
    }
    QComboBox::setCurrentIndex(-1);
}

// The first match wins, and displays come before the stored region, so a rectangle equal to a
// whole display selects that display. An unknown rectangle is stored as the selected region and
// its new entry chosen. An invalid one returns -1 and leaves the current entry alone.
int ApplicationComboBox::setIndexToRegion(QRect rect)
{
    if (!isValidRegion(rect))
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (itemType(i) == Region && itemRect(i) == rect) {
            if (currentIndex() != i)
                QComboBox::setCurrentIndex(i);
            return i;
        }
    }
    setSelectedRegion(rect);
    QComboBox::setCurrentIndex(selectedRegionIndex);
    return currentIndex();
}

void ApplicationComboBox::setSelectedRegion(const QRect &rect)
{
    selectedRegion = rect;
    repopulateItems();
    // The rebuild may have stored the manager's own region while syncing, so the entry's rectangle
    // is written again with the one passed in.
    if (selectedRegionIndex > 0) {
        QVariantMap map = itemMap(selectedRegionIndex);
        map.insert(rectKey, rect);
        setItemData(selectedRegionIndex, map, Qt::UserRole);
    }
}

void ApplicationComboBox::resetIndex()
{
    QComboBox::setCurrentIndex(-1);
}

void ApplicationComboBox::updateWindowTitle(WindowHandle window)
{
    if (!window)
        return;
    for (int i = 0; i < count(); ++i) {
        if (itemTarget(i) == window) {
            setItemText(i, WindowSystemResources::windowTitle(window));
            setItemIcon(i, WindowSystemResources::windowIcon(window));
        }
    }
}

void ApplicationComboBox::showPopup()
{
    repopulateItems();
    // With no current entry the view must not keep an old highlight from an earlier opening.
    if (currentIndex() == -1)
        view()->setCurrentIndex(QModelIndex());
    emit popupOpened();
    QComboBox::showPopup();
    popupOpen = true;
}

// Hiding the list can bring eventFilter back into this method while popupOpen is still set. The
// inner call then clears the flag and emits, and the outer one finds it false, so popupClosed is
// sent once per opening.
void ApplicationComboBox::hidePopup()
{
    QComboBox::hidePopup();
    if (popupOpen) {
        popupOpen = false;
        emit popupClosed();
    }
}

bool ApplicationComboBox::eventFilter(QObject *watched, QEvent *event)
{
    // A list closed by a click elsewhere closes without hidePopup.
    if (watched == view() && event->type() == QEvent::Hide && popupOpen)
        hidePopup();
    return false;
}

void ApplicationComboBox::paintEvent(QPaintEvent *event)
{
    // Index 0 is the "Record a Region" header, so it gets the placeholder just as -1 does.
    if (currentIndex() > 0) {
        QComboBox::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = supportsApplicationCapture() ? tr("Select a program") : tr("Select a region");
    option.currentIcon = QIcon();
    style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
    style()->drawControl(QStyle::CE_ComboBoxLabel, &option, &painter, this);
}
