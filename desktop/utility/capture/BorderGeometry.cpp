/*
 * Computes where the frame, its handles and its texts lie, and what a drag does to the frame,
 * without keeping any state. Its results build on each other: frameFor gives the hole and the band
 * width, windowRect grows the hole to the window, and handleAt picks from handleRects the index
 * that dragFrame takes. SystemRect edges are exclusive while QRect's right and bottom are
 * inclusive, so edges() subtracts 1 in the conversion.
 */
#include "capture/BorderGeometry.h"

#include <algorithm>

namespace BorderGeometry {

using WindowSystemResources::SystemRect;

namespace {

// A rectangle given by exclusive edges, as a QRect.
QRect edges(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

bool movesLeft(int handle)
{
    return handle == TopLeft || handle == BottomLeft || handle == Left;
}
bool movesRight(int handle)
{
    return handle == TopRight || handle == Right || handle == BottomRight;
}
bool movesTop(int handle)
{
    return handle == TopLeft || handle == Top || handle == TopRight;
}
bool movesBottom(int handle)
{
    return handle == BottomRight || handle == Bottom || handle == BottomLeft;
}

} // namespace

Frame frameFor(const QRect &targetRect, bool fillsMonitorOrWorkArea)
{
    if (!fillsMonitorOrWorkArea)
        return Frame{targetRect, wideBorderWidth};
    // The hole shrinks by the band width that windowRect adds again, so the window covers exactly
    // the target: for 1920 by 1080 at the origin, the hole runs from (2, 2) to (1918, 1078),
    // exclusive.
    return Frame{targetRect.adjusted(thinBorderWidth, thinBorderWidth, -thinBorderWidth, -thinBorderWidth),
                 thinBorderWidth};
}

QRect windowRect(const SystemRect &frameRect, int borderWidth)
{
    return edges(frameRect.left - borderWidth, frameRect.top - borderWidth, frameRect.right + borderWidth,
                 frameRect.bottom + borderWidth);
}

std::array<QRect, handleCount> handleRects(const QSize &windowSize, int borderWidth)
{
    const int w = windowSize.width(), h = windowSize.height(), b = borderWidth;
    const int cx = w / 2, cy = h / 2;
    // The order must match the Handle enum, as handleAt returns the index as the handle. In a
    // window 200 wide with bands of 16, Top spans x 84 to 116, and 82 to 118 once grown.
    std::array<QRect, handleCount> rects = {
        edges(0, 0, b, b),           edges(cx - b, 0, cx + b, b),   edges(w - b, 0, w, b),
        edges(w - b, cy - b, w, cy + b), edges(w - b, h - b, w, h), edges(cx - b, h - b, cx + b, h),
        edges(0, h - b, b, h),       edges(0, cy - b, b, cy + b),
    };
    for (QRect &rect : rects)
        rect.adjust(-2, -2, 2, 2);
    return rects;
}

int handleAt(const std::array<QRect, handleCount> &handles, const QPoint &point)
{
    for (int i = 0; i < handleCount; ++i) {
        if (handles[size_t(i)].contains(point))
            return i;
    }
    return Move;
}

SystemRect dragFrame(const SystemRect &start, int handle, const QPoint &offset, bool keep16by10)
{
    SystemRect r = start;
    // Move, or an index out of range, shifts all four edges, so the size stays and no minimum or
    // shape applies.
    if (handle < 0 || handle >= handleCount) {
        r.left += offset.x();
        r.right += offset.x();
        r.top += offset.y();
        r.bottom += offset.y();
        return r;
    }
    if (movesLeft(handle))
        r.left += offset.x();
    if (movesRight(handle))
        r.right += offset.x();
    if (movesTop(handle))
        r.top += offset.y();
    if (movesBottom(handle))
        r.bottom += offset.y();

    const int startWidth = start.right - start.left;
    const int startHeight = start.bottom - start.top;
    // A frame that starts 400 wide stops at 160, while one that starts 120 wide stops at 120 and
    // does not jump to the minimum.
    const int minimumWidth = std::min(startWidth, minimumDragWidth);
    const int minimumHeight = std::min(startHeight, minimumDragHeight);
    // The dragged edge gives way and the opposite one stays put.
    if (r.right - r.left < minimumWidth) {
        if (movesLeft(handle))
            r.left = r.right - minimumWidth;
        else
            r.right = r.left + minimumWidth;
    }
    if (r.bottom - r.top < minimumHeight) {
        if (movesTop(handle))
            r.top = r.bottom - minimumHeight;
        else
            r.bottom = r.top + minimumHeight;
    }
    if (!keep16by10)
        return r;

    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // An edge handle sets one side and the other follows, spreading to both sides of the start.
    // From 320 by 200 at the origin, pulling Bottom down by 50 gives height 250, width 400, left
    // -39 and right 361.
    if (handle == Top || handle == Bottom) {
        const int newWidth = height * 16 / 10;
        r.left = start.left - ((newWidth - startWidth + 1) / 2) + 1;
        r.right = r.left + newWidth;
    } else if (handle == Left || handle == Right) {
        const int newHeight = width * 10 / 16;
        r.top = start.top - ((newHeight - startHeight + 1) / 2) + 1;
        r.bottom = r.top + newHeight;
    } else if (width * 10 > height * 16) {
        const int newWidth = height * 16 / 10;
        if (movesLeft(handle))
            r.left = r.right - newWidth;
        else
            r.right = r.left + newWidth;
    } else if (height * 16 > width * 10) {
        const int newHeight = width * 10 / 16;
        if (movesTop(handle))
            r.top = r.bottom - newHeight;
        else
            r.bottom = r.top + newHeight;
    }
    return r;
}

QRect textArea(const QSize &windowSize, int borderWidth, bool resizable)
{
    // With wide bands the inset is 20, which clears the corner handles' reach of 18.
    const int inset = resizable ? borderWidth + 4 : 4;
    return QRect(QPoint(0, 0), windowSize).adjusted(inset, 0, -inset, 0);
}

} // namespace BorderGeometry
