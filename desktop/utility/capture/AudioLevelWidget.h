#pragma once

#include <QWidget>

#include <memory>

class QBrush;
class QPen;
class QPixmap;
class QTime;

// The microphone level as a bar with a peak marker that holds for a moment and
// then falls ever faster. Fed with the peaks of the audio worker. GUI thread.
class AudioLevelWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AudioLevelWidget(QWidget *parent = nullptr);
    ~AudioLevelWidget() override;

    float levelValue() const { return level; }
    float peakValue() const { return peak; }

    // The step of setLevel for a given time since the previous level.
    void applyLevel(float value, float elapsedSeconds);

public slots:
    void setLevel(float value);
    void reset();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What paintEvent draws of the level and the peak, in pixels.
    struct Drawn
    {
        int sourceWidth;
        int targetRight;
        int peakX;
        bool operator!=(const Drawn &other) const
        {
            return sourceWidth != other.sourceWidth || targetRight != other.targetRight || peakX != other.peakX;
        }
    };
    Drawn drawn() const;

    float level = 0.0f;
    float peak = 0.0f;
    float peakSpeed = 0.0f;
    std::unique_ptr<QPixmap> gradient;
    std::unique_ptr<QTime> lastUpdate;
    std::unique_ptr<QPen> framePen;
    std::unique_ptr<QBrush> backgroundBrush;
    std::unique_ptr<QPen> peakPen;
};
