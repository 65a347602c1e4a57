#pragma once

#include <QString>

#include <memory>

class NamedEvent;

// Tells local programs how to reach the running recorder: publishes the pipe
// name, the ready event's name and the command that starts the recorder
// hidden in the recorder's settings, and drives the ready event, which is set
// while the pipe accepts connections. The pipe and the event map to a Unix
// socket and a marker file in the user's private runtime folder (ipc module).
// Created and used by the Server on the GUI thread only.
class NativeIpcHelper
{
public:
    static NativeIpcHelper *create();
    static void destroy(NativeIpcHelper *helper);
    static QString pipeName();

    virtual ~NativeIpcHelper();

    NativeIpcHelper(const NativeIpcHelper &) = delete;
    NativeIpcHelper &operator=(const NativeIpcHelper &) = delete;

    // Takes the pipe name, opens the ready event (it keeps the state another
    // recorder gave it) and writes "IPC/Command", "IPC/Pipe", "IPC/PipeEvent".
    void publish();

    // Each does nothing while the event is not open.
    void setReadyEvent();
    void resetReadyEvent();
    void closeReadyEvent();
    bool isReadyEventSet() const;

    // A descriptor that becomes readable when the event may have been reset
    // by another process (a client gives up on a connection attempt), or -1
    // when the event is not open or cannot be watched. After it fires, call
    // drainReadyWatch() and look at isReadyEventSet().
    int readyWatchDescriptor();
    void drainReadyWatch();

protected:
    NativeIpcHelper();

private:
    struct ReadyEvent
    {
        QString name;
        std::unique_ptr<NamedEvent> handle;
    };

    QString pipe;
    ReadyEvent readyEvent;
};
