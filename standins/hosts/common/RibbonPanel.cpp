/*
 * Lays out buttons in a single row and finds them again as direct children by object name, so the
 * child list is the only record of them.
 */
#include "RibbonPanel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>

namespace HostKit {

RibbonPanel::RibbonPanel(const QString &internalName, const QString &displayName, QWidget *parent)
    : QGroupBox(displayName, parent),
      row(new QHBoxLayout(this))
{
    setObjectName(internalName);
}

QToolButton *RibbonPanel::addButton(QAction *action, const QString &internalName, bool large, bool showText)
{
    auto *button = new QToolButton(this);
    button->setObjectName(internalName);
    // The button takes its text, icon and enabled state from the action and triggers it when
    // clicked, but does not own it.
    button->setDefaultAction(action);
    button->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    button->setToolButtonStyle(showText ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    row->addWidget(button);
    return button;
}

QToolButton *RibbonPanel::button(const QString &internalName) const
{
    return findChild<QToolButton *>(internalName, Qt::FindDirectChildrenOnly);
}

QList<QToolButton *> RibbonPanel::buttons() const
{
    return findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly);
}

bool RibbonPanel::removeButton(const QString &internalName)
{
    QToolButton *found = button(internalName);
    if (!found)
        return false;
    // Deleting the button also takes it out of the row and the child list; its action lives on.
    delete found;
    return true;
}

} // namespace HostKit
