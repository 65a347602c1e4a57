#include "capture/InputCaptureThread.h"

#include "capture/InputCaptureWorker.h"
#include "core/ErrorLog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

InputCaptureThread::InputCaptureThread(QMutex *startMutex, QWaitCondition *startCondition, QObject *parent)
    : QThread(parent), startMutex(startMutex), startCondition(startCondition), stateMutex(new QMutex)
{
}

InputCaptureThread::~InputCaptureThread()
{
    if (isRunning()) {
        quit();
        wait();
    }
    delete stateMutex;
}

void InputCaptureThread::initInputCapture(const QDir &folder)
{
    trace(QStringLiteral("InputCaptureThread::initInputCapture"));
    emit _doInitInputCapture(folder);
}

void InputCaptureThread::startInputCapture()
{
    trace(QStringLiteral("InputCaptureThread::startInputCapture"));
    emit _doStartInputCapture();
}

void InputCaptureThread::stopInputCapture()
{
    trace(QStringLiteral("InputCaptureThread::stopInputCapture"));
    emit _doStopInputCapture();
}

void InputCaptureThread::_captureComplete(const QString &fileName)
{
    emit captureComplete(fileName);
    quit();
}

void InputCaptureThread::_captureFailed()
{
    emit captureFailed();
    quit();
}

void InputCaptureThread::quit()
{
    {
        QMutexLocker locker(stateMutex);
        stopRequested = true;
        // The loop may be asleep waiting for events; its dispatcher exists
        // while the loop runs.
        if (loopRunning)
            eventDispatcher()->wakeUp();
    }
    QThread::quit();
}

bool InputCaptureThread::isStopRequested()
{
    QMutexLocker locker(stateMutex);
    return stopRequested;
}

void InputCaptureThread::run()
{
    trace(QStringLiteral("Starting InputCaptureThread::run()"));
    {
        InputCaptureWorker worker;
        connect(this, &InputCaptureThread::_doInitInputCapture, &worker, &InputCaptureWorker::initInputCapture);
        connect(this, &InputCaptureThread::_doStartInputCapture, &worker, &InputCaptureWorker::startInputCapture);
        connect(this, &InputCaptureThread::_doStopInputCapture, &worker, &InputCaptureWorker::stopInputCapture);
        connect(&worker, &InputCaptureWorker::captureComplete, this, &InputCaptureThread::_captureComplete);
        connect(&worker, &InputCaptureWorker::captureFailed, this, &InputCaptureThread::_captureFailed);

        if (startMutex && startCondition) {
            startMutex->lock();
            startCondition->wakeAll();
            startMutex->unlock();
            startMutex = nullptr;
            startCondition = nullptr;
        }

        QAbstractEventDispatcher *dispatcher = eventDispatcher();
        {
            QMutexLocker locker(stateMutex);
            loopRunning = true;
        }
        while (!isStopRequested()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
            QCoreApplication::sendPostedEvents(nullptr, 0);
            // Sleep until input, a posted event or a stop arrives instead of
            // spinning through empty passes.
            if (!isStopRequested())
                dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        {
            QMutexLocker locker(stateMutex);
            loopRunning = false;
        }
        trace(QStringLiteral("Exiting InputCaptureThread::run()"));
    }
}
