/*
 * Runs a modal, full-desktop selection on frozen screenshots. selectRegion fills the window list
 * and the screenshot lists, then shows the widget; mouse and key events change the cursor, anchor
 * and state flags, and updateRegions derives the hover and drag rectangles that painting and
 * accept read. Arrow keys move the real pointer, so keyboard selection also runs through
 * mouseMoveEvent. accept may run twice, once to start a flash and once to finish, while cancel
 * ends the selection without a result. Positions are kept in desktop coordinates and converted
 * only when the widget is painted or updated.
 */
#include "capture/SelectRegionWidget.h"

#include "capture/SelectRegionGeometry.h"
#include "core/WindowSystemResources.h"
#include "platform/WindowSystem.h"
#include "platform/X11OverlayWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimerEvent>

namespace {

constexpr int stepIntervalMs = 50;
constexpr int flashIntervalMs = 50;
// At 50 ms a tick, the flash ends after about 550 ms.
constexpr int flashEndTick = 11;
const QColor frameColour(0, 255, 0);

bool isArrowKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}

// A one-pixel outline on the rectangle's own outermost pixels.
void drawOutline(QPainter &painter, const QRect &rect, const QColor &colour)
{
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), colour);
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), colour);
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), colour);
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), colour);
}

} // namespace

SelectRegionWidget::SelectRegionWidget(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Qt does not erase the background before paintEvent, which spares a flicker but leaves the
    // drawing of the content entirely to paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A selection may begin while a dialog of the program is modal (a hot
    // key reaches the program whatever it shows): as a modal window itself,
    // shown after that dialog, the selection takes the mouse and the keys,
    // and no key meant for it reaches the dialog behind it.
    setWindowModality(Qt::ApplicationModal);
}

SelectRegionWidget::~SelectRegionWidget() = default;

void SelectRegionWidget::setIncludeCursor(bool include)
{
    includeCursor = include;
}

void SelectRegionWidget::setFlashOnAccept(bool flash)
{
    flashOnAccept = flash;
}

void SelectRegionWidget::setSnapEnabled(bool enabled)
{
    snapAllowed = enabled;
}

void SelectRegionWidget::setMinimumSelectionSize(const QSize &size)
{
    minimumSize = size;
}

void SelectRegionWidget::setSnapAspectRatio(const QSize &ratio)
{
    if (ratio.width() >= 1 && ratio.height() >= 1)
        snapRatio = ratio;
}

// The bounding rectangle of all screens. It may start at negative coordinates and, with screens of
// different sizes, include areas that no screen covers.
QRect SelectRegionWidget::desktopRect() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

// Asks for the present keyboard state, because a selection starts without a key or mouse event of
// this widget that could carry the modifiers.
bool SelectRegionWidget::shiftHeld() const
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

void SelectRegionWidget::selectRegion()
{
    if (active)
        return;
    // The windows are listed and the screens grabbed before this widget is shown, so that it
    // appears in neither.
    buildWindowList();

    clearScreenshots();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        const QRect geometry = screen->geometry();
        QImage shot = WindowSystemResources::grabScreen(geometry, includeCursor);
        if (shot.isNull()) {
            // Keeps the lists in step; the screen shows black.
            shot = QImage(geometry.size(), QImage::Format_RGB32);
            shot.fill(Qt::black);
        }
        // The three lists share one index per screen; painting relies on their equal length.
        screenshots.append(QPixmap::fromImage(shot));
        screenRects.append(geometry);
        dimmedScreenshots.append(QPixmap::fromImage(makeDimmedCopy(shot)));
    }

    setMouseTracking(true);
    setCursor(Qt::BlankCursor); // the crosshair takes its place

    active = true;
    pressed = dragged = flashing = false;
    // No mouse event has arrived yet, so the position is read directly; the first paint can then
    // already offer the window under the mouse.
    cursorPos = QCursor::pos();
    snapping = snapAllowed && shiftHeld();
    selectedRect = QRect();

    updateRegions();
    const QRect desktop = desktopRect();
    setGeometry(desktop);
    showFullScreen();
    // showFullScreen can fit the window to a single screen, so the geometry of the whole desktop
    // is set again afterwards.
    setGeometry(desktop);
    raise();
    activateWindow();
}

void SelectRegionWidget::buildWindowList()
{
    // The order of the top-level windows is kept, since the hover search takes the first one that
    // contains the cursor.
    windows.clear();
    const QList<WindowSystem::WindowId> topLevels = WindowSystem::instance()->topLevelWindows();
    for (const WindowSystem::WindowId window : topLevels) {
        if (!WindowSystemResources::isVisible(window) || WindowSystemResources::isMinimized(window)
            || WindowSystemResources::isToolWindow(window))
            continue;
        // The window system's rectangle leaves out the frame, so a maximised
        // window is offered without its border already.
        QRect rect;
        WindowSystemResources::windowRect(window, rect);
        // The rectangle starts out null, so a window for which none was filled in is skipped too.
        if (rect.isNull())
            continue;
        WindowInfo info{window, rect, {}};
        const QList<X11OverlayWindow::ChildWindow> children = X11OverlayWindow::visibleDescendants(window);
        for (const X11OverlayWindow::ChildWindow &child : children)
            info.children.append(WindowInfo{child.window, child.rect, {}});
        windows.append(info);
    }
}

QImage SelectRegionWidget::makeDimmedCopy(const QImage &image)
{
    // A format of 32 bits per pixel is needed for reading the scan lines as QRgb below.
    QImage dimmed = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < dimmed.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(dimmed.scanLine(y));
        for (int x = 0; x < dimmed.width(); ++x) {
            const QRgb pixel = line[x];
            // Dividing by 4 instead of 3 gives a darkened grey: (200,100,60) becomes 90, and white
            // becomes 191. The result always fits in a byte, so no clamping is needed.
            const int value = (qBlue(pixel) + qGreen(pixel) + qRed(pixel)) / 4;
            line[x] = (pixel & 0xff000000u) | QRgb(value << 16) | QRgb(value << 8) | QRgb(value);
        }
    }
    return dimmed;
}

void SelectRegionWidget::composeRegion(const QList<QPixmap> &screenshots, const QList<QRect> &screens,
                                       const QRect &rect, QPixmap &target)
{
    // A newly made pixmap has undefined content, and areas outside all screens are not drawn here.
    // Callers therefore size the target and fill it first.
    if (target.size() != rect.size())
        target = QPixmap(rect.size());
    // An empty rectangle gives a null pixmap, on which no painter can be opened.
    if (target.isNull())
        return;
    QPainter painter(&target);
    for (qsizetype i = 0; i < screens.size() && i < screenshots.size(); ++i) {
        const QRect part = screens[i].intersected(rect);
        if (part.isEmpty())
            continue;
        // The target position counts from rect, the source position from the screen. For rect
        // columns 1900..1939 and a second screen starting at 1920, that screen's part is drawn at
        // x 20 and read from its column 0.
        painter.drawPixmap(part.topLeft() - rect.topLeft(), screenshots[i],
                           part.translated(-screens[i].topLeft()));
    }
}

QPixmap SelectRegionWidget::grabRegion(const QRect &rect) const
{
    QPixmap result(rect.size());
    if (result.isNull())
        return result;
    // What no screen covers must not show stale memory.
    result.fill(Qt::black);
    composeRegion(screenshots, screenRects, rect, result);
    return result;
}

void SelectRegionWidget::updateRegions()
{
    // If no screen contains the cursor, as in a gap of the desktop, the previous screenRect stays
    // in use.
    for (const QRect &screen : std::as_const(screenRects)) {
        if (screen.contains(cursorPos)) {
            screenRect = screen;
            break;
        }
    }
    if (const QScreen *screen = QGuiApplication::screenAt(cursorPos))
        availableRect = screen->availableGeometry();

    // During a drag hoverRect keeps its last value, which serves as the fallback when there is no
    // valid drag rectangle.
    if (dragged) {
        dragRect = SelectRegionGeometry::dragRectangle(anchorPos, cursorPos, minimumSize, desktopRect(),
                                                       snapping, snapRatio);
        return;
    }
    dragRect = QRect();
    hoverRect = SelectRegionGeometry::hoverRectangle(windows, cursorPos, screenRect, int(screenRects.size()));
}

void SelectRegionWidget::mousePressEvent(QMouseEvent *event)
{
    // The second test also ignores a click after Enter has already set the anchor.
    if (event->button() != Qt::LeftButton || pressed)
        return;
    anchorPos = event->globalPosition().toPoint();
    pressed = true;
    // Until the mouse really moves this remains a click: dragRect is empty and accept takes the
    // hovered rectangle.
    dragged = false;
    snapping = snapAllowed && (event->modifiers() & Qt::ShiftModifier);
    updateRegions();
    update();
}

void SelectRegionWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint position = event->globalPosition().toPoint();
    // Events without movement are dropped; otherwise one arriving after the press would turn a
    // click into a drag of a single pixel.
    if (position == cursorPos)
        return;
    cursorPos = position;
    if (pressed) {
        dragged = true;
        // Reading Shift again at each move corrects the state if a press or release of the key
        // went unnoticed.
        snapping = snapAllowed && (event->modifiers() & Qt::ShiftModifier);
    }
    updateRegions();
    update();
}

void SelectRegionWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts only after a press seen here, so letting go of a button that was down
    // before the selection began does nothing.
    if (event->button() != Qt::LeftButton || !pressed)
        return;
    pressed = false;
    accept();
}

void SelectRegionWidget::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        cancel();
    } else if (key == Qt::Key_Shift) {
        if (!snapping && snapAllowed) {
            snapping = true;
            updateRegions();
            update();
        }
    } else if (isArrowKey(key)) {
        // The first press moves the pointer by one pixel. The first auto-repeat starts the timer,
        // which then moves it for all held keys; this permits diagonals, although a keyboard
        // usually repeats only the key pressed last.
        if (event->isAutoRepeat()) {
            if (!stepTimer)
                stepTimer = startTimer(stepIntervalMs);
        } else {
            heldArrowKeys.insert(key);
            const QPoint step(key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0,
                              key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0);
            // The rectangles are not updated here: moving the pointer produces a mouse move event,
            // and that does it.
            QCursor::setPos(QCursor::pos() + step);
        }
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The first Enter sets the anchor and the second accepts. Without movement in between, no
        // drag exists and the hovered rectangle is taken.
        if (!pressed) {
            pressed = true;
            anchorPos = cursorPos = QCursor::pos();
            updateRegions();
            update();
        } else {
            pressed = false;
            updateRegions();
            accept();
        }
    } else {
        // Any other key ends the selection, even a modifier such as Ctrl on its own.
        cancel();
    }
}

void SelectRegionWidget::keyReleaseEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Shift) {
        if (snapping) {
            snapping = false;
            updateRegions();
            // Auto-repeat can deliver releases while a key is still down; those are ignored below
            // so that the key stays in the held set.
            update();
        }
    } else if (isArrowKey(key) && !event->isAutoRepeat()) {
        heldArrowKeys.remove(key);
        // With another arrow key still held, the timer goes on in the remaining direction.
        if (heldArrowKeys.isEmpty())
            stopStepTimer();
    }
}

void SelectRegionWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == stepTimer) {
        stepCursor();
    } else if (event->timerId() == flashTimer) {
        // Tick 1 repaints everything, which removes the frame, crosshair, label and magnifier, and
        // shows the selection white. Tick 2 turns it black and tick 3 brings back its screenshot.
        // Nothing changes from then until the last tick calls accept again.
        ++flashTicks;
        if (flashTicks == 1)
            update();
        else if (flashTicks == 2 || flashTicks == 3)
            update(selectedRect.translated(-geometry().topLeft()));
        else if (flashTicks == flashEndTick)
            accept();
    } else {
        QWidget::timerEvent(event);
    }
}

void SelectRegionWidget::stepCursor()
{
    // Opposite keys cancel each other out, and two neighbouring ones give a diagonal step.
    int dx = 0, dy = 0;
    if (heldArrowKeys.contains(Qt::Key_Left))
        dx -= 1;
    if (heldArrowKeys.contains(Qt::Key_Right))
        dx += 1;
    if (heldArrowKeys.contains(Qt::Key_Up))
        dy -= 1;
    if (heldArrowKeys.contains(Qt::Key_Down))
        dy += 1;
    if (dx || dy)
        QCursor::setPos(QCursor::pos() + QPoint(dx, dy));
}

void SelectRegionWidget::stopStepTimer()
{
    if (stepTimer)
        killTimer(stepTimer);
    // Zero stands for no running timer; Qt's timer ids are never zero.
    stepTimer = 0;
}

void SelectRegionWidget::clearScreenshots()
{
    screenshots.clear();
    screenRects.clear();
    dimmedScreenshots.clear();
}

void SelectRegionWidget::accept()
{
    stopStepTimer();
    if (!active)
        return;
    // The rectangle is fixed on the first pass, as mouse moves during the flash still change
    // hoverRect. A valid drag comes first, then the hovered rectangle, then the whole desktop.
    if (!flashing) {
        selectedRect = dragRect.isValid() ? dragRect : hoverRect;
        if (!selectedRect.isValid())
            selectedRect = desktopRect();
    }
    // With flashing enabled the first call only starts the timer, and active stays true. The next
    // call, normally from the last tick, falls through and finishes.
    if (flashOnAccept && !flashing) {
        flashing = true;
        flashTicks = 0;
        flashTimer = startTimer(flashIntervalMs);
        return;
    }
    flashing = false;
    if (flashTimer)
        killTimer(flashTimer);
    flashTimer = 0;
    active = false;
    hide();
    // The screenshots are cleared only after the signal, because directly connected slots may call
    // grabRegion. The widget is hidden and inactive by then.
    emit regionSelected(selectedRect);
    clearScreenshots();
}

void SelectRegionWidget::cancel()
{
    stopStepTimer();
    // Once the flash has begun the selection counts as accepted and can no longer be canceled.
    if (!active || flashing)
        return;
    active = false;
    hide();
    clearScreenshots();
    emit canceled();
}

void SelectRegionWidget::paintEvent(QPaintEvent *)
{
    using namespace SelectRegionGeometry;
    QPainter painter(this);
    // Everything below is drawn in desktop coordinates, including negative ones.
    painter.translate(-geometry().topLeft());

    const QRect highlighted = highlightedRectangle(dragged, flashing, dragRect, selectedRect, hoverRect);
    if (highlighted.isValid()) {
        // The dimmed screens go down first; the clip then lets the screenshots in true colours
        // through only inside the highlight. Without a highlight the whole desktop appears
        // undimmed.
        for (qsizetype i = 0; i < dimmedScreenshots.size(); ++i)
            painter.drawPixmap(screenRects[i].topLeft(), dimmedScreenshots[i]);
        painter.setClipRect(highlighted);
    }
    if (flashing && (flashTicks == 1 || flashTicks == 2)) {
        painter.fillRect(selectedRect, flashTicks == 1 ? Qt::white : Qt::black);
        return;
    }
    for (qsizetype i = 0; i < screenshots.size(); ++i)
        painter.drawPixmap(screenRects[i].topLeft(), screenshots[i]);
    if (flashing)
        return;

    // The frame usually lies one pixel outside the highlight, where the clip would cut it off.
    painter.setClipping(false);
    if (highlighted.isValid())
        drawOutline(painter, highlightFrame(highlighted, screenRect, availableRect), frameColour);

    const QRect desktop = desktopRect();
    const QPoint cross = crosshairPoint(cursorPos, anchorPos, dragged);
    painter.fillRect(QRect(desktop.left(), cross.y(), desktop.width(), 1), frameColour);
    painter.fillRect(QRect(cross.x(), desktop.top(), 1, desktop.height()), frameColour);

    if (highlighted.isValid())
        paintLabel(painter, highlighted);
    paintMagnifier(painter);
}

void SelectRegionWidget::paintLabel(QPainter &painter, const QRect &highlighted)
{
    QStringList lines = {QStringLiteral("%1x%2").arg(highlighted.width()).arg(highlighted.height()),
                         tr("Press Esc to cancel")};
    if (dragged && snapAllowed) {
        lines.append((snapping ? tr("Snapping to %1:%2") : tr("Hold down Shift to snap to %1:%2"))
                         .arg(snapRatio.width())
                         .arg(snapRatio.height()));
    }
    const QString text = lines.join(QLatin1Char('\n'));
    QFont font = painter.font();
    font.setPointSize(18);
    painter.setFont(font);
    // Measuring against the current screen wraps the text to its width and centres it there.
    // labelBox changes only the vertical position, so the label stays on that screen's columns.
    // The font must be set before this.
    const QRect bounds =
        painter.fontMetrics().boundingRect(screenRect, Qt::AlignCenter | Qt::TextWordWrap, text);
    const QRect box = SelectRegionGeometry::labelBox(bounds, desktopRect(), cursorPos, dragged, dragRect);
    painter.fillRect(box, Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

void SelectRegionWidget::paintMagnifier(QPainter &painter)
{
    using namespace SelectRegionGeometry;
    const QRect square = magnifierSquare(screenRect, cursorPos, dragged, dragRect);
    const QRect source = magnifierSource(cursorPos, anchorPos, dragged);
    if (magnifierImage.size() != source.size())
        magnifierImage = QPixmap(source.size());
    // The pixmap is reused between paints, so near the edge of the desktop old pixels would remain
    // without this fill.
    magnifierImage.fill(Qt::black);
    composeRegion(screenshots, screenRects, source, magnifierImage);

    const QRect inset = square.adjusted(8, 8, -8, -8);
    painter.save();
    QPainterPath circle;
    circle.addEllipse(QRectF(inset));
    painter.setClipPath(circle);
    painter.drawPixmap(inset, magnifierImage);
    // The inset is 144 - 16 = 128 pixels wide and shows 32 source pixels at four times their size.
    // The centre works out at offset 63, the last column of source pixel 15.
    const int cx = (inset.left() + inset.right()) / 2;
    const int cy = (inset.top() + inset.bottom()) / 2;
    painter.fillRect(QRect(inset.left(), cy, inset.width(), 1), frameColour);
    painter.fillRect(QRect(cx, inset.top(), 1, inset.height()), frameColour);
    painter.restore();

    // The ring is drawn after the clip is lifted, since the outer half of its two-pixel line lies
    // beyond the circle.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(inset);
    painter.restore();
}
