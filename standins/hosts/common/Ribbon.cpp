/*
 * Keeps a ribbon's tabs as pages of the tab widget itself, with no second list, so each lookup
 * walks the pages in order.
 */
#include "Ribbon.h"

#include "RibbonTab.h"

namespace HostKit {

Ribbon::Ribbon(const QString &internalName, QWidget *parent)
    : QTabWidget(parent)
{
    setObjectName(internalName);
}

RibbonTab *Ribbon::addTab(const QString &internalName, const QString &displayName)
{
    auto *added = new RibbonTab(internalName, this);
    // Qualified because this class's addTab() hides the base method, which takes the two arguments
    // passed here.
    QTabWidget::addTab(added, displayName);
    return added;
}

RibbonTab *Ribbon::tab(const QString &internalName) const
{
    for (RibbonTab *each : tabs())
        if (each->internalName() == internalName)
            return each;
    return nullptr;
}

QList<RibbonTab *> Ribbon::tabs() const
{
    QList<RibbonTab *> all;
    for (int index = 0; index < count(); ++index)
        if (auto *each = qobject_cast<RibbonTab *>(widget(index)))
            all.append(each);
    return all;
}

} // namespace HostKit
