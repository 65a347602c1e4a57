#pragma once

#include "capture/WindowInfo.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QWidget>

// Lets the user pick a rectangle of the desktop, for the capture region or for
// a screenshot. A selection freezes the desktop: every screen is grabbed and
// shown darkened in one frameless window over the whole desktop, with the
// rectangle under consideration in its true colours, a green frame, a size
// label, a crosshair and a magnifier. The window or screen under the mouse is
// offered; a drag (or Enter, the arrow keys and Enter again) draws a
// rectangle of one's own, never smaller than the minimum and snapped to the
// aspect ratio while Shift is held. The result arrives in desktop
// coordinates through regionSelected, during which grabRegion can copy its
// pixels from the frozen screenshots. GUI thread; owned by the main window.
class SelectRegionWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SelectRegionWidget(QWidget *parent = nullptr);
    ~SelectRegionWidget() override;

    void setIncludeCursor(bool include);
    void setFlashOnAccept(bool flash);
    void setSnapEnabled(bool enabled);
    void setMinimumSelectionSize(const QSize &size);
    // Ignored unless both values are at least 1.
    void setSnapAspectRatio(const QSize &ratio);

    // The pixels of the rectangle from the frozen screenshots; what no screen
    // covers is black. Works from the start of a selection until
    // regionSelected has returned.
    QPixmap grabRegion(const QRect &rect) const;

    bool isActive() const { return active; }
    QRect hoverRectangle() const { return hoverRect; }
    QRect dragRectangle() const { return dragRect; }

    // Each pixel's blue, green and red become a quarter of their sum.
    static QImage makeDimmedCopy(const QImage &image);
    // Draws the part of every screenshot that rect covers into target at its
    // place; target is made rect's size first when it differs.
    static void composeRegion(const QList<QPixmap> &screenshots, const QList<QRect> &screens,
                              const QRect &rect, QPixmap &target);

public slots:
    void selectRegion();
    void accept();
    void cancel();

signals:
    void regionSelected(const QRect &rect);
    void canceled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void buildWindowList();
    void updateRegions();
    void stepCursor();
    void stopStepTimer();
    void clearScreenshots();
    bool shiftHeld() const;
    QRect desktopRect() const;
    void paintLabel(QPainter &painter, const QRect &highlighted);
    void paintMagnifier(QPainter &painter);

    QList<QPixmap> screenshots;
    QList<QPixmap> dimmedScreenshots;
    QList<QRect> screenRects;
    QPixmap magnifierImage;
    QPoint cursorPos;
    QPoint anchorPos;
    bool active = false;
    bool pressed = false;
    bool dragged = false;
    bool snapping = false;
    bool flashing = false;
    int stepTimer = 0;
    int flashTimer = 0;
    int flashTicks = 0;
    QSet<int> heldArrowKeys;
    QList<WindowInfo> windows;
    QRect hoverRect;
    QRect dragRect;
    QRect screenRect;
    QRect availableRect;
    QRect selectedRect;
    bool includeCursor = false;
    bool flashOnAccept = false;
    bool snapAllowed = false;
    QSize minimumSize{-1, -1};
    QSize snapRatio{1, 1};
};
