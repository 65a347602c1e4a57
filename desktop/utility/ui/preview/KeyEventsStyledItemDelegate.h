#pragma once

#include <QStyledItemDelegate>

// Draws the keyboard-history editor's rows: a centred check box alone in the
// Include column, the other columns greyed when their row is left out; only
// a click released on the check box toggles it. GUI thread.
class KeyEventsStyledItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit KeyEventsStyledItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the check box of a cell lies: the style's indicator, centred.
    static QRect checkBoxRect(const QStyleOptionViewItem &option);
};
