/*
 * The constructor used decides whether a client counts as a web client.
 */
#include "waypoints/Client.h"

Client::Client(QLocalSocket *socket)
    : socket(socket)
{
}

Client::Client(qint64 processId, const QString &appId)
    : processId(processId)
    , appId(appId)
    , webClient(true)
{
}
