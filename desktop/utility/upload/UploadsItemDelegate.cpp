/*
 * Draws and measures table cells, sending those flagged as links through a QTextDocument and the
 * rest to QStyledItemDelegate. Painting and size hints share one test, so a cell is measured by
 * the same route that draws it. For a link cell the style still paints everything but the text,
 * and the document is then drawn on top.
 */
#include "upload/UploadsItemDelegate.h"

#include "upload/UploadsModel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextDocument>

UploadsItemDelegate::UploadsItemDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

bool UploadsItemDelegate::isLinkCell(const QModelIndex &index)
{
    // The column is tested first, so other columns never query the role; an unset role converts to
    // false and means plain text.
    return (index.column() == UploadsModel::StatusColumn || index.column() == UploadsModel::IdColumn)
           && index.data(UploadsModel::LinkRole).toBool();
}

void UploadsItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!isLinkCell(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    // Must be taken while item.text is still set, because the style may use the text to lay out
    // the cell.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);

    // The link's words are elided to the cell; the markup around them stays.
    QTextDocument document;
    document.setDefaultFont(item.font);
    document.setHtml(item.text);
    const QString plain = document.toPlainText();
    const QString elided = item.fontMetrics.elidedText(plain, item.textElideMode, textRect.width() + 1);
    if (elided != plain && !plain.isEmpty()) {
        QString html = item.text;
        // Both strings are escaped because the search runs on markup: a title with "&" appears
        // there as "&amp;".
        html.replace(plain.toHtmlEscaped(), elided.toHtmlEscaped());
        document.setHtml(html);
    }

    // With the text emptied, the style draws background, selection and focus without printing the
    // raw markup.
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    painter->save();
    QAbstractTextDocumentLayout::PaintContext context;
    if (item.state & QStyle::State_Selected)
        context.palette.setColor(QPalette::Text, item.palette.color(QPalette::Active, QPalette::HighlightedText));
    else
        context.palette.setColor(QPalette::Text, item.palette.color(QPalette::Text));
    // With a cell height of 30, font height 16 and descent 4, the offset is 7 - 4 + 1 = 4 pixels
    // below the cell's top.
    const int top = textRect.top() + (textRect.height() - item.fontMetrics.height()) / 2 - item.fontMetrics.descent() + 1;
    painter->translate(textRect.left(), top);
    const QRect clip(0, 0, textRect.width(), textRect.height());
    painter->setClipRect(clip);
    context.clip = clip;
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize UploadsItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!isLinkCell(index))
        return QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QTextDocument document;
    document.setDefaultFont(item.font);
    document.setHtml(item.text);
    // No text width is set, so this measures the full, unelided text.
    return QSize(int(document.idealWidth()), int(document.size().height()));
}
