#pragma once

#include <QItemDelegate>

// Draws the entries of the capture-target list: group headers bold and black
// on a grey band, other entries on white, in bold (a program whose add-in is
// connected) or italic (the region selector entry) as their data asks.
// GUI thread.
class ApplicationComboBoxDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit ApplicationComboBoxDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
