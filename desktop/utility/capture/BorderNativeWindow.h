#pragma once

#include "capture/BorderGeometry.h"
#include "core/WindowSystemResources.h"

#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QTimer>
#include <QString>
#include <QWidget>

#include <array>

class BorderWindow;

// The frame's own window and its drawing and input state: an override-redirect
// toolkit window that is never activated. A press on the frame of a previewed
// region hands it the keyboard focus, so that Escape can close the preview;
// when the frame hides, the window that had the focus gets it back. Its
// bounding shape leaves out the
// hole, so the captured region shows through untouched; its input shape is the
// bands while input is enabled and nothing otherwise, so clicks on the region
// (and on a disabled frame) reach the windows below. GUI thread; owned by
// BorderWindow.
class BorderNativeWindow : public QWidget
{
    Q_OBJECT
public:
    explicit BorderNativeWindow(BorderWindow *owner);
    ~BorderNativeWindow() override;

    // Creates the native window (hidden) with its window class; 0 on failure.
    WindowSystemResources::WindowHandle createNativeWindow();
    void destroyNativeWindow();

    // Texts are cut to maxTextLength characters.
    static constexpr int maxTextLength = 255;
    void setTexts(const QString &top, const QString &alternateTop, const QString &bottom);
    QString topText() const { return texts[0]; }
    QString alternateTopText() const { return texts[1]; }
    QString bottomText() const { return texts[2]; }
    // Schedules a repaint of the top and bottom bands, where the texts are.
    void updateTextBands();

    WindowSystemResources::SystemRect frameRect() const { return frame; }
    void setFrameRect(const WindowSystemResources::SystemRect &rect) { frame = rect; }
    // Moves and sizes the window to the frame grown by the bands.
    void placeAroundFrame();
    void setInputEnabled(bool enabled);
    // Whether the handles work now: a static region previewed or paused with
    // the wide frame.
    bool isResizable() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QRect holeInWindow() const;
    bool isOnFrame(const QPoint &point) const;
    void applyShapes();
    void updateCursor();
    void endDrag(bool reportChange);
    // Gives the focus back to the window that had it when it sits on no
    // window, the frame or the window manager's own window.
    void returnFocusIfLeft();
    void stopReturningFocus();
    void drawGrip(QPainter &painter, int handle, const QRect &rect) const;

    BorderWindow *owner;
    std::array<QString, 3> texts; // top, alternate top, bottom
    QFont textFont;
    std::array<QRect, BorderGeometry::handleCount> handleRects;
    WindowSystemResources::SystemRect frame;
    bool inputEnabled = false;

    bool dragging = false;
    bool hovering = false;
    bool changed = false;
    QPoint dragStart;        // screen coordinates
    QPoint windowStart;      // the window's top-left at the start
    WindowSystemResources::SystemRect frameStart;
    Qt::CursorShape currentCursor = Qt::SizeAllCursor;
    int activeHandle = BorderGeometry::Move;
    // The window that had the keyboard focus before a press took it; 0 when
    // the frame does not hold it.
    WindowSystemResources::WindowHandle focusBefore = 0;
    // For a while after the frame hid, the window whose focus it gave back.
    WindowSystemResources::WindowHandle focusReturnedTo = 0;
    QElapsedTimer sinceFocusReturned;
    QTimer focusReturnCheck;
};
