/*
 * Connects to the signals of a Server and appends one line to entries for each emission. The
 * server is the context object of the connections, so they end with it; the lambdas hold this
 * log's address, so the log must stay where it was built for as long as the server emits.
 */
#include "waypoints/tests/support/ServerSignalLog.h"

#include "waypoints/Client.h"
#include "waypoints/Server.h"

ServerSignalLog::ServerSignalLog(Server *server)
{
    // Serves the signals without arguments. Only the pointer to the name is captured, so it must
    // be a string literal or live as long.
    auto plain = [this, server](void (Server::*signal)(), const char *name) {
        QObject::connect(server, signal, server, [this, name] { entries << QString::fromLatin1(name); });
    };
    plain(&Server::showWindow, "showWindow");
    plain(&Server::hideWindow, "hideWindow");
    plain(&Server::openWebsite, "openWebsite");
    plain(&Server::openFAQ, "openFAQ");
    plain(&Server::pauseRecording, "pauseRecording");
    plain(&Server::resumeRecording, "resumeRecording");
    plain(&Server::stopRecording, "stopRecording");
    QObject::connect(server, &Server::selectApplication, server,
                     [this](WindowSystemResources::PID pid) { entries << QStringLiteral("selectApplication(%1)").arg(pid); });
    QObject::connect(server, &Server::startRecording, server,
                     [this](WindowSystemResources::PID pid) { entries << QStringLiteral("startRecording(%1)").arg(pid); });
    QObject::connect(server, &Server::clientConnected, server,
                     [this](Client *client) { entries << QStringLiteral("clientConnected(pid %1)").arg(client->processId); });
    // qOverload chooses the signal that takes a Client pointer, as the name alone does not select
    // one.
    QObject::connect(server, qOverload<Client *>(&Server::clientDisconnected), server,
                     [this](Client *client) { entries << QStringLiteral("clientDisconnected(pid %1)").arg(client->processId); });
    QObject::connect(server, &Server::clientReportedWaypoint, server,
                     [this](Client *, const QString &xml) { entries << QStringLiteral("waypoint(%1)").arg(xml); });
}
