/*
 * Turns cursor, anchor, window and screen positions into the rectangles and points of a region
 * selection. The functions hold no state: updateRegions feeds the drag and hover functions, and
 * painting passes their results on to the highlight, crosshair, label and magnifier functions.
 * QRect edges are inclusive, so right equals left + width - 1, which explains the ones added and
 * subtracted throughout.
 */
#include "capture/SelectRegionGeometry.h"

#include <algorithm>

namespace SelectRegionGeometry {

QRect dragRectangle(const QPoint &anchor, const QPoint &cursor, const QSize &minimumSize,
                    const QRect &desktop, bool snapping, const QSize &ratio)
{
    // Spanned by hand: both points must lie inside, which QRect::normalized
    // does not promise for a backward drag.
    QRect rect(QPoint(std::min(anchor.x(), cursor.x()), std::min(anchor.y(), cursor.y())),
               QPoint(std::max(anchor.x(), cursor.x()), std::max(anchor.y(), cursor.y())));

    // With a minimum width of 16 and left at 1915 on a desktop ending at 1919, right becomes 1930
    // and the rectangle moves back by 11 to 1904..1919. A minimum of -1 never applies, as the
    // spanned rectangle is at least one pixel wide.
    if (rect.width() < minimumSize.width()) {
        rect.setRight(rect.left() + minimumSize.width() - 1);
        if (rect.right() > desktop.right())
            rect.translate(desktop.right() - rect.right(), 0);
    }
    if (rect.height() < minimumSize.height()) {
        rect.setBottom(rect.top() + minimumSize.height() - 1);
        if (rect.bottom() > desktop.bottom())
            rect.translate(0, desktop.bottom() - rect.bottom());
    }

    // Snapping shrinks only the side that is too long. At 2:1, a 100x80 drag would need width 160,
    // so its height drops to 50; a 100x30 drag keeps its height and its width drops to 60. The
    // edge on the anchor's side is then restored for a backward drag.
    if (snapping && ratio.width() >= 1 && ratio.height() >= 1) {
        const double r = double(ratio.width()) / double(ratio.height());
        const int w = rect.width(), h = rect.height();
        const int wantedWidth = int(h * r);
        if (wantedWidth > w) {
            const int newHeight = int(w * (1.0 / r));
            const int oldBottom = rect.bottom();
            rect.setBottom(rect.top() + newHeight - 1);
            if (cursor.y() < anchor.y())
                rect.moveBottom(oldBottom);
        } else {
            const int oldRight = rect.right();
            rect.setRight(rect.left() + wantedWidth - 1);
            if (cursor.x() < anchor.x())
                rect.moveRight(oldRight);
        }
    }
    return rect;
}

QRect hoverRectangle(const QList<WindowInfo> &windows, const QPoint &cursor, const QRect &screenRect,
                     int screenCount)
{
    // The first hit decides, so both lists must run from front to back.
    for (const WindowInfo &window : windows) {
        if (!window.rect.contains(cursor))
            continue;
        for (const WindowInfo &child : window.children) {
            if (child.rect.contains(cursor))
                return child.rect;
        }
        return window.rect;
    }
    return screenCount > 1 ? screenRect : QRect();
}

QRect highlightedRectangle(bool dragged, bool flashing, const QRect &dragRect, const QRect &selectedRect,
                           const QRect &hoverRect)
{
    QRect chosen = hoverRect;
    if (dragged)
        chosen = dragRect;
    else if (flashing)
        chosen = selectedRect;
    // The result can still be invalid when nothing is hovered, so callers test it before use.
    return chosen.isValid() ? chosen : hoverRect;
}

QRect highlightFrame(const QRect &highlighted, const QRect &screenRect, const QRect &availableRect)
{
    if (highlighted == screenRect || highlighted == availableRect)
        return highlighted;
    return highlighted.adjusted(-1, -1, 1, 1);
}

QPoint crosshairPoint(const QPoint &cursor, const QPoint &anchor, bool dragged)
{
    if (!dragged)
        return cursor;
    // An equal coordinate counts as up or left: cursor (100,50) with anchor (80,50) gives
    // (101,49).
    return QPoint(cursor.x() > anchor.x() ? cursor.x() + 1 : cursor.x() - 1,
                  cursor.y() > anchor.y() ? cursor.y() + 1 : cursor.y() - 1);
}

QRect labelBox(const QRect &textBounds, const QRect &desktop, const QPoint &cursor, bool dragged,
               const QRect &dragRect)
{
    QRect box = textBounds.adjusted(-12, -4, 12, 4);
    box.moveTop(desktop.top() + 8);
    auto nearCursor = [&] { return box.adjusted(-8, -8, 8, 8).contains(cursor); };
    if (nearCursor() || (dragged && box.intersects(dragRect))) {
        box.moveBottom(desktop.bottom() - 8);
        // Keeping clear of the cursor outranks keeping clear of the drag: the box returns to the
        // top even if it covers the dragged rectangle there.
        if (nearCursor())
            box.moveTop(desktop.top() + 8);
    }
    return box;
}

QRect magnifierSquare(const QRect &screenRect, const QPoint &cursor, bool dragged, const QRect &dragRect)
{
    const QRect top(QPoint(screenRect.right() - magnifierSize + 1, screenRect.top()),
                    QSize(magnifierSize, magnifierSize));
    const QRect bottom(QPoint(screenRect.right() - magnifierSize + 1, screenRect.bottom() - magnifierSize + 1),
                       QSize(magnifierSize, magnifierSize));
    // A drag reaching the top square does not move the magnifier while the cursor is in the bottom
    // one.
    if (top.contains(cursor) || (dragged && dragRect.intersects(top) && !bottom.contains(cursor)))
        return bottom;
    return top;
}

QRect magnifierSource(const QPoint &cursor, const QPoint &anchor, bool dragged)
{
    // Cursor x 100 gives columns 84..115, or 85..116 when dragging to the right.
    QRect source(cursor - QPoint(magnifierSourceSize / 2, magnifierSourceSize / 2),
                 QSize(magnifierSourceSize, magnifierSourceSize));
    if (dragged)
        source.translate(cursor.x() > anchor.x() ? 1 : 0, cursor.y() > anchor.y() ? 1 : 0);
    return source;
}

} // namespace SelectRegionGeometry
