/*
 * Paints and handles the table cells of a row that can be left out. Painting reads the check state
 * of column 0 through the model, also for the other columns, so a row's look follows its box
 * without state kept here. Painting and clicking share checkBoxRect, which keeps the clickable
 * area equal to the drawn one.
 */
#include "ui/preview/KeyEventsStyledItemDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

KeyEventsStyledItemDelegate::KeyEventsStyledItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRect KeyEventsStyledItemDelegate::checkBoxRect(const QStyleOptionViewItem &option)
{
    QStyleOptionButton button;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &button, option.widget);
    // Only the indicator's size is taken from the style; for a cell 80 wide and an indicator 16
    // wide, 32 pixels stay free on each side.
    QRect centred(QPoint(), indicator.size());
    centred.moveCenter(option.rect.center());
    return centred;
}

void KeyEventsStyledItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    const bool included = index.sibling(index.row(), 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    if (index.column() == 0) {
        QStyleOptionButton button;
        button.state = (included ? QStyle::State_On : QStyle::State_Off) | QStyle::State_Enabled;
        button.rect = checkBoxRect(option);
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_CheckBox, &button, painter, option.widget);
        return;
    }
    QStyleOptionViewItem look(option);
    if (!included) {
        const QColor grey(128, 128, 128, 255);
        // All three colour groups are set, so the text is grey whether the window is active or
        // not.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            look.palette.setColor(group, QPalette::Text, grey);
    }
    // Without the focus flag no focus frame is drawn around a single cell.
    look.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, look, index);
}

bool KeyEventsStyledItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                              const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (index.column() != 0)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (!checkBoxRect(option).contains(mouse->position().toPoint()))
        return false;
    // The new state is the opposite of the model's, and setData returns whether it took it.
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
