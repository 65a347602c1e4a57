#pragma once

#include "capture/WindowInfo.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// The region selection's geometry, kept free of widgets so that it can be
// checked on its own. All rectangles are in desktop coordinates with
// inclusive edges; an empty rectangle is QRect() (invalid).
namespace SelectRegionGeometry {

// The rectangle spanned by the drag from anchor to cursor (both inside it),
// grown to the minimum size (toward the right and bottom, pushed back inside
// the desktop) and, when snapping, shrunk to the ratio toward the anchor.
QRect dragRectangle(const QPoint &anchor, const QPoint &cursor, const QSize &minimumSize,
                    const QRect &desktop, bool snapping, const QSize &ratio);

// What is offered under the mouse: the frontmost window containing the
// cursor or its frontmost child there; with several screens and no window,
// the screen under the mouse; otherwise nothing.
QRect hoverRectangle(const QList<WindowInfo> &windows, const QPoint &cursor, const QRect &screenRect,
                     int screenCount);

// The rectangle shown in its true colours: the drag rectangle while dragging,
// the selected rectangle while flashing, otherwise (or when the chosen one is
// empty) the hover rectangle.
QRect highlightedRectangle(bool dragged, bool flashing, const QRect &dragRect, const QRect &selectedRect,
                           const QRect &hoverRect);

// The one-pixel frame drawn around the highlighted rectangle (as for
// QPainter::drawRect): just outside it, or on its outermost pixels when it is
// the whole screen or its available area.
QRect highlightFrame(const QRect &highlighted, const QRect &screenRect, const QRect &availableRect);

// Where the crosshair lines cross: at the cursor, moved one pixel away from
// the anchor while dragging so that they do not cover the rectangle's edge.
QPoint crosshairPoint(const QPoint &cursor, const QPoint &anchor, bool dragged);

// The label box: the text's bounding rectangle padded, 8 pixels below the top
// of the desktop, or 8 pixels above its bottom when it would cover the cursor
// or the dragged rectangle there.
QRect labelBox(const QRect &textBounds, const QRect &desktop, const QPoint &cursor, bool dragged,
               const QRect &dragRect);

// The 144-pixel magnifier square in the top-right corner of the screen, or in
// the bottom-right one when it would cover the cursor or the dragged
// rectangle at the top.
QRect magnifierSquare(const QRect &screenRect, const QPoint &cursor, bool dragged, const QRect &dragRect);

// The 32-pixel square of the screen that the magnifier shows.
QRect magnifierSource(const QPoint &cursor, const QPoint &anchor, bool dragged);

constexpr int magnifierSize = 144;
constexpr int magnifierSourceSize = 32;

} // namespace SelectRegionGeometry
