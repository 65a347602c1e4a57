/*
 * Reading and painting both branch on the current index: from 0 up the base class does the work,
 * below it the data is an invalid variant and the placeholder is painted.
 */
#include "ui/preview/CustomComboBox.h"

#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

CustomComboBox::CustomComboBox(QWidget *parent) : QComboBox(parent), placeholderText(tr("Please Select"))
{
}

QVariant CustomComboBox::currentItemData(int role) const
{
    if (currentIndex() < 0)
        return QVariant();
    return itemData(currentIndex(), role);
}

void CustomComboBox::paintEvent(QPaintEvent *event)
{
    if (currentIndex() >= 0) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The text goes into the painted option only; no entry is added or chosen.
    option.currentText = placeholderText;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
