/*
 * Keeps what is to be captured: a mode, a static region, and a selected window with a cached
 * rectangle. The setters for a window replace the selection and end in finishSelection, which
 * refreshes the cache and decides which signal goes out. Window signals are emitted only in
 * TargetWindow mode and region signals only in StaticRegion mode, so state set in another mode is
 * stored silently. The list of windows is a snapshot that rebuildTargets renews, dropping a
 * selection that is no longer in it.
 */
#include "capture/CaptureTargetManager.h"

using namespace WindowSystemResources;

namespace {
constexpr int fullAreaMargin = 2;

// Takes the margin off each side: 1920x1080 at (0, 0) becomes 1916x1076 at (2, 2).
QRect shrunk(const QRect &rect)
{
    return rect.adjusted(fullAreaMargin, fullAreaMargin, -fullAreaMargin, -fullAreaMargin);
}
} // namespace

CaptureTargetManager::CaptureTargetManager(QObject *parent) : QObject(parent)
{
    registerMetaTypes();
}

// The pointer refers into targets, so it is good only until the list is next rebuilt.
const ApplicationWindowInfo *CaptureTargetManager::listed(WindowHandle window) const
{
    if (!window)
        return nullptr;
    for (const ApplicationWindowInfo &target : targets) {
        if (target.window == window)
            return &target;
    }
    return nullptr;
}

// Expects the new selection to be in place already and before to hold the handle it replaced;
// comparing the two tells a switch from a reselection.
void CaptureTargetManager::finishSelection(WindowHandle before)
{
    const QRect cached = windowRectCache;
    if (selection.window)
        windowRect(selection.window, windowRectCache);
    else
        windowRectCache = QRect(); // no stale rectangle of a window that is gone
    if (mode != TargetWindow)
        return;
    if (selection.window != before)
        emit captureTargetChanged(selection.window);
    // The same window, read anew: one moved or resized since (while another
    // window was in front, or by a 16:10 fix) is followed like any move.
    else if (selection.window && windowRectCache != cached)
        emit captureTargetUpdated(windowRectCache);
}

void CaptureTargetManager::setSelectedTarget(TargetHandle handle)
{
    if (handle.isNull())
        return;
    const WindowHandle before = selection.window;
    const ApplicationWindowInfo *target = listed(handle.window);
    // A handle that is not in the list clears the selection, whereas a null handle leaves it
    // alone.
    selection = target ? *target : ApplicationWindowInfo();
    finishSelection(before);
}

void CaptureTargetManager::setSelectedTargetByPID(PID pid)
{
    const WindowHandle before = selection.window;
    // Starts empty, so a lookup that fills nothing in clears the selection.
    ApplicationWindowInfo info;
    windowInfoForProcess(pid, info);
    selection = info;
    finishSelection(before);
}

void CaptureTargetManager::setSelectedTargetByWID(WindowHandle window)
{
    const WindowHandle before = selection.window;
    ApplicationWindowInfo info;
    windowInfoForWindow(window, info);
    selection = info;
    finishSelection(before);
}

void CaptureTargetManager::setCaptureTarget(WindowHandle window)
{
    setSelectedTargetByWID(window);
}

void CaptureTargetManager::setSelectedTargetToFgWindow()
{
    rebuildTargets();
    for (const ApplicationWindowInfo &target : std::as_const(targets)) {
        if (target.window && !isMinimized(target.window)) {
            // The mode has to be set first, as finishSelection emits nothing outside TargetWindow
            // mode.
            mode = TargetWindow;
            setSelectedTargetByWID(target.window);
            return;
        }
    }
    mode = NoCapture;
    emit captureTargetChanged(0);
}

void CaptureTargetManager::rebuildTargets()
{
    targets.clear();
    listApplicationWindows(targets);
    // Emits nothing itself; refreshTargets compares the handle from before the call to report a
    // lost selection.
    if (selection.window && !listed(selection.window)) {
        selection = ApplicationWindowInfo();
        windowRectCache = QRect();
    }
}

void CaptureTargetManager::refreshTargets()
{
    const WindowHandle before = selection.window;
    rebuildTargets();
    if (selection.window != before && mode == TargetWindow)
        emit captureTargetChanged(selection.window);
}

void CaptureTargetManager::setCaptureMode(CaptureMode captureMode)
{
    mode = captureMode;
}

bool CaptureTargetManager::setStaticRegion(const QRect &rect)
{
    region = rect;
    regionIsPartial = !fillsMonitor(rect);
    if (mode == StaticRegion)
        emit captureRegionChanged(rect);
    return true;
}

void CaptureTargetManager::updateWindowRegion(const QRect &rect)
{
    // Repeated reports of the same rectangle stop here, so listeners hear only of real changes.
    if (rect == windowRectCache)
        return;
    windowRectCache = rect;
    if (mode == TargetWindow)
        emit captureTargetUpdated(rect);
}

QRect CaptureTargetManager::recordingGeometry() const
{
    // Recording a whole monitor would also record the border drawn around
    // the target at its edges.
    if (mode == StaticRegion)
        return fillsMonitor(region) ? shrunk(region) : region;
    if (mode == TargetWindow)
        return fillsWorkArea(windowRectCache) ? shrunk(windowRectCache) : windowRectCache;
    return region;
}

QRect CaptureTargetManager::captureRegion() const
{
    if (mode == StaticRegion)
        return region;
    if (mode == TargetWindow) {
        QRect rect;
        windowRect(selection.window, rect);
        return rect;
    }
    return QRect();
}

CaptureTargetManager::TargetHandle CaptureTargetManager::targetAt(int index, ApplicationWindowInfo &info) const
{
    if (index < 0 || index >= targets.size()) {
        info = ApplicationWindowInfo();
        return TargetHandle();
    }
    info = targets[index];
    return TargetHandle{info.window};
}

PID CaptureTargetManager::targetPID(TargetHandle handle) const
{
    const ApplicationWindowInfo *target = listed(handle.window);
    return target ? target->pid : 0;
}

CaptureTargetManager::TargetHandle CaptureTargetManager::findTarget(TargetHandle handle) const
{
    return listed(handle.window) ? handle : TargetHandle();
}

bool CaptureTargetManager::hasValidTarget() const
{
    // The edges are inclusive: a one-pixel region has left equal to right and passes, while a
    // default QRect has right at -1 and fails.
    if (mode == StaticRegion)
        return region.left() <= region.right() && region.top() <= region.bottom();
    if (mode == TargetWindow)
        return selection.window != 0;
    return false;
}

bool CaptureTargetManager::isTargetConnected(PID pid) const
{
    return pid != 0 && connected.contains(pid);
}

void CaptureTargetManager::setTargetConnected(PID pid, bool isConnected)
{
    const bool known = connected.contains(pid);
    // Signals mark transitions only: connecting a known process or disconnecting an unknown one
    // does nothing, which also keeps the list free of duplicates.
    if (isConnected && !known) {
        connected.append(pid);
        emit targetConnected(pid);
    } else if (!isConnected && known) {
        connected.removeOne(pid);
        emit targetDisconnected(pid);
    }
}
