/*
 * Turns a reply into the bytes to send: status line, the caller's headers, the fixed headers, an
 * empty line, then the content.
 */
#include "waypoints/HttpReply.h"

QByteArray HttpReply::reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

QByteArray HttpReply::toBytes() const
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "X-Content-Type-Options: nosniff\r\n";
    // Counts bytes, not characters, so the content must already be encoded: a two-byte UTF-8
    // letter counts as 2.
    bytes += "Content-Length: " + QByteArray::number(content.size()) + "\r\n";
    if (close)
        bytes += "Connection: close\r\n";
    // This empty line ends the headers; the content follows without any terminator.
    bytes += "\r\n";
    bytes += content;
    return bytes;
}
