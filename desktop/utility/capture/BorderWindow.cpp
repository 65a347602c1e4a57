#include "capture/BorderWindow.h"

#include "capture/BorderGeometry.h"
#include "capture/BorderNativeWindow.h"
#include "platform/WindowSystem.h"
#include "platform/X11OverlayWindow.h"

#include <QSocketNotifier>
#include <QWidget>

using namespace WindowSystemResources;

namespace {

// Lives until the end of the process; the toolkit destroys its window on the
// way out.
BorderWindow *singleton = nullptr;

} // namespace

BorderWindow::BorderWindow(QObject *parent)
    : QObject(parent), nativeWindow(std::make_unique<BorderNativeWindow>(this))
{
}

BorderWindow::~BorderWindow()
{
    cleanup();
}

BorderWindow *BorderWindow::instance()
{
    if (!singleton) {
        singleton = new BorderWindow();
        singleton->init();
    }
    return singleton;
}

void BorderWindow::setRecorderWindow(QWidget *window)
{
    recorderWindow = window;
    delete windowChangeNotifier;
    windowChanges.reset();
    if (!window)
        return;
    // A window manager stacks the windows it manages among themselves: one
    // it maps or raises may end below the frame, which is none of them, and
    // it restacks when it likes, after any event the recorder's window gets.
    // What the window system reports is what decides.
    windowChanges = WindowSystem::instance()->createChangeMonitor();
    const int descriptor = windowChanges ? windowChanges->wakeDescriptor() : -1;
    if (descriptor < 0) {
        windowChanges.reset();
        return;
    }
    windowChanges->changed({});
    windowChangeNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(windowChangeNotifier, &QSocketNotifier::activated, this, &BorderWindow::windowsChanged);
}

void BorderWindow::windowsChanged()
{
    if (!windowChanges)
        return;
    windowChanges->changed({});
    // Only a frame found above the window moves, so its own move (which the
    // window system reports too) changes nothing more.
    if (windowHandle && !hidden && mode != Disabled && meetsRecorderWindow()
        && X11OverlayWindow::isAbove(windowHandle, quint32(recorderWindow->winId())))
        X11OverlayWindow::stackBelow(windowHandle, quint32(recorderWindow->winId()));
}

bool BorderWindow::isBorderWindow(WindowHandle window) const
{
    return window && window == windowHandle;
}

bool BorderWindow::isFullScreenBorder() const
{
    return bandWidth == BorderGeometry::thinBorderWidth;
}

QString BorderWindow::topText() const
{
    return nativeWindow->topText();
}

QString BorderWindow::alternateTopText() const
{
    return nativeWindow->alternateTopText();
}

QString BorderWindow::bottomText() const
{
    return nativeWindow->bottomText();
}

void BorderWindow::init()
{
    windowHandle = nativeWindow->createNativeWindow();
    hide();
}

void BorderWindow::cleanup()
{
    if (!windowHandle)
        return;
    nativeWindow->destroyNativeWindow();
    windowHandle = 0;
    hidden = true;
}

void BorderWindow::setBorderMode(int newMode)
{
    if (newMode == mode)
        return;
    mode = newMode;
    switch (newMode) {
    case Disabled:
        setInputEnabled(false);
        hide();
        break;
    case Preview:
        setInputEnabled(targetIsStaticRegion);
        show();
        break;
    case Recording:
        setInputEnabled(!targetIsStaticRegion);
        show();
        break;
    case Paused:
        setInputEnabled(true);
        show();
        break;
    default:
        break;
    }
    if (newMode != Disabled)
        placeFrame();
}

void BorderWindow::disable()
{
    setBorderMode(Disabled);
}

void BorderWindow::preview()
{
    setBorderMode(Preview);
}

void BorderWindow::pause()
{
    setBorderMode(Paused);
}

void BorderWindow::resume()
{
    setBorderMode(Recording);
}

void BorderWindow::show()
{
    if (!hidden)
        return;
    hidden = false;
    if (!windowHandle)
        return;
    // The geometry may have changed while hidden.
    placeFrame();
    nativeWindow->show();
    placeInStackingOrder();
    nativeWindow->update();
}

void BorderWindow::hide()
{
    hidden = true;
    if (windowHandle)
        nativeWindow->hide();
}

void BorderWindow::unhide()
{
    show();
}

void BorderWindow::setInputEnabled(bool enabled)
{
    nativeWindow->setInputEnabled(enabled);
}

void BorderWindow::setTargetWindow(WindowHandle window)
{
    if (isBorderWindow(window))
        return;
    targetIsStaticRegion = false;
    setInputEnabled(false);
    target = window;
    // An unreadable window leaves the frame where it is.
    QRect rect = regionRect;
    windowRect(window, rect);
    updateBorderGeometry(rect);
}

void BorderWindow::setTargetStaticRegion(const QRect &rect)
{
    targetIsStaticRegion = true;
    if (rect.left() <= rect.right() && rect.top() <= rect.bottom()) {
        setInputEnabled(true);
        target = 0;
        updateBorderGeometry(rect);
    } else {
        hide();
    }
}

void BorderWindow::updateBorderGeometry(const QRect &rect)
{
    regionRect = rect;
    const BorderGeometry::Frame frame = BorderGeometry::frameFor(rect, fillsMonitor(rect) || fillsWorkArea(rect));
    innerRect = frame.borderRect;
    bandWidth = frame.borderWidth;
    placeFrame();
}

void BorderWindow::updateBorderText(const QString &top, const QString &alternateTop, const QString &bottom)
{
    // Called every second while recording, for the time in the texts: only
    // the bands that show them are repainted, and nothing when they stay.
    const int cut = BorderNativeWindow::maxTextLength;
    if (top.left(cut) == nativeWindow->topText() && alternateTop.left(cut) == nativeWindow->alternateTopText()
        && bottom.left(cut) == nativeWindow->bottomText())
        return;
    nativeWindow->setTexts(top, alternateTop, bottom);
    if (windowHandle && !hidden)
        nativeWindow->updateTextBands();
}

void BorderWindow::emitUserChangedCaptureRegion(const QRect &rect)
{
    updateBorderGeometry(rect);
    emit userChangedCaptureRegion(rect);
}

void BorderWindow::emitUserClosedCaptureRegionPreview()
{
    emit userClosedCaptureRegionPreview();
}

void BorderWindow::_handleCaptureBorderClicked()
{
}

void BorderWindow::placeFrame()
{
    nativeWindow->setFrameRect(toWinRect(innerRect));
    if (hidden || !windowHandle)
        return;
    nativeWindow->placeAroundFrame();
    placeInStackingOrder();
    nativeWindow->update();
}

void BorderWindow::placeInStackingOrder()
{
    // The bands lie where a window manager draws the target's decorations, so
    // the frame goes just above the target, not below it.
    const bool topmost = isFullScreenBorder() || mode == Recording || !target;
    if (topmost || !X11OverlayWindow::stackAbove(windowHandle, target))
        X11OverlayWindow::raiseToTop(windowHandle);
    // A region is drawn anywhere, often beside the recorder: its frame goes
    // below the recorder's window where they meet, or it would hide the
    // buttons there and take their clicks.
    if (meetsRecorderWindow())
        X11OverlayWindow::stackBelow(windowHandle, quint32(recorderWindow->winId()));
}

bool BorderWindow::meetsRecorderWindow() const
{
    return !target && !isFullScreenBorder() && recorderWindow && recorderWindow->isVisible()
        && !recorderWindow->isMinimized() && recorderWindow->frameGeometry().intersects(nativeWindow->geometry());
}

void BorderWindow::fitTargetWindow()
{
    QRect rect;
    windowRect(target, rect);
    if (!rect.isNull()) {
        expandToAspectRatio(rect, 1.6f, 4);
        if (setWindowRect(target, rect))
            updateBorderGeometry(rect);
    }
    makeForegroundWindow(target);
    X11OverlayWindow::stackAbove(windowHandle, target);
}
