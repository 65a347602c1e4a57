#pragma once

#include <QGroupBox>
#include <QList>

class QAction;
class QHBoxLayout;
class QToolButton;

namespace HostKit {

// A named group of buttons on a ribbon tab. Buttons are found by their
// internal name (their object name). Main thread.
class RibbonPanel : public QGroupBox
{
    Q_OBJECT

public:
    RibbonPanel(const QString &internalName, const QString &displayName, QWidget *parent);

    QString internalName() const { return objectName(); }

    // The button shows the action; a large button has a 32-pixel icon.
    QToolButton *addButton(QAction *action, const QString &internalName, bool large, bool showText);
    QToolButton *button(const QString &internalName) const;
    QList<QToolButton *> buttons() const;
    bool removeButton(const QString &internalName);

private:
    QHBoxLayout *row;
};

} // namespace HostKit
