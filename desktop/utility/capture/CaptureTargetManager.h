#pragma once

#include "core/WindowSystemResources.h"

#include <QList>
#include <QObject>
#include <QRect>

// What is to be recorded: the capture mode, the static screen region, the
// application windows that can be chosen, the selected window with its cached
// rectangle, and the processes whose add-in is connected. Signals about the
// target window go out only in window mode, region changes only in region
// mode. It has no timers: the target list is rebuilt when asked.
// Lives in and is used from the GUI thread only.
class CaptureTargetManager : public QObject
{
    Q_OBJECT

public:
    enum CaptureMode { NoCapture = 0, StaticRegion = 1, TargetWindow = 2 };
    Q_ENUM(CaptureMode)

    // A listed target window; null when it names none.
    struct TargetHandle
    {
        WindowSystemResources::WindowHandle window = 0;

        bool isNull() const { return window == 0; }
        bool operator==(const TargetHandle &) const = default;
    };

    explicit CaptureTargetManager(QObject *parent = nullptr);

    CaptureMode captureMode() const { return mode; }
    QRect staticRegion() const { return region; }
    // False when the static region equals its monitor's full or work area.
    bool isStaticRegionPartial() const { return regionIsPartial; }
    int targetCount() const { return int(targets.size()); }
    WindowSystemResources::ApplicationWindowInfo selectedTarget() const { return selection; }
    QRect targetWindowRect() const { return windowRectCache; }
    QList<WindowSystemResources::PID> connectedPids() const { return connected; }

    void setSelectedTarget(TargetHandle handle);
    void setSelectedTargetByPID(WindowSystemResources::PID pid);
    void setSelectedTargetByWID(WindowSystemResources::WindowHandle window);
    // Selects the front-most listed window that is not minimised and switches
    // to window mode; without one, switches to no capture and reports a null
    // target.
    void setSelectedTargetToFgWindow();
    void refreshTargets();

    // The rectangle to record. A region or window that fills its monitor's
    // work area (or, for a region, the whole monitor) is shrunk by 2 pixels
    // on every side.
    QRect recordingGeometry() const;
    // Region mode: the static region; window mode: the selected window's
    // rectangle read now; otherwise a null rectangle.
    QRect captureRegion() const;

    // Copies the entry at index; past the end clears info and gives a null handle.
    TargetHandle targetAt(int index, WindowSystemResources::ApplicationWindowInfo &info) const;
    WindowSystemResources::PID targetPID(TargetHandle handle) const;
    // The handle itself when it is listed, else a null handle.
    TargetHandle findTarget(TargetHandle handle) const;
    bool hasValidTarget() const;
    bool isTargetConnected(WindowSystemResources::PID pid) const;
    void setTargetConnected(WindowSystemResources::PID pid, bool isConnected);

public slots:
    void setCaptureMode(CaptureTargetManager::CaptureMode captureMode);
    void setCaptureTarget(WindowSystemResources::WindowHandle window);
    void updateWindowRegion(const QRect &rect);
    bool setStaticRegion(const QRect &rect);

signals:
    void captureTargetChanged(WindowSystemResources::WindowHandle window);
    void captureTargetUpdated(const QRect &rect);
    void captureRegionChanged(const QRect &rect);
    void targetConnected(WindowSystemResources::PID pid);
    void targetDisconnected(WindowSystemResources::PID pid);

private:
    const WindowSystemResources::ApplicationWindowInfo *listed(WindowSystemResources::WindowHandle window) const;
    void rebuildTargets();
    // Refreshes the cached rectangle and reports a changed window in window mode.
    void finishSelection(WindowSystemResources::WindowHandle before);

    CaptureMode mode = NoCapture;
    QRect region;
    bool regionIsPartial = false;
    QList<WindowSystemResources::ApplicationWindowInfo> targets; // front to back
    WindowSystemResources::ApplicationWindowInfo selection;
    QRect windowRectCache;
    QList<WindowSystemResources::PID> connected; // in order of connection
};
