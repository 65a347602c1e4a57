/*
 * Shows the capture frame as an X11 window shaped to its four bands and turns mouse and key input
 * on it into requests to its owner. The owner holds the mode, band width and window handle; this
 * class holds the hole's rectangle and the drag. Hovering picks a handle, a press stores the
 * starting point, moves recompute the frame from there, and endDrag reports the result.
 * Separately, a press in preview takes the keyboard focus, and hiding the frame starts a timed
 * effort to give it back.
 */
#include "capture/BorderNativeWindow.h"

#include "capture/BorderWindow.h"
#include "platform/WindowSystem.h"
#include "platform/X11OverlayWindow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

const QByteArray windowClassName = QByteArrayLiteral("TessalineCaptureBorder");
const QColor recordingColour(255, 0, 0);
const QColor pausedColour(128, 128, 128);
const QColor previewColour(0, 255, 0);

Qt::CursorShape cursorFor(int handle)
{
    switch (handle) {
    case BorderGeometry::TopLeft:
    case BorderGeometry::BottomRight:
        return Qt::SizeFDiagCursor;
    case BorderGeometry::Top:
    case BorderGeometry::Bottom:
        return Qt::SizeVerCursor;
    case BorderGeometry::TopRight:
    case BorderGeometry::BottomLeft:
        return Qt::SizeBDiagCursor;
    case BorderGeometry::Right:
    case BorderGeometry::Left:
        return Qt::SizeHorCursor;
    default:
        return Qt::SizeAllCursor;
    }
}

// The four bands of a frame window, in window coordinates.
QList<QRect> bands(const QSize &size, int b)
{
    // The side bands leave the corners to the top and bottom ones, so nothing overlaps: at 200 by
    // 100 with bands of 16, the sides start at y 16 and are 68 high.
    const int w = size.width(), h = size.height();
    return {QRect(0, 0, w, b), QRect(0, h - b, w, b), QRect(0, b, b, h - 2 * b),
            QRect(w - b, b, b, h - 2 * b)};
}

// How long after the frame hid the focus it gave back is kept there, and how
// often it is looked at meanwhile.
constexpr int focusReturnMs = 2000;
constexpr int focusReturnCheckMs = 50;

} // namespace

// Bypassing the window manager makes this an override-redirect window: nobody else places,
// decorates or focuses it, so its geometry and focus are handled by hand here.
BorderNativeWindow::BorderNativeWindow(BorderWindow *owner)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                  | Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint),
      owner(owner)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // Every pixel is painted; the background is never erased separately.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Moves without a button pressed must arrive too, because they choose the handle that a
    // following press will drag.
    setMouseTracking(true);
    setWindowTitle(QString());
    setGeometry(0, 0, 64, 64);
    focusReturnCheck.setInterval(focusReturnCheckMs);
    connect(&focusReturnCheck, &QTimer::timeout, this, &BorderNativeWindow::returnFocusIfLeft);

    textFont = QApplication::font();
    // A 16-pixel line: the height of the wide bands.
    textFont.setPixelSize(13);
    textFont.setBold(true);
}

BorderNativeWindow::~BorderNativeWindow() = default;

// winId() makes Qt create the X window at once. A result of 0 means that creating it or setting
// its class failed. The frame starts out empty, so it needs a rectangle before placeAroundFrame is
// of use.
WindowSystemResources::WindowHandle BorderNativeWindow::createNativeWindow()
{
    const auto window = WindowSystemResources::WindowHandle(winId());
    if (!window || !X11OverlayWindow::setWindowClass(window, windowClassName, windowClassName))
        return 0;
    frame = {};
    return window;
}

// Drops a mouse grab still held and the drag state, so that a window created later does not start
// in the middle of a drag. Hiding comes before destroying, so hideEvent can hand the focus back
// while the window still exists.
void BorderNativeWindow::destroyNativeWindow()
{
    if (dragging)
        releaseMouse();
    dragging = hovering = changed = false;
    QWidget::hide();
    destroy();
}

void BorderNativeWindow::setTexts(const QString &top, const QString &alternateTop, const QString &bottom)
{
    texts = {top.left(maxTextLength), alternateTop.left(maxTextLength), bottom.left(maxTextLength)};
}

void BorderNativeWindow::updateTextBands()
{
    // A line of text may reach beyond a thin band; the shape hides the rest.
    const int rows = std::max(owner->bandWidth, QFontMetrics(textFont).height());
    update(QRect(0, 0, width(), rows));
    update(QRect(0, height() - rows, width(), rows));
}

// The geometry is set first because applyShapes reads the size from it. The handles are computed
// here as well as in resizeEvent, so they fit the new size without waiting for that event.
void BorderNativeWindow::placeAroundFrame()
{
    const QRect rect = BorderGeometry::windowRect(frame, owner->bandWidth);
    setGeometry(rect);
    handleRects = BorderGeometry::handleRects(rect.size(), owner->bandWidth);
    applyShapes();
}

// With input disabled the input region is empty, so clicks go to whatever lies under the bands.
void BorderNativeWindow::setInputEnabled(bool enabled)
{
    inputEnabled = enabled;
    applyShapes();
}

// Only a fixed region in preview or pause can be reshaped. A thin frame cannot, as it marks a
// region that fills its monitor or work area.
bool BorderNativeWindow::isResizable() const
{
    const int mode = owner->mode;
    return (mode == BorderWindow::Preview || mode == BorderWindow::Paused) && owner->targetIsStaticRegion
        && owner->bandWidth != BorderGeometry::thinBorderWidth;
}

QRect BorderNativeWindow::holeInWindow() const
{
    const int b = owner->bandWidth;
    return QRect(QPoint(0, 0), geometry().size()).adjusted(b, b, -b, -b);
}

// While the mouse is grabbed, positions can lie outside the window or over the hole, so both are
// ruled out.
bool BorderNativeWindow::isOnFrame(const QPoint &point) const
{
    return QRect(QPoint(0, 0), geometry().size()).contains(point) && !holeInWindow().contains(point);
}

void BorderNativeWindow::applyShapes()
{
    if (!owner->windowHandle)
        return;
    const QList<QRect> bounding = bands(geometry().size(), owner->bandWidth);
    X11OverlayWindow::setShapes(owner->windowHandle, bounding, inputEnabled ? bounding : QList<QRect>());
}

void BorderNativeWindow::updateCursor()
{
    if (isResizable() && (hovering || dragging))
        setCursor(currentCursor);
    else
        unsetCursor();
}

bool BorderNativeWindow::event(QEvent *event)
{
    // A window that loses activation may not see the button's release, so the drag ends here and
    // its grab is not left behind.
    if (event->type() == QEvent::WindowDeactivate && dragging)
        endDrag(false);
    return QWidget::event(event);
}

void BorderNativeWindow::resizeEvent(QResizeEvent *event)
{
    handleRects = BorderGeometry::handleRects(size(), owner->bandWidth);
    QWidget::resizeEvent(event);
}

void BorderNativeWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int mode = owner->mode;
    const QColor colour = mode == BorderWindow::Preview ? previewColour
        : mode == BorderWindow::Paused                  ? pausedColour
                                                        : recordingColour;
    // The shape hides the hole, but the widget has promised to paint every pixel, so it is filled
    // too.
    painter.fillRect(holeInWindow(), Qt::black);
    for (const QRect &band : bands(size(), owner->bandWidth))
        painter.fillRect(band, colour);

    const bool resizable = isResizable();
    bool topDrawn = false, bottomDrawn = false;
    if (mode != BorderWindow::Preview
        && (!texts[0].isEmpty() || !texts[1].isEmpty() || !texts[2].isEmpty())) {
        const QRect area = BorderGeometry::textArea(size(), owner->bandWidth, resizable);
        painter.setFont(textFont);
        painter.setPen(Qt::white);
        const QFontMetrics metrics(textFont);
        const int flags = Qt::AlignHCenter | Qt::TextSingleLine | Qt::TextHideMnemonic;
        auto fits = [&](const QString &text) {
            return !text.isEmpty() && metrics.horizontalAdvance(text) <= area.width();
        };
        // The first top text that fits is used: in an area 160 wide, a text of 300 gives way to an
        // alternate of 120. If neither fits, the band stays without text and keeps its grip.
        for (int i = 0; i < 2 && !topDrawn; ++i) {
            if (fits(texts[size_t(i)])) {
                painter.drawText(area, flags | Qt::AlignTop, texts[size_t(i)]);
                topDrawn = true;
            }
        }
        if (fits(texts[2])) {
            painter.drawText(area, flags | Qt::AlignBottom, texts[2]);
            bottomDrawn = true;
        }
    }

    if (resizable) {
        painter.setPen(QPen(Qt::white, 2));
        for (int i = 0; i < BorderGeometry::handleCount; ++i) {
            if ((i == BorderGeometry::Top && topDrawn) || (i == BorderGeometry::Bottom && bottomDrawn))
                continue;
            // Taking off the 2 pixels added for easier hitting puts the grip back inside its band.
            drawGrip(painter, i, handleRects[size_t(i)].adjusted(2, 2, -2, -2));
        }
    }
}

void BorderNativeWindow::drawGrip(QPainter &painter, int handle, const QRect &r) const
{
    using namespace BorderGeometry;
    const int b = owner->bandWidth;
    switch (handle) {
    case TopLeft:
    case TopRight:
    case BottomRight:
    case BottomLeft: {
        // Lines across the corner, 6 pixels apart.
        const bool right = handle == TopRight || handle == BottomRight;
        const bool bottom = handle == BottomRight || handle == BottomLeft;
        // QRect's right and bottom are the last pixels inside, so 1 is added to reach the outer
        // corner. The signs below then point from that corner into the band, and a band of 16 gets
        // lines at 6 and 12.
        const QPoint corner(right ? r.right() + 1 : r.left(), bottom ? r.bottom() + 1 : r.top());
        const int sx = right ? -1 : 1, sy = bottom ? -1 : 1;
        for (int k = 6; k < b; k += 6)
            painter.drawLine(corner + QPoint(0, sy * k), corner + QPoint(sx * k, 0));
        break;
    }
    case Top:
    case Bottom:
        for (int k = 4; k < b; k += 4)
            painter.drawLine(r.left() + 4, r.top() + k, r.right() - 3, r.top() + k);
        break;
    default: // Left, Right
        for (int k = 4; k < b; k += 4)
            painter.drawLine(r.left() + k, r.top() + 4, r.left() + k, r.bottom() - 3);
        break;
    }
}

void BorderNativeWindow::mousePressEvent(QMouseEvent *event)
{
    hovering = isOnFrame(event->position().toPoint());
    // Nothing hands an override-redirect window the focus: it takes it, and
    // Escape then reaches keyPressEvent.
    if (owner->mode == BorderWindow::Preview && owner->windowHandle) {
        const auto focus = WindowSystemResources::WindowHandle(X11OverlayWindow::inputFocus());
        // The previous holder is remembered only when the focus really moves here. A second press
        // finds the frame already focused and so does not overwrite the window that is to get it
        // back.
        if (focus != owner->windowHandle && X11OverlayWindow::setInputFocus(owner->windowHandle))
            focusBefore = focus;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A frame that cannot be resized still enters a drag: its moves change nothing, but the
    // release makes endDrag fit the target window when the frame belongs to one.
    dragging = hovering;
    // Screen coordinates are needed because the window itself moves during the drag, which would
    // shift positions measured inside it.
    dragStart = event->globalPosition().toPoint();
    windowStart = geometry().topLeft();
    frameStart = frame;
    changed = false;
    if (dragging)
        grabMouse();
    updateCursor();
}

void BorderNativeWindow::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    hovering = isOnFrame(point);
    if (isResizable() && dragging) {
        const QPoint offset = event->globalPosition().toPoint() - dragStart;
        const bool keep16by10 = event->modifiers() & Qt::ShiftModifier;
        // Each step starts from frameStart with the whole offset, so rounding does not add up and
        // releasing Shift brings back the free shape.
        frame = BorderGeometry::dragFrame(frameStart, activeHandle, offset, keep16by10);
        placeAroundFrame();
        changed = true;
        update();
    } else if (isResizable() && hovering) {
        // The handle is chosen only between drags, so it stays the same when the pointer passes
        // over another one during a drag.
        activeHandle = BorderGeometry::handleAt(handleRects, point);
        currentCursor = cursorFor(activeHandle);
    }
    updateCursor();
}

void BorderNativeWindow::mouseReleaseEvent(QMouseEvent *event)
{
    hovering = isOnFrame(event->position().toPoint());
    if (event->button() == Qt::LeftButton && dragging)
        endDrag(true);
    else
        QWidget::mouseReleaseEvent(event);
    updateCursor();
}

// Reports a fixed region once per drag, and only if a move changed it, even when lost activation
// ended the drag. A window target is fitted only after a real release.
void BorderNativeWindow::endDrag(bool buttonReleased)
{
    releaseMouse();
    dragging = false;
    if (owner->targetIsStaticRegion) {
        if (changed) {
            changed = false;
            owner->emitUserChangedCaptureRegion(WindowSystemResources::toQRect(frame));
        }
    } else if (buttonReleased) {
        owner->fitTargetWindow();
    }
    if (!buttonReleased)
        hovering = false;
}

void BorderNativeWindow::hideEvent(QHideEvent *event)
{
    // Unmapped, the frame leaves the focus to the root window, where a window
    // manager may put it on a window of its own: unless the user has given it
    // to another window meanwhile, the window that had it before the press
    // gets it back. A window manager is asked for that too, after whatever it
    // does with the focus that the frame left, or it may take it away again.
    // It may also do so after this (the unmapping reaches it later on a busy
    // machine): for a while, the focus found on no window or the manager's
    // is given back again.
    focusReturnedTo = focusBefore;
    // Cleared so that a later hide without a new press does not give the focus back again.
    focusBefore = 0;
    if (focusReturnedTo) {
        // The clock has to run before the first check, which measures its 2000 ms limit against
        // it. Further checks follow every 50 ms.
        sinceFocusReturned.start();
        focusReturnCheck.start();
        returnFocusIfLeft();
    }
    QWidget::hideEvent(event);
}

void BorderNativeWindow::showEvent(QShowEvent *event)
{
    // Shown again, the frame takes the focus afresh at a press.
    stopReturningFocus();
    QWidget::showEvent(event);
}

void BorderNativeWindow::stopReturningFocus()
{
    focusReturnedTo = 0;
    focusReturnCheck.stop();
}

void BorderNativeWindow::returnFocusIfLeft()
{
    if (!focusReturnedTo || sinceFocusReturned.hasExpired(focusReturnMs)) {
        stopReturningFocus();
        return;
    }
    const auto focus = WindowSystemResources::WindowHandle(X11OverlayWindow::inputFocus());
    const auto manager = WindowSystemResources::WindowHandle(X11OverlayWindow::windowManagerWindow());
    // The focus is where it belongs, but the timer keeps running in case it is taken away again
    // within the limit.
    if (focus == focusReturnedTo)
        return;
    // The frame itself, no window and the window manager's own window all count as a focus left
    // behind. The manager is compared only when there is one, as its handle is otherwise 0.
    if (focus != owner->windowHandle && focus != 0 && !(manager && focus == manager)) {
        // The user has given it to another window.
        stopReturningFocus();
        return;
    }
    X11OverlayWindow::setInputFocus(focusReturnedTo);
    if (manager)
        WindowSystem::instance()->activate(focusReturnedTo);
}

void BorderNativeWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Escape closes only a preview. In the other modes it is still accepted, so it goes no further
    // and a recording is not affected.
    if (owner->mode == BorderWindow::Preview)
        owner->emitUserClosedCaptureRegionPreview();
    event->accept();
}
