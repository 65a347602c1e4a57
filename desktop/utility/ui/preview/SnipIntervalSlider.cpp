/*
 * Paints the timeline slider in layers (band, waveform, selection, markers, playhead, ruler) and
 * keeps the user's input off it while a take is running. Frames become x coordinates through
 * positionForValue(), so that markers, selection and playhead line up with the handle's travel.
 * The marker setters store a value and ask for a repaint; paintEvent() then works from the stored
 * state. Waveform peaks are cached and read again when the width, range, edits or reader change.
 * The tick zoom level is one value for all sliders, and changing it repaints nothing by itself.
 */
#include "ui/preview/SnipIntervalSlider.h"

#include "core/EditInterval.h"
#include "core/RawVideoEditList.h"
#include "core/TimeCode.h"
#include "postprocess/AudioReader.h"
#include "resources/OverlayResources.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <cmath>

namespace {

// The ruler and the waveform count frames at the recorder's capture rate.
constexpr double RulerFramesPerSecond = 10.0;

int zoomLevel = 1;

const QColor BandColour(QStringLiteral("#4d5256"));
const QColor SelectColour(QStringLiteral("#FFFFFF"));
const QColor ReRecordColour(QStringLiteral("#FF0000"));
const QColor TakeColour(QStringLiteral("#0a5303"));
const QColor RulerColour(QStringLiteral("#c5c5c5"));

int roundUpToMultipleOf300(int value)
{
    return (value + 299) / 300 * 300;
}

} // namespace

SnipIntervalSlider::SnipIntervalSlider(RawVideoEditList *edits, AudioTrack *track, QWidget *parent)
    : QSlider(parent)
    , edits(edits)
{
    initOverlayResources();
    playheadIcon = QIcon(QStringLiteral(":/Tessaline/icons/playhead.png"));
    markerAIcon = QIcon(QStringLiteral(":/Tessaline/icons/greenMarker.png"));
    markerBIcon = QIcon(QStringLiteral(":/Tessaline/icons/RedMarker.png"));
    if (track)
        audioReader = std::make_unique<AudioReader>(track);
}

SnipIntervalSlider::~SnipIntervalSlider() = default;

void SnipIntervalSlider::setAudioTrack(AudioTrack *track)
{
    // The first track wins: once there is a reader, later calls change nothing.
    if (!audioReader && track) {
        audioReader = std::make_unique<AudioReader>(track);
        update();
    }
}

void SnipIntervalSlider::setMarkerAFrame(int frame)
{
    markerAFrame = frame;
    update();
}

void SnipIntervalSlider::setMarkerBFrame(int frame)
{
    markerBFrame = frame;
    update();
}

void SnipIntervalSlider::setReRecordStopFrame(int frame)
{
    reRecordStopFrame = frame;
    update();
}

void SnipIntervalSlider::clearMarkers()
{
    markerAFrame = -1;
    markerBFrame = -1;
    update();
}

void SnipIntervalSlider::setMarkersSwapped(bool value)
{
    swapped = value;
    update();
}

void SnipIntervalSlider::zoomIn()
{
    ++zoomLevel;
}

void SnipIntervalSlider::zoomOut()
{
    if (zoomLevel > 1)
        --zoomLevel;
}

void SnipIntervalSlider::setTickZoomLevel(int level)
{
    // Levels start at 1; tickIntervals() divides by (level - 1) * 0.5 + 1, which would be 0 at
    // level -1.
    zoomLevel = qMax(1, level);
}

int SnipIntervalSlider::tickZoomLevel()
{
    return zoomLevel;
}

int SnipIntervalSlider::sliderLength() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->pixelMetric(QStyle::PM_SliderLength, &option, this);
}

int SnipIntervalSlider::positionForValue(int value) const
{
    // Half a handle plus the place in the free space, which is the x of the handle's middle. With
    // a 17-pixel handle, 500 free pixels and values from 0 to 1000, frame 500 lands at 8 + 250 =
    // 258.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const int space = style()->pixelMetric(QStyle::PM_SliderSpaceAvailable, &option, this);
    return style()->pixelMetric(QStyle::PM_SliderLength, &option, this) / 2
        + QStyle::sliderPositionFromValue(minimum(), maximum(), value, space);
}

// Both steps are in frames, the major one labelled and the minor one not. A range of 1200 frames
// is 120 seconds, so at level 1 the major step is 150 frames and the minor one 150 / 5 = 30.
void SnipIntervalSlider::tickIntervals(int range, int level, int pageStep, int &major, int &minor)
{
    const double seconds = range / RulerFramesPerSecond;
    if (seconds <= 10)
        major = 10;
    else if (seconds <= 60)
        major = 50;
    else if (seconds <= 150)
        major = 150;
    else if (seconds <= 300)
        major = 300;
    else if (seconds <= 600)
        major = 600;
    else if (seconds <= 900)
        major = 900;
    else
        major = roundUpToMultipleOf300(int(seconds));

    // Zooming divides the major step by 1.5 at level 2, by 2 at level 3, and so on, then picks a
    // step from the list below: 300 frames become 200 and again 300 at level 2, but 150 at level
    // 3.
    major = int(major / ((level - 1) * 0.5 + 1.0));
    if (level > 1) {
        if (major <= 30)
            major = 10;
        else if (major <= 60)
            major = 50;
        else if (major <= 150)
            major = 150;
        else if (major <= 300)
            major = 300;
        else
            major = roundUpToMultipleOf300(major);
    }

    minor = pageStep;
    if (major > 50) {
        const int tenth = major / 10;
        if (tenth % 5 == 0)
            minor = major / 5;
        else if (tenth % 4 == 0)
            minor = major / 4;
        else if (tenth % 6 == 0)
            minor = major / 6;
        else if (tenth % 3 == 0)
            minor = major / 3;
        else
            minor = major / 2;
    }
}

QString SnipIntervalSlider::timeLabel(int frame)
{
    // Fractions of a second are dropped: frame 754 is 75 seconds and reads 1:15.
    const int seconds = int(frame / RulerFramesPerSecond);
    const int hours = seconds / 3600;
    const int minutes = (seconds % 3600) / 60;
    const int rest = seconds % 60;
    if (hours > 0)
        return tr("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
    if (minutes > 0)
        return tr("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
    return tr("0:%1").arg(rest, 2, 10, QLatin1Char('0'));
}

void SnipIntervalSlider::paintEvent(QPaintEvent *)
{
    const int width = this->width();
    const int height = this->height();
    // Nothing to draw on: a zero or negative size would only give empty
    // rectangles and divisions by zero below.
    if (width <= 0 || height <= 0)
        return;
    const int length = sliderLength();
    const int range = maximum() - minimum();

    QPainter painter(this);
    // The band starts and ends half a handle inside the widget, where the handle's middle can go.
    // Both corners belong to the QRect, hence the - 1.
    const QRect band(QPoint(length / 2, (height - BandHeight) / 2), QPoint(width - length / 2 - 1,
                                                                          (height - BandHeight) / 2 + BandHeight - 1));
    if (band.isValid())
        painter.fillRect(band, BandColour);
    paintWaveform(painter, range);
    paintSelection(painter, range, band);
    paintImages(painter);
    if (tickPosition() != NoTicks)
        paintRuler(painter, range);
}

void SnipIntervalSlider::readWaveform(int available, int range)
{
    // Holds the width, range, frame rate, reader address and the text of the edits. Repaints for a
    // moved playhead or marker therefore find the same key and read no audio.
    QString key = QStringLiteral("%1 %2 %3 %4|").arg(available).arg(range).arg(fps).arg(quintptr(audioReader.get()));
    if (edits)
        for (const EditInterval &interval : *edits)
            key += interval.toString() + QLatin1Char('|');
    if (key == waveformKey)
        return;
    waveformKey = key;
    waveformPeaks.assign(size_t(available), 0.0f);
    if (!audioReader)
        return;
    // 1000 frames over 500 columns are 1000 / (500 * 10) = 0.2 seconds each.
    const double secondsPerPixel = range / (available * RulerFramesPerSecond);
    const int rate = qMax(1, fps);
    for (int column = 0; column < available; ++column) {
        const double seconds = column * secondsPerPixel;
        double audioSeconds = seconds;
        if (edits) {
            // Pauses are left out: the audio was not recording then.
            const auto edited = TimeUtils::TimeCode::fromMilliseconds(int64_t(seconds * 1000.0), uint32_t(rate));
            const auto audio = edits->editedToRawTimeSkipping(edited, EditInterval::Pause);
            // A TimeCode need not hold the column's exact time; the difference is added back so
            // that neighbouring columns do not all read the same spot.
            audioSeconds = audio.toSeconds() + (seconds - edited.toSeconds());
        }
        waveformPeaks[size_t(column)] = qMax(0.0f, audioReader->peakLevel(audioSeconds, secondsPerPixel));
    }
}

void SnipIntervalSlider::paintWaveform(QPainter &painter, int range)
{
    const int available = width() - sliderLength();
    if (available <= 0 || range <= 0)
        return;
    readWaveform(available, range);
    painter.save();
    QPen pen(Qt::black);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int origin = positionForValue(0);
    const int height = this->height();
    for (int column = 0; column < available; ++column) {
        const float peak = waveformPeaks[size_t(column)];
        const int x = origin + column;
        // The line is centred on the widget's height, and a peak of 1 makes it BandHeight tall.
        painter.drawLine(x, int((height - peak * BandHeight) / 2), x, int((height + peak * BandHeight) / 2));
    }
    painter.restore();
}

void SnipIntervalSlider::paintSelection(QPainter &painter, int range, const QRect &band)
{
    if (range <= 0 || markerAFrame < 0 || markerBFrame < 0 || markerAFrame == markerBFrame)
        return;
    const int xa = positionForValue(qMin(markerAFrame, markerBFrame));
    const int xb = positionForValue(qMax(markerAFrame, markerBFrame));
    // Both ends are inclusive, so neighbouring parts are filled up to x - 1. A part without width,
    // such as the finished take while the playhead is still at the first marker, has to < from and
    // is skipped.
    auto fill = [&](int from, int to, const QColor &colour, double opacity) {
        if (to < from)
            return;
        painter.setOpacity(opacity);
        painter.fillRect(QRect(QPoint(from, band.top()), QPoint(to, band.bottom())), colour);
    };
    painter.save();
    if (busy) {
        // During a take the playhead splits the selection: recorded in solid colour on the left,
        // still to be recorded in faint red on the right.
        const int xp = positionForValue(sliderPosition());
        fill(xa, xp - 1, TakeColour, 1.0);
        fill(xp, xb - 1, ReRecordColour, 0.2);
    } else if (mode == Initial || mode == Select) {
        fill(xa, xb - 1, SelectColour, 0.2);
    } else if (mode == ReadyToReRecord) {
        fill(xa, xb - 1, ReRecordColour, 0.2);
    } else if (mode == ReviewingTake) {
        // A take that stopped early ends at its stop frame; without one it fills the whole
        // selection and the second part is empty.
        const int xs = reRecordStopFrame > 0 ? positionForValue(reRecordStopFrame) : xb;
        fill(xa, xs - 1, TakeColour, 0.3);
        fill(xs, xb - 1, BandColour, 0.2);
    }
    painter.restore();
}

void SnipIntervalSlider::paintImages(QPainter &painter)
{
    painter.setOpacity(1.0);
    const int height = this->height();
    auto drawMarker = [&](int frame, const QIcon &icon) {
        if (frame < 0)
            return;
        const QPixmap pixmap = icon.pixmap(QSize(13, BandHeight));
        painter.drawPixmap(positionForValue(frame) - pixmap.width() / 2, (height - pixmap.height()) / 2, pixmap);
    };
    // Swapping exchanges the icons and leaves the frames alone.
    drawMarker(markerAFrame, swapped ? markerBIcon : markerAIcon);
    drawMarker(markerBFrame, swapped ? markerAIcon : markerBIcon);
    const QPixmap playhead = playheadIcon.pixmap(QSize(sliderLength(), height + 1));
    painter.drawPixmap(positionForValue(sliderPosition()) - playhead.width() / 2, 0, playhead);
}

void SnipIntervalSlider::paintRuler(QPainter &painter, int range)
{
    if (range <= 0)
        return;
    int major = 0;
    int minor = 0;
    tickIntervals(range, zoomLevel, pageStep(), major, minor);
    // A step of 0, possible through the page step, would keep the loop below from moving on.
    if (major <= 0 || minor <= 0)
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const int handleWidth = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this).width();
    const QRect area = rect();
    const bool above = tickPosition() == TicksAbove || tickPosition() == TicksBothSides;
    const bool below = tickPosition() == TicksBelow || tickPosition() == TicksBothSides;
    painter.save();
    painter.setOpacity(1.0);
    painter.setPen(RulerColour);
    for (int value = minimum(); value <= maximum(); value += minor) {
        // Rounded to the pixel under the handle's middle: with a 17-pixel handle the first tick is
        // at floor(8.5 + 0.5) - 1 = 8, as in positionForValue().
        const int x = int(std::floor(double(value - minimum()) / range * (area.width() - handleWidth)
                                     + handleWidth * 0.5 + 0.5))
            - 1;
        const bool labelled = value % major == 0;
        const int tickLength = labelled ? 8 : 4;
        if (above) {
            painter.drawLine(x, area.top() + 19, x, area.top() + 20 - tickLength);
            if (labelled)
                painter.drawText(QPoint(x + 1, area.top() + 15), timeLabel(value));
        }
        if (below) {
            painter.drawLine(x, area.bottom(), x, area.bottom() - tickLength);
            if (labelled)
                painter.drawText(QPoint(x, area.bottom()), timeLabel(value));
        }
        if (value > maximum() - minor)
            break; // the next step would overflow near INT_MAX
    }
    painter.restore();
}

void SnipIntervalSlider::mousePressEvent(QMouseEvent *event)
{
    if (busy) {
        event->accept();
        return;
    }
    // A slot called from the base handler may run an event loop, and the release can then arrive
    // before the press is finished. mouseReleaseEvent() notes that, and the release is repeated
    // afterwards so that the slider does not stay in its pressed state.
    inPress = true;
    releasedInPress = false;
    QSlider::mousePressEvent(event);
    inPress = false;
    if (releasedInPress) {
        releasedInPress = false;
        QMouseEvent release(QEvent::MouseButtonRelease, event->position(), event->scenePosition(),
                            event->globalPosition(), event->button(), Qt::NoButton, event->modifiers(),
                            event->pointingDevice());
        QSlider::mouseReleaseEvent(&release);
    }
}

void SnipIntervalSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (inPress)
        releasedInPress = true;
    QSlider::mouseReleaseEvent(event);
}

void SnipIntervalSlider::keyPressEvent(QKeyEvent *event)
{
    // A take's playhead is not the user's to move; the key goes on to the
    // dialog's commands (Space stops the take).
    if (busy) {
        event->ignore();
        return;
    }
    QSlider::keyPressEvent(event);
}

void SnipIntervalSlider::wheelEvent(QWheelEvent *event)
{
    if (busy) {
        // Accepted, so that the wheel does not go on to the parent and scroll something there.
        event->accept();
        return;
    }
    const QPoint angle = event->angleDelta();
    // The axis turned further decides: (120, -15) gives 120. delta serves only the check below;
    // QSlider gets the event unchanged.
    int delta = qAbs(angle.x()) > qAbs(angle.y()) ? angle.x() : angle.y();
    if (event->inverted())
        delta = -delta;
    if (invertedControls())
        delta = -delta;
    // Already at the start: a turn towards earlier frames has nowhere to go.
    if (sliderPosition() == 0 && delta < 0) {
        event->accept();
        return;
    }
    QSlider::wheelEvent(event);
}
