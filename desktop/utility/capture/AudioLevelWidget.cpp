/*
 * Turns incoming peaks into a bar and a marker whose motion depends on elapsed time, not on how
 * often levels arrive. setLevel measures that time and applyLevel moves the values. drawn()
 * converts them to pixels both for the repaint check and for paintEvent, so a level is repainted
 * exactly when its picture would change.
 */
#include "capture/AudioLevelWidget.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QTime>

#include <algorithm>

namespace {

// The image resource folder the recorder's widgets share.
const QString imageResourceFolder = QStringLiteral(":/Tessaline/images/");

// Green to yellow to red, for builds that carry no gradient image.
QPixmap drawnGradient()
{
    QPixmap pixmap(256, 1);
    QPainter painter(&pixmap);
    QLinearGradient ramp(0, 0, 256, 0);
    ramp.setColorAt(0.0, QColor(0, 170, 0));
    ramp.setColorAt(0.7, QColor(230, 220, 0));
    ramp.setColorAt(1.0, QColor(220, 0, 0));
    painter.fillRect(pixmap.rect(), ramp);
    return pixmap;
}

} // namespace

AudioLevelWidget::AudioLevelWidget(QWidget *parent)
    : QWidget(parent),
      gradient(std::make_unique<QPixmap>(imageResourceFolder + QStringLiteral("VolumeLevelGradient.png"))),
      lastUpdate(std::make_unique<QTime>()),
      framePen(std::make_unique<QPen>(QBrush(Qt::gray), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin)),
      backgroundBrush(std::make_unique<QBrush>(Qt::lightGray, Qt::SolidPattern)),
      peakPen(std::make_unique<QPen>(QBrush(Qt::yellow), 2))
{
    if (gradient->isNull())
        *gradient = drawnGradient();
    setMinimumSize(150, 20);
    setMaximumHeight(20);
    resize(150, 20);
    update();
}

AudioLevelWidget::~AudioLevelWidget() = default;

void AudioLevelWidget::setLevel(float value)
{
    const QTime now = QTime::currentTime();
    // msecsTo gives 0 for the null time held before the first level, so the first call counts as
    // no time passed.
    const float elapsed = float(lastUpdate->msecsTo(now)) / 1000.0f;
    *lastUpdate = now;
    applyLevel(value, elapsed);
}

void AudioLevelWidget::applyLevel(float value, float elapsedSeconds)
{
    const Drawn before = drawn();
    level = std::clamp(value, 0.0f, 1.0f);
    if (level >= peak) {
        peak = level;
        // A negative speed is the marker's hold time: rising by 0.5 per second from -0.15, it
        // passes zero after 0.3 seconds, and only then does the peak start to fall.
        peakSpeed = -0.15f;
    } else {
        if (peakSpeed > 0.0f)
            peak = std::clamp(peak - peakSpeed * elapsedSeconds, 0.0f, 1.0f);
        peakSpeed += 0.5f * elapsedSeconds;
    }
    // A steady input (silence, a muted microphone) repaints nothing.
    if (drawn() != before)
        update();
}

AudioLevelWidget::Drawn AudioLevelWidget::drawn() const
{
    const int w = width();
    // At level 0.5, a 256-pixel gradient and a width of 150 give 128 source columns and a right
    // edge of 74, so the bar uncovers the ramp's colours instead of squeezing all of them in. The
    // clamp keeps the marker off the outermost columns.
    return {int(float(gradient->width()) * level), int(float(w) * level) - 1,
            std::clamp(int(peak * float(w)), 1, w - 2)};
}

void AudioLevelWidget::reset()
{
    level = 0.0f;
    peak = 0.0f;
    peakSpeed = 0.0f;
    update();
}

void AudioLevelWidget::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    const bool enabled = isEnabled();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    backgroundBrush->setColor(enabled ? Qt::lightGray : Qt::white);
    framePen->setColor(enabled ? Qt::gray : Qt::lightGray);

    // Rectangles from corner pixel to corner pixel.
    auto corners = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); };

    painter.fillRect(corners(0, h - 6, w - 1, h - 1), *backgroundBrush);

    if (enabled) {
        const Drawn bar = drawn();
        // At level 0 there is nothing to draw, and Qt would take a source width of 0 as the whole
        // pixmap.
        if (bar.sourceWidth > 0 && bar.targetRight >= 0)
            painter.drawPixmap(corners(0, h - 6, bar.targetRight, h - 1), *gradient, QRect(0, 0, bar.sourceWidth, 1));
        painter.setPen(*peakPen);
        painter.drawLine(bar.peakX, h - 6, bar.peakX, h);
    }

    painter.setPen(*framePen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(corners(1, h - 5, w - 2, h - 2));
    painter.setBrush(*backgroundBrush);
    // The wedge rises to the right as a volume scale. At 150 by 20 it runs from (6, 15) up to
    // (144, 7), with ticks at 6, 75 and 144.
    const QPoint wedge[] = {QPoint(6, h - 5), QPoint(w - 6, 7), QPoint(w - 6, h - 5)};
    painter.drawPolygon(wedge, 3);
    const int middle = int(float(w - 10) * 0.5f + 5.0f);
    for (int x : {6, middle, w - 6})
        painter.drawLine(x, 5, x, h - 6);
}
