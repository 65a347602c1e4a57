#pragma once

#include <QDir>
#include <QThread>

class QMutex;
class QWaitCondition;

// The thread of the input capture, one per recording. Its run loop processes
// events (which calls the hook procedures) and posted events until a stop is
// requested, and sleeps while nothing arrives. The thread object lives in the
// thread that created it (the GUI thread): its slots run there and reach the
// worker through queued signals. stopRequested is guarded by stateMutex.
class InputCaptureThread : public QThread
{
    Q_OBJECT
public:
    // startMutex and startCondition (both optional, not owned) announce that
    // run has created and connected its worker.
    InputCaptureThread(QMutex *startMutex, QWaitCondition *startCondition, QObject *parent = nullptr);
    ~InputCaptureThread() override;

signals:
    void captureComplete(const QString &fileName);
    void captureFailed();
    void _doInitInputCapture(const QDir &folder);
    void _doStartInputCapture();
    void _doStopInputCapture();

public slots:
    void initInputCapture(const QDir &folder);
    void startInputCapture();
    void stopInputCapture();
    void _captureComplete(const QString &fileName);
    void _captureFailed();
    // Ends the run loop.
    void quit();

protected:
    void run() override;

private:
    bool isStopRequested();

    QMutex *startMutex;
    QWaitCondition *startCondition;
    bool stopRequested = false;
    bool loopRunning = false; // guarded by stateMutex, like stopRequested
    QMutex *stateMutex;
};
