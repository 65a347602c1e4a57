#pragma once

// The recorder's endpoint as it runs: one Server per fuzzing process, its
// pipe and its web listener open, its waypoint reports going to a waypoint
// store that is recording, as the main window wires them.

class Server;
class QByteArray;

namespace FuzzServer {

Server &server();

// Bytes written by a client of the pipe, all of them, then the connection
// closed once the server has had its turn.
void sendOverPipe(const QByteArray &bytes);
// The bytes of a web connection of this process, handed to the server as its
// listener hands over an accepted one, then the connection closed.
void sendOverWeb(const QByteArray &bytes);

} // namespace FuzzServer
