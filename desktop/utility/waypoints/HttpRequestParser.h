#pragma once

#include "waypoints/HttpRequest.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reads HTTP/1.1 requests from the bytes of one connection, one after the
// other (keep-alive and pipelining). Header names are matched without regard
// to case, with optional white space around values. Bodies are framed only by
// Content-Length: Transfer-Encoding is refused, and so is a Content-Length
// that is not a plain decimal number or that a second header contradicts.
// A request that repeats a header the origin check reads (Host, Origin,
// Referer, Sec-Fetch-Site) is refused: which of two values counts would be
// a guess that a page could steer.
// Limits keep a connection from growing the recorder's memory without bound.
//
// Owned by the Server, one per connection, on the GUI thread.
class HttpRequestParser
{
public:
    // The request line and headers up to the empty line; more gives 431.
    static constexpr qsizetype maxHeaderBytes = 16 * 1024;
    // Room for waypoints with embedded images; more gives 413.
    static constexpr qsizetype maxBodyBytes = 32 * 1024 * 1024;

    enum class Result { Incomplete, Complete, Failed };

    void append(const QByteArray &bytes);
    // Takes the next whole request out of the bytes at hand into request.
    // Failed is final: the connection cannot be read any further.
    Result next(HttpRequest &request);
    // The status that describes the failure (400, 413, 431 or 501); 0 before one.
    int failureStatus() const { return failure; }
    // What the failure was, for the log; empty when nothing needs saying.
    const QString &failureReason() const { return reason; }
    // Bytes received and not yet taken into a request.
    qsizetype pendingBytes() const { return pending.size(); }
    // The body length the request whose header block has been read declares;
    // 0 while no header block is read.
    qsizetype awaitedBodyBytes() const { return head ? bodyLength : 0; }

private:
    Result fail(int status, const QString &why = QString());
    // Reads the header block (without its final empty line) into head;
    // 0 on success, else the status of the failure.
    int readHeaderBlock(const QByteArray &block);

    QByteArray pending;
    // The request whose header block has been read and whose body is awaited.
    std::optional<HttpRequest> head;
    qsizetype bodyLength = 0;
    int failure = 0;
    QString reason;
};
