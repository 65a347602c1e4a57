#pragma once

#include <QList>
#include <QTabWidget>

namespace HostKit {

class RibbonTab;

// A ribbon: tabs of panels of buttons, each found by its internal name. A
// host may have several (one per kind of document). Main thread.
class Ribbon : public QTabWidget
{
    Q_OBJECT

public:
    Ribbon(const QString &internalName, QWidget *parent);

    QString internalName() const { return objectName(); }

    RibbonTab *addTab(const QString &internalName, const QString &displayName);
    RibbonTab *tab(const QString &internalName) const;
    QList<RibbonTab *> tabs() const;
};

} // namespace HostKit
