/*
 * Paints list entries from the map stored under Qt::UserRole and adds some height to them. paint
 * fills the row's background itself, then hands a copy of the option with changed font or palette
 * to QItemDelegate for text and icon. Both methods take type 0, which is also what an entry
 * without a map yields, as a group header.
 */
#include "ui/recording/ApplicationComboBoxDelegate.h"

#include <QPainter>
#include <QVariantMap>

namespace {
const QColor headerBackground(206, 215, 221);

int entryType(const QModelIndex &index)
{
    return index.data(Qt::UserRole).toMap().value(QStringLiteral("type")).toInt();
}
} // namespace

ApplicationComboBoxDelegate::ApplicationComboBoxDelegate(QObject *parent) : QItemDelegate(parent)
{
}

void ApplicationComboBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    const QVariantMap data = index.data(Qt::UserRole).toMap();
    if (data.value(QStringLiteral("type")).toInt() == 0) {
        QStyleOptionViewItem header(option);
        header.font.setWeight(QFont::Bold);
        painter->fillRect(option.rect, headerBackground);
        header.palette.setBrush(QPalette::All, QPalette::Text, QBrush(Qt::black, Qt::SolidPattern));
        QItemDelegate::paint(painter, header, index);
        return;
    }
    painter->fillRect(option.rect, QColor(255, 255, 255));
    const bool bold = data.value(QStringLiteral("bold")).toBool();
    const bool italic = data.value(QStringLiteral("italic")).toBool();
    if (!bold && !italic) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    // The option is const and shared with the caller, so the font is changed on a copy. Weight and
    // slant are independent here.
    QStyleOptionViewItem styled(option);
    styled.font.setWeight(bold ? QFont::Bold : QFont::Normal);
    styled.font.setItalic(italic);
    QItemDelegate::paint(painter, styled, index);
}

QSize ApplicationComboBoxDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QItemDelegate::sizeHint(option, index);
    // The extra height sets headers apart: a base height of 18 becomes 24 for a header and 20 for
    // another entry.
    size.rheight() += entryType(index) == 0 ? 6 : 2;
    return size;
}
