#pragma once

#include <QDir>
#include <QIcon>
#include <QSlider>

#include <memory>
#include <vector>

class AudioReader;
class AudioTrack;
class RawVideoEditList;

// The slider of the preview's timeline: its value is the playhead as a frame
// of the edited recording. It paints a dark band with the audio waveform, the
// selection between the two markers (coloured by the state of an audio
// re-recording), the marker and playhead images and a time ruler. The
// timeline widget drives every state change; the slider never edits the
// model. GUI thread.
class SnipIntervalSlider : public QSlider
{
    Q_OBJECT

public:
    enum Mode { Initial = 0, Select = 1, ReadyToReRecord = 2, ReRecording = 3, ReviewingTake = 4 };

    // The band and the marker images are this many pixels high.
    static constexpr int BandHeight = 50;

    SnipIntervalSlider(RawVideoEditList *edits, AudioTrack *track, QWidget *parent = nullptr);
    ~SnipIntervalSlider() override;

    // Creates the waveform's reader when there is none yet.
    void setAudioTrack(AudioTrack *track);
    bool hasAudioReader() const { return audioReader != nullptr; }
    void setSessionDir(const QDir &dir) { sessionDir = dir; }
    void setFrameRate(int rate) { fps = rate; }

    void setMarkerAFrame(int frame);
    void setMarkerBFrame(int frame);
    int markerA() const { return markerAFrame; }
    int markerB() const { return markerBFrame; }
    void setReRecordStopFrame(int frame);
    int reRecordStop() const { return reRecordStopFrame; }
    void clearMarkers();
    void setMarkersSwapped(bool swapped);
    bool markersSwapped() const { return swapped; }

    void setMode(int newMode) { mode = newMode; update(); }
    int currentMode() const { return mode; }
    void setBusy(bool value) { busy = value; update(); }
    bool isBusy() const { return busy; }

    // The ruler's zoom level, shared by every slider of the process.
    static void zoomIn();
    static void zoomOut();
    static void setTickZoomLevel(int level);
    static int tickZoomLevel();

    // The x coordinate at which a value is drawn.
    int positionForValue(int value) const;

    // The ruler's major and minor tick steps in frames for a range of frames
    // at a zoom level; minor falls back to pageStep at small majors.
    static void tickIntervals(int range, int zoomLevel, int pageStep, int &major, int &minor);
    // The ruler's label of a frame, counted at 10 frames per second.
    static QString timeLabel(int frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int sliderLength() const;
    void paintWaveform(QPainter &painter, int range);
    void readWaveform(int available, int range);
    void paintSelection(QPainter &painter, int range, const QRect &band);
    void paintImages(QPainter &painter);
    void paintRuler(QPainter &painter, int range);

    int markerAFrame = -1;
    int markerBFrame = -1;
    int reRecordStopFrame = -1;
    int fps = 1;
    QIcon playheadIcon;
    QIcon markerAIcon;
    QIcon markerBIcon;
    QDir sessionDir;
    int mode = Initial;
    bool busy = false;
    bool swapped = false;
    // A press's handling can reach the event loop (the playhead jump it makes
    // loads other audio), and the release may be delivered in there, before
    // the slider counts itself pressed: such a release is remembered and
    // applied once the press is through, so the slider is never left down.
    bool inPress = false;
    bool releasedInPress = false;
    std::unique_ptr<AudioReader> audioReader;
    RawVideoEditList *edits;
    // Reading the peaks is the costly part of painting: they are kept until
    // the width, the range, the rate, the reader or the edit list change.
    QString waveformKey;
    std::vector<float> waveformPeaks;
};
