#pragma once

#include <QProcess>
#include <QString>

// A session bus of the test's own (dbus-daemon), made the process's session
// bus through DBUS_SESSION_BUS_ADDRESS. Start it before anything in the
// process first uses the session bus: Qt connects once and keeps that bus.
// The daemon ends with this object.
class PrivateSessionBus
{
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();

    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // False when the daemon did not start or did not tell its address.
    bool start();
    QString address() const { return busAddress; }

private:
    QProcess daemon;
    QString busAddress;
};
