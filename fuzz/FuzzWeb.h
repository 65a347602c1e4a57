#pragma once

// For the targets that read what a web service answers: a service on
// 127.0.0.1 that answers with the fuzzer's bytes, and a signed-in user of the
// web-services stand-in, so that signed requests go out at all.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace FuzzWeb {

// Answers every request with the given bytes as they stand (status line,
// headers and body), once the request has come whole, then closes the
// connection.
class Replier : public QObject
{
public:
    Replier();
    // http://127.0.0.1:PORT
    QUrl baseUrl() const;
    void setReply(const QByteArray &reply)
    {
        answers = {reply};
        answered = 0;
        keepAlive = false;
    }
    // Answers the requests that come next with these replies in turn, on
    // whichever connection they come, and leaves a connection open after
    // each but the last, as a service that keeps connections alive. Such a
    // service closes a connection that stays idle: one where the client
    // waits for more of a reply than came (a body shorter than its length,
    // headers without their end) sees it end after idleCloseMs.
    static constexpr int idleCloseMs = 50;
    void setReplies(const QList<QByteArray> &replies)
    {
        answers = replies.isEmpty() ? QList<QByteArray>{QByteArray()} : replies;
        answered = 0;
        keepAlive = true;
    }
    // The last whole requests answered (up to 16), as they came.
    const QList<QByteArray> &requests() const { return received; }

private:
    void serve(QTcpSocket *socket);

    QTcpServer *server;
    QList<QByteArray> answers{QByteArray()};
    qsizetype answered = 0;
    bool keepAlive = false;
    QList<QByteArray> received;
};

// Lets no request of the process leave the machine: a request to any host
// but 127.0.0.1 goes to a proxy at a closed local port, so that a reply that
// redirects elsewhere, or a record that names another host, reaches
// nothing. The replier sets it up.
void keepToLoopback();
// Lets no request of the process reach anything: every request goes to
// that closed port, 127.0.0.1's too, for a target that has no service to
// talk to and whose inputs name the addresses (a package's upload address
// could name a service of this machine).
void keepOffline();

// Signs in once per process with the account "fuzz" of a private
// installation file; true when signed in.
bool signIn();
// That installation's consumer key and secret, as the upload service
// stand-in takes them.
QByteArray consumerKey();
QByteArray consumerSecret();

// Runs the event loop until the condition holds or timeoutMs passed.
template<typename Condition>
void processUntil(Condition done, int timeoutMs = 2000);

} // namespace FuzzWeb

#include "FuzzWeb.inl"
