/*
 * Builds each output frame from state that the caller sets beforehand: the base image with its
 * region, the mouse position, the buttons and the wheel. Button changes start highlights and click
 * rings, advance() ages both by the time that has passed, and compose() paints everything onto one
 * reused canvas. Mouse and ring positions are fractions of the drawn region, turned into pixels
 * only while painting. Buttons should be set before the new mouse position, because a press places
 * its ring at the position stored at that moment.
 */
#include "postprocess/OverlayRenderer.h"

#include "core/ErrorLog.h"
#include "core/WindowSystemResources.h"
#include "resources/OverlayResources.h"

#include <QPainter>

#include <algorithm>

namespace {

QImage loadOverlayImage(const QString &name)
{
    // Called on each load, because the constructor and ringImageTable both come through here and
    // either may be first.
    initOverlayResources();
    // A missing image stays null; drawing a null image draws nothing.
    return QImage(OverlayRenderer::overlayImagePrefix() + name);
}

// File names carry a three-digit index, so "blue" loads blueRing_000.png to blueRing_059.png.
OverlayRenderer::RingImageTable loadRingTable(const char *colour)
{
    OverlayRenderer::RingImageTable table;
    for (int i = 0; i < OverlayRenderer::ringImageCount; ++i)
        table[size_t(i)] = loadOverlayImage(QStringLiteral("%1Ring_%2.png")
                                                .arg(QLatin1String(colour))
                                                .arg(i, 3, 10, QLatin1Char('0')));
    return table;
}

} // namespace

const QString &OverlayRenderer::overlayImagePrefix()
{
    static const QString prefix = QStringLiteral(":/Tessaline/images/");
    return prefix;
}

// The first call loads all three tables, whichever kind is asked for. A kind other than 1 or 2
// gives blue.
const OverlayRenderer::RingImageTable &OverlayRenderer::ringImageTable(int kind)
{
    // Function statics: loaded by the first renderer that draws, never before
    // main, and shared read-only by every later run.
    static const RingImageTable blue = loadRingTable("blue");
    static const RingImageTable red = loadRingTable("red");
    static const RingImageTable orange = loadRingTable("orange");
    switch (kind) {
    case 1:
        return red;
    case 2:
        return orange;
    default:
        return blue;
    }
}

// At 100 images a second an age of 0.25 s gives image 25. The remainder keeps the index inside the
// table: a ring aged exactly 0.6 s is still alive and would give 60, which wraps to 0. The age
// must not be negative, since the remainder would be too.
int OverlayRenderer::ringImageIndex(double ageSeconds)
{
    return int(ageSeconds * ringImagesPerSecond) % ringImageCount;
}

// The finished flag is tested first, as fadeTime may be stale by then. During a fade the opacity
// falls linearly: 0.15 s after release it is (0.3 - 0.15) / 0.3 = 0.5. The clamp covers a step
// that carries fadeTime past 0.3.
double OverlayRenderer::highlightOpacity(const ButtonState &button)
{
    if (button.finished)
        return 0.0;
    if (button.fadeTime < 0.0)
        return heldButtonOpacity;
    return std::max(0.0, (fadeSeconds - button.fadeTime) / fadeSeconds);
}

OverlayRenderer::OverlayRenderer(const QSize &size, QImage::Format format)
    : noButtonsImage(loadOverlayImage(QStringLiteral("ch__0000_NoButtons.png")))
    , leftButtonImage(loadOverlayImage(QStringLiteral("ch__0001_LeftButton.png")))
    , rightButtonImage(loadOverlayImage(QStringLiteral("ch__0002_RightButton.png")))
    , middleButtonImage(loadOverlayImage(QStringLiteral("ch__0003_MiddleButton.png")))
    , wheelImage(loadOverlayImage(QStringLiteral("ch__0004_Wheel.png")))
    , scrollUpImage(loadOverlayImage(QStringLiteral("ch__0010_ScrollUp.png")))
    , scrollDownImage(loadOverlayImage(QStringLiteral("ch__0009_ScrollDown.png")))
    , canvas(size, format)
{
    reset();
}

void OverlayRenderer::reset()
{
    mouseOverlayEnabled = true;
    // fadeTime can keep its old value: it is ignored while finished is set, and the next press
    // overwrites it.
    for (ButtonState *button : {&left, &right, &middle}) {
        button->down = false;
        button->finished = true;
    }
    mouseX = mouseY = 0.0;
    wheel = 0;
    canvas.fill(overlayCanvasColor());
}

// The rectangle is in pixels of the image. It picks the part that is drawn, and its size sets the
// shape of the letterboxed area.
void OverlayRenderer::setBaseImage(const QImage &image, const QRect &rect)
{
    baseImage = image;
    baseRect = rect;
}

void OverlayRenderer::setMousePosition(double x, double y)
{
    mouseX = x;
    mouseY = y;
}

void OverlayRenderer::mouseButtons(bool &leftDown, bool &rightDown, bool &middleDown, int &wheelState) const
{
    leftDown = left.down;
    rightDown = right.down;
    middleDown = middle.down;
    wheelState = wheel;
}

// Acts only on changes, so repeating the same state neither adds a ring nor restarts a fade. A
// press during a fade returns the highlight to full opacity; a release starts the fade from 0.
void OverlayRenderer::updateButton(ButtonState &button, bool down, int ringKind)
{
    if (!button.down && down) {
        button.fadeTime = -1.0;
        button.finished = false;
        // At the cursor position as it stands: the previous frame's.
        rings.push_back(ClickRing{mouseX, mouseY, ringKind, 0.0});
    } else if (button.down && !down) {
        button.fadeTime = 0.0;
    }
    button.down = down;
}

void OverlayRenderer::setMouseButtons(bool leftDown, bool rightDown, bool middleDown, int wheelState)
{
    updateButton(left, leftDown, 0);
    updateButton(middle, middleDown, 2);
    updateButton(right, rightDown, 1);
    wheel = wheelState;
}

// A held button has a negative fadeTime and is skipped, so its highlight does not age. A fade ends
// one call after its time has run out: with steps of 0.2 s, fadeTime goes 0.2, 0.4, and the third
// call sets finished.
void OverlayRenderer::advance(double seconds)
{
    for (ButtonState *button : {&left, &right, &middle}) {
        if (button->finished || button->fadeTime < 0.0)
            continue;
        if (button->fadeTime < fadeSeconds)
            button->fadeTime += seconds;
        else
            button->finished = true;
    }
    for (ClickRing &ring : rings)
        ring.age += seconds;
    // remove_if keeps the order of the remaining rings, so later presses are still painted over
    // earlier ones.
    rings.erase(std::remove_if(rings.begin(), rings.end(),
                               [](const ClickRing &ring) { return ring.age > ringLifetimeSeconds; }),
                rings.end());
}

QImage OverlayRenderer::compose()
{
    QPainter painter(&canvas);
    // Source mode replaces the previous frame's pixels, alpha included; the layers after it need
    // SourceOver to blend.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(canvas.rect(), QColor::fromRgba(overlayCanvasColor()));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Without a usable base image the result is a plain black canvas, without the mouse overlay,
    // and the run goes on.
    if (baseImage.isNull() || baseImage.width() == 0 || baseImage.height() == 0) {
        reportError(QStringLiteral("Unusable base-layer provided to overlay renderer"), false);
        painter.end();
        return canvas;
    }
    const QRect target = WindowSystemResources::letterboxRect(baseRect.size(), canvas.size(), true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, baseImage, baseRect);
    if (mouseOverlayEnabled) {
        drawRings(painter, target);
        // Fractions are scaled to the letterboxed area, not the canvas: with left 100 and width
        // 800, an x of 0.25 lands on pixel 300. Drawn after the rings, so the cursor stays on top.
        drawMouse(painter, int(target.width() * mouseX + target.left()), int(target.height() * mouseY + target.top()));
    }
    // Ended before the return, because Qt makes a deep copy of an image that is still being
    // painted on.
    painter.end();
    return canvas;
}

void OverlayRenderer::drawRings(QPainter &painter, const QRect &target)
{
    painter.setOpacity(1.0);
    const QImage &reference = ringImageTable(0)[0];
    // One offset centres every ring, whatever its colour.
    const int offsetX = target.left() - reference.width() / 2;
    const int offsetY = target.top() - reference.height() / 2;
    for (const ClickRing &ring : rings) {
        // With the area at left 100 and width 800 and an image 64 wide, offsetX is 68; a ring at x
        // 0.25 is drawn from 268, which puts its centre on 300.
        const QImage &image = ringImageTable(ring.kind)[size_t(ringImageIndex(ring.age))];
        painter.drawImage(QPoint(int(target.width() * ring.x + offsetX), int(target.height() * ring.y + offsetY)),
                          image);
    }
}

// All images are drawn from the same corner point, so their artwork has to line up within the
// image files.
void OverlayRenderer::drawMouse(QPainter &painter, int x, int y)
{
    const QPoint at(x, y);
    painter.setOpacity(cursorOpacity);
    painter.drawImage(at, noButtonsImage);
    const std::pair<const ButtonState *, const QImage *> highlights[] = {
        {&left, &leftButtonImage}, {&right, &rightButtonImage}, {&middle, &middleButtonImage}};
    for (const auto &[button, image] : highlights) {
        if (button->finished)
            continue;
        painter.setOpacity(highlightOpacity(*button));
        painter.drawImage(at, *image);
    }
    // The highlights changed the painter's opacity, so the cursor's is set again for the wheel.
    painter.setOpacity(cursorOpacity);
    if (wheel != 0) {
        painter.drawImage(at, wheelImage);
        // 1 means up; any other value except 0 is shown as down.
        painter.drawImage(at, wheel == 1 ? scrollUpImage : scrollDownImage);
    }
    painter.setOpacity(1.0);
}
