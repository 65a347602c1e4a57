#pragma once

#include "core/WindowSystemResources.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>

// The capture border's geometry, kept free of windows so that it can be
// checked on its own: where the frame goes around a region, where its eight
// handles lie, and how a drag on the frame moves or resizes the region.
// Frame rectangles are SystemRect (right and bottom exclusive), screen
// coordinates; handle rectangles are in the frame window's own coordinates.
namespace BorderGeometry {

constexpr int wideBorderWidth = 16;
// On the outermost pixels of a region that fills a monitor, which the capture
// leaves out.
constexpr int thinBorderWidth = 2;
constexpr int minimumDragWidth = 160;
constexpr int minimumDragHeight = 100;
constexpr int handleCount = 8;
// Handle indices: corners and edge middles clockwise from the top-left.
enum Handle { TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, Move = -1 };

struct Frame
{
    QRect borderRect; // the inner edge of the frame
    int borderWidth = wideBorderWidth;
};

// The frame for a capture region: bands outside it, or the thin frame on its
// edge pixels when the region fills its monitor or that monitor's work area.
Frame frameFor(const QRect &targetRect, bool fillsMonitorOrWorkArea);

// The frame window's rectangle on the screen: the hole grown by the bands.
QRect windowRect(const WindowSystemResources::SystemRect &frameRect, int borderWidth);

// The eight handle rectangles of a frame window of the given size, each grown
// by 2 pixels beyond its band so that it is easier to hit.
std::array<QRect, handleCount> handleRects(const QSize &windowSize, int borderWidth);

// The first handle containing the point, or Move.
int handleAt(const std::array<QRect, handleCount> &handles, const QPoint &point);

// The frame after dragging the handle (or moving it, for Move) by offset from
// where the drag started. Resizing never makes the frame smaller than the
// smaller of its start size and the drag minimum; keep16by10 forces the
// 16:10 shape (Shift).
WindowSystemResources::SystemRect dragFrame(const WindowSystemResources::SystemRect &start, int handle,
                                            const QPoint &offset, bool keep16by10);

// Where the top and bottom texts may go in a frame window of the given size:
// narrowed past the corner handles when the frame is resizable.
QRect textArea(const QSize &windowSize, int borderWidth, bool resizable);

} // namespace BorderGeometry
