#include "capture/InputCaptureWorker.h"

#include "capture/LLInputEvent.h"
#include "capture/LowLevelHook.h"
#include "core/ErrorLog.h"
#include "core/InputEventLog.h"
#include "core/KeyboardHookRecord.h"
#include "core/Preferences.h"
#include "core/TimeUtils.h"
#include "platform/LowLevelInputHooks.h"

#include <QCoreApplication>

#include <atomic>

namespace {

// The worker whose hooks are installed; one per process.
std::atomic<InputCaptureWorker *> eventReceiver = nullptr;

} // namespace

InputCaptureWorker::InputCaptureWorker(QObject *parent) : QObject(parent)
{
}

InputCaptureWorker::~InputCaptureWorker()
{
    releaseCapture();
}

bool InputCaptureWorker::event(QEvent *event)
{
    if (event->type() == LLInputEvent::eventType() && log) {
        event->accept();
        drainInputRings();
        return true;
    }
    return QObject::event(event);
}

void InputCaptureWorker::initInputCapture(const QDir &folder)
{
    logFileName = folder.filePath(QStringLiteral("input-events.evt"));
    trace(QStringLiteral("creating input event log: %1").arg(logFileName));
    log = std::make_unique<InputEventLog>();
    log->openForWriting(logFileName);
    if (!log->isOpenForWriting()) {
        reportError(QStringLiteral("unable to create input event log"), false);
        log.reset(); // so that the stop reports the failure
    }
}

void InputCaptureWorker::startInputCapture()
{
    trace(QStringLiteral("Starting input capture"));
    InputCaptureWorker *none = nullptr;
    if (mouseHook || keyboardHook || !eventReceiver.compare_exchange_strong(none, this)) {
        reportError(QStringLiteral("input event hooks already installed"), false);
        return;
    }
    rings.resetIndexes();
    if (!hooks)
        hooks = LowLevelInputHooks::create();

    mouseHook = std::make_unique<LowLevelHook>(
        *hooks, LowLevelInputHooks::MouseProcedure([this](quint32 message, const LowLevelInputHooks::MouseRecord &r) {
            mouseProcedure(message, r);
        }));
    if (!mouseHook->isInstalled()) {
        mouseHook.reset();
        eventReceiver = nullptr;
        reportError(QStringLiteral("failed to install mouse hook"), false);
        reportLastSystemError();
        return;
    }
    if (Preferences().captureKeyboardEvents()) {
        rings.clearKeyDownTable();
        keyboardHook = std::make_unique<LowLevelHook>(
            *hooks, LowLevelInputHooks::KeyboardProcedure(
                        [this](quint32 message, const LowLevelInputHooks::KeyRecord &r) {
                            keyboardProcedure(message, r);
                        }));
        if (!keyboardHook->isInstalled()) {
            keyboardHook.reset();
            reportError(QStringLiteral("failed to install keyboard hook"), false);
            reportLastSystemError();
        }
    }
}

void InputCaptureWorker::mouseProcedure(quint32 message, const LowLevelInputHooks::MouseRecord &record)
{
    requestDrain(rings.storeMouseMessage(message, record, TimeUtils::performanceCounter()));
}

void InputCaptureWorker::keyboardProcedure(quint32 message, const LowLevelInputHooks::KeyRecord &record)
{
    requestDrain(rings.storeKeyMessage(message, record, TimeUtils::performanceCounter()));
}

void InputCaptureWorker::requestDrain(InputEventRings::Stored stored)
{
    if (stored == InputEventRings::Stored::First)
        QCoreApplication::postEvent(this, new LLInputEvent());
}

void InputCaptureWorker::drainInputRings()
{
    rings.drain(
        [this](const InputEventRings::MouseEntry &e) { log->appendMouseEvent(e.type, e.ticks, e.x, e.y); },
        [this](const InputEventRings::KeyEntry &e) {
            KeyboardHookRecord hook;
            hook.vkCode = e.record.vkCode;
            hook.scanCode = e.record.scanCode;
            hook.flags = e.record.flags;
            hook.time = e.record.time;
            hook.extraInfo = e.record.extraInfo;
            log->appendKeyEvent(e.type, e.ticks, hook, hooks->keyboardLayoutName(e.record.layoutGroup));
        });
    if (const quint64 dropped = rings.takeDroppedCount())
        reportError(QStringLiteral("input events arrived faster than they were logged: %1 dropped").arg(dropped),
                    false);
}

void InputCaptureWorker::stopInputCapture()
{
    trace(QStringLiteral("stopInputCapture()"));
    if (!log) {
        trace(QStringLiteral("stop-input-capture called while event log is null"));
        emit captureFailed();
        return;
    }
    // Whatever the hooks stored after the last drain still belongs to the log.
    if (hooks)
        drainInputRings();
    log->close();
    emit captureComplete(log->fileName());
    releaseCapture();
}

void InputCaptureWorker::pauseInputCapture()
{
}

void InputCaptureWorker::resumeInputCapture()
{
}

void InputCaptureWorker::releaseCapture()
{
    keyboardHook.reset();
    mouseHook.reset();
    log.reset();
    hooks.reset();
    InputCaptureWorker *self = this;
    eventReceiver.compare_exchange_strong(self, nullptr);
}

void InputCaptureWorker::reportLastSystemError()
{
    reportError(hooks ? hooks->lastErrorText() : QStringLiteral("no input hooks"), true);
}
