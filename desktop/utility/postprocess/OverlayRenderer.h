#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <vector>

class QPainter;

// Composes the frames of the output video: the captured region of a raw frame
// letterboxed on a fixed-size black canvas, and the mouse overlay on top (the
// cursor, highlights of pressed buttons that fade after release, the wheel
// symbol and coloured animated click rings). Knows nothing of files or time
// mapping: the post-process worker feeds it one span at a time.
// Owned and used by the post-process thread only; the shared ring tables are
// made once, on first use, and only read afterwards.
class OverlayRenderer
{
public:
    static constexpr double cursorOpacity = 0.7;
    static constexpr double heldButtonOpacity = 1.0;
    static constexpr double fadeSeconds = 0.3;
    static constexpr double ringLifetimeSeconds = 0.6;
    static constexpr double ringImagesPerSecond = 100.0;
    static constexpr int ringImageCount = 60;

    struct ClickRing
    {
        double x;   // fraction of the drawn region's width
        double y;   // fraction of the drawn region's height
        int kind;   // 0 left (blue), 1 right (red), 2 middle (orange)
        double age; // seconds since the press
    };

    struct ButtonState
    {
        bool down = false;
        double fadeTime = -1.0; // -1 while held, else seconds of the fade so far
        bool finished = true;   // the fade is over: no highlight
    };

    using RingImageTable = std::array<QImage, ringImageCount>;

    // The prefix of every overlay image in the resource bundle.
    static const QString &overlayImagePrefix();
    static QRgb overlayCanvasColor() { return qRgba(0, 0, 0, 255); }
    // The blue (0), red (1) or orange (2) ring animation, loaded on first use.
    static const RingImageTable &ringImageTable(int kind);
    // The image of a ring of a given age.
    static int ringImageIndex(double ageSeconds);
    // The opacity of a button highlight; 0 when it is not drawn.
    static double highlightOpacity(const ButtonState &button);

    OverlayRenderer(const QSize &size, QImage::Format format);

    void reset();
    void setBaseImage(const QImage &image, const QRect &rect);
    void setMousePosition(double x, double y);
    void mouseButtons(bool &leftDown, bool &rightDown, bool &middleDown, int &wheelState) const;
    void setMouseButtons(bool leftDown, bool rightDown, bool middleDown, int wheelState);
    void advance(double seconds);
    // The canvas after drawing the current frame. It shares the canvas's
    // pixels instead of copying them (the encoder reads each frame once and
    // lets it go); the next compose paints on a copy of its own when the
    // returned image is still held, so a held frame keeps its picture.
    QImage compose();

    const std::vector<ClickRing> &liveRings() const { return rings; }
    const ButtonState &leftButton() const { return left; }
    const ButtonState &rightButton() const { return right; }
    const ButtonState &middleButton() const { return middle; }
    QSize canvasSize() const { return canvas.size(); }

    bool mouseOverlayEnabled = true;

private:
    void updateButton(ButtonState &button, bool down, int ringKind);
    void drawRings(QPainter &painter, const QRect &target);
    void drawMouse(QPainter &painter, int x, int y);

    QImage baseImage;
    QRect baseRect;
    QImage noButtonsImage;
    QImage leftButtonImage;
    QImage rightButtonImage;
    QImage middleButtonImage;
    QImage wheelImage;
    QImage scrollUpImage;
    QImage scrollDownImage;
    QImage canvas;
    ButtonState left;
    ButtonState right;
    ButtonState middle;
    int wheel = 0;
    double mouseX = 0.0;
    double mouseY = 0.0;
    std::vector<ClickRing> rings;
};
