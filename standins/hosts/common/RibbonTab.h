#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;

namespace HostKit {

class RibbonPanel;

// One tab of a ribbon: a row of panels found by internal name. Main thread.
class RibbonTab : public QWidget
{
    Q_OBJECT

public:
    RibbonTab(const QString &internalName, QWidget *parent);

    QString internalName() const { return objectName(); }

    RibbonPanel *addPanel(const QString &internalName, const QString &displayName);
    RibbonPanel *panel(const QString &internalName) const;
    QList<RibbonPanel *> panels() const;
    bool removePanel(const QString &internalName);

private:
    QHBoxLayout *row;
};

} // namespace HostKit
