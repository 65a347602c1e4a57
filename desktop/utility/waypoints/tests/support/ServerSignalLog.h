#pragma once

#include <QStringList>

class Server;

// Records every signal of a Server as one text line, in the order emitted:
// "startRecording(42)", "clientConnected(pid 42)", "waypoint(<xml>)".
class ServerSignalLog
{
public:
    explicit ServerSignalLog(Server *server);

    QStringList entries;
};
