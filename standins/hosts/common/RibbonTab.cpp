/*
 * Lays out ribbon panels as direct children of the tab, in the order they were added, and finds
 * them by object name instead of keeping a list.
 */
#include "RibbonTab.h"

#include "RibbonPanel.h"

#include <QHBoxLayout>

namespace HostKit {

RibbonTab::RibbonTab(const QString &internalName, QWidget *parent)
    : QWidget(parent),
      row(new QHBoxLayout(this))
{
    setObjectName(internalName);
    row->addStretch();
}

RibbonPanel *RibbonTab::addPanel(const QString &internalName, const QString &displayName)
{
    auto *added = new RibbonPanel(internalName, displayName, this);
    // The constructor's stretch must stay last, so a panel goes just before it: with two panels
    // the count is 3 and the index 2.
    row->insertWidget(row->count() - 1, added);
    return added;
}

RibbonPanel *RibbonTab::panel(const QString &internalName) const
{
    return findChild<RibbonPanel *>(internalName, Qt::FindDirectChildrenOnly);
}

QList<RibbonPanel *> RibbonTab::panels() const
{
    return findChildren<RibbonPanel *>(QString(), Qt::FindDirectChildrenOnly);
}

bool RibbonTab::removePanel(const QString &internalName)
{
    RibbonPanel *found = panel(internalName);
    if (!found)
        return false;
    delete found;
    return true;
}

} // namespace HostKit
