#pragma once

// The recorder's endpoint as it runs: one Server per fuzzing process, its
// pipe and its web listener open, its waypoint reports going to a waypoint
// store that is recording, as the main window wires them.

#include <QtGlobal>

class Server;
class QByteArray;

namespace FuzzServer {

Server &server();

// Bytes written by a client of the pipe, all of them, then the connection
// closed once the server has had its turn.
void sendOverPipe(const QByteArray &bytes);
// The bytes of a web connection of this process, handed to the server as its
// listener hands over an accepted one, arriving in pieces of pieceBytes (one
// read each), then the connection closed.
void sendOverWeb(const QByteArray &bytes, qsizetype pieceBytes);
// The same over a TCP connection to the server's web port: accepted by its
// listener (the owner of the connection looked up as for a browser), each
// piece written once the server has read the one before.
void sendOverWebPort(const QByteArray &bytes, qsizetype pieceBytes);

} // namespace FuzzServer
