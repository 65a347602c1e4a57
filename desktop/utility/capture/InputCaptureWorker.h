#pragma once

#include "capture/InputEventRings.h"

#include <QDir>
#include <QObject>
#include <QString>

#include <memory>

class InputEventLog;
class LowLevelHook;
class LowLevelInputHooks;

// Logs system-wide mouse buttons, wheel turns and (when the option allows)
// keys into "input-events.evt" of the session folder. The hook procedures fill
// the rings and post an LLInputEvent; its handling drains both rings in time
// order into the log. Created in InputCaptureThread::run and living on the
// input thread, like its hooks, rings and log; only one worker in the process
// hooks at a time.
class InputCaptureWorker : public QObject
{
    Q_OBJECT
public:
    explicit InputCaptureWorker(QObject *parent = nullptr);
    ~InputCaptureWorker() override;

    bool event(QEvent *event) override;

signals:
    void captureComplete(const QString &fileName);
    void captureFailed();

public slots:
    void initInputCapture(const QDir &folder);
    void startInputCapture();
    void stopInputCapture();
    void pauseInputCapture();
    void resumeInputCapture();

private:
    void drainInputRings();
    void releaseCapture();
    void reportLastSystemError();
    void mouseProcedure(quint32 message, const LowLevelInputHooks::MouseRecord &record);
    void keyboardProcedure(quint32 message, const LowLevelInputHooks::KeyRecord &record);
    void requestDrain(InputEventRings::Stored stored);

    QString logFileName;
    std::unique_ptr<LowLevelHook> mouseHook;
    std::unique_ptr<LowLevelHook> keyboardHook;
    std::unique_ptr<InputEventLog> log;
    std::unique_ptr<LowLevelInputHooks> hooks;
    InputEventRings rings;
};
