#pragma once

#include "core/WindowSystemResources.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

class BorderNativeWindow;
class QSocketNotifier;
class QWidget;
class WindowChangeMonitor;

// The coloured frame that shows the user what is recorded: green while a
// region is previewed, red while recording, grey while paused, with a top and
// a bottom text in its bands. While a static region is previewed or paused the
// frame can be moved and its eight handles dragged to change the region; a
// click on the frame of a window target while recording or paused resizes
// that window to 16:10. The frame is its own window (BorderNativeWindow) with
// the window class "TessalineCaptureBorder", shaped so that only the bands
// show and take the mouse, never focused and kept above the target.
//
// A process-wide singleton (instance) of the GUI thread; the recording widget
// drives it and listens to its signals.
class BorderWindow : public QObject
{
    Q_OBJECT
public:
    enum Mode { Disabled = 0, Preview = 1, Recording = 2, Paused = 3 };

    // Tests make their own; the recorder uses instance().
    explicit BorderWindow(QObject *parent = nullptr);
    ~BorderWindow() override;

    // The singleton, created and initialised on the first call.
    static BorderWindow *instance();

    void setBorderMode(int mode);
    int borderMode() const { return mode; }

    WindowSystemResources::WindowHandle borderWindowHandle() const { return windowHandle; }
    WindowSystemResources::WindowHandle targetWindow() const { return target; }
    bool isBorderWindow(WindowSystemResources::WindowHandle window) const;
    // The recorder's own window, which a region's frame never covers.
    // Whatever was raised last: the frame goes back below that window
    // whenever the stacking of the screen's windows leaves it above.
    void setRecorderWindow(QWidget *window);
    // The 2-pixel frame of a region that fills its monitor.
    bool isFullScreenBorder() const;
    bool isHidden() const { return hidden; }
    bool isTargetStaticRegion() const { return targetIsStaticRegion; }
    QRect targetRect() const { return regionRect; }
    QRect borderRect() const { return innerRect; }
    int borderWidth() const { return bandWidth; }
    QString topText() const;
    QString alternateTopText() const;
    QString bottomText() const;

signals:
    void userChangedCaptureRegion(const QRect &region);
    void userClosedCaptureRegionPreview();
    // Declared for the recording widget's connections; not emitted.
    void requestAdjustAspectRatio(WindowSystemResources::WindowHandle window);

public slots:
    void init();
    void cleanup();
    void hide();
    void unhide();
    void disable();
    void preview();
    void pause();
    void resume();
    void setTargetWindow(WindowSystemResources::WindowHandle window);
    void setTargetStaticRegion(const QRect &rect);
    void updateBorderGeometry(const QRect &rect);
    void updateBorderText(const QString &top, const QString &alternateTop, const QString &bottom);
    void emitUserChangedCaptureRegion(const QRect &rect);
    void emitUserClosedCaptureRegionPreview();
    void _handleCaptureBorderClicked();

private:
    friend class BorderNativeWindow;

    void show();
    void setInputEnabled(bool enabled);
    void placeFrame();
    void placeInStackingOrder();
    // A region's frame that meets the recorder's shown window.
    bool meetsRecorderWindow() const;
    // The window system reported a change of its windows.
    void windowsChanged();
    // Resizes the target window to 16:10 after a click on its frame.
    void fitTargetWindow();

    int mode = Disabled;
    bool hidden = false;
    bool targetIsStaticRegion = false;
    QRect regionRect;  // the capture region
    QRect innerRect;   // the inner edge of the frame
    WindowSystemResources::WindowHandle target = 0;
    WindowSystemResources::WindowHandle windowHandle = 0;
    int bandWidth = 16;
    std::unique_ptr<BorderNativeWindow> nativeWindow;
    QPointer<QWidget> recorderWindow;
    // Reports changes of the screen's windows (their stacking among them)
    // while there is a recorder's window to keep above the frame.
    std::unique_ptr<WindowChangeMonitor> windowChanges;
    QPointer<QSocketNotifier> windowChangeNotifier;
};
