#pragma once

#include <QStyledItemDelegate>

class QTextDocument;

// Paints the uploads table's link cells (the Status and ID cells that the
// model marks with UploadsModel::LinkRole) as rich text, elided to the cell
// and vertically centred; every other cell, and any text that merely looks
// like markup, is painted as plain text by the base class. GUI thread only.
class UploadsItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit UploadsItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    static bool isLinkCell(const QModelIndex &index);
};
