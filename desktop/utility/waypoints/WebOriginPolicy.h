#pragma once

#include <QString>
#include <QStringList>

struct HttpRequest;

// Decides which requests of the local HTTP interface come from where they may.
// Any web page the user visits can make the browser send requests to the
// loopback port, so:
// - the Host header must name 127.0.0.1 or localhost with the listening port,
//   which a page reaching the port through a rebound DNS name cannot fake;
// - a request with an Origin is served only for origins on the allow-list
//   ("IPC/AllowedOrigins"; by default the product web site's origin, taken
//   from "Web/Base"), and only those origins are named in
//   Access-Control-Allow-Origin;
// - a request without Origin that carries a Referer, or that a browser made
//   for a page (any "Sec-Fetch-Site" but "none": script and image tags send
//   no Origin, and a page on another port of this machine is "same-site"),
//   is judged by the Referer's origin;
// - a request with none of these comes from a program on this machine (or
//   from an address the user typed) and is served.
// A browser asks before a request that is not simple (a JSON POST) with an
// OPTIONS preflight; only allowed origins get an answer, naming exactly the
// methods and headers the interface takes.
//
// Plain data: usable from any thread; the Server keeps one on the GUI thread.
class WebOriginPolicy
{
public:
    // The product web site when "Web/Base" holds no absolute address.
    static constexpr const char *defaultSiteAddress = "https://vidorra.quorvane.com";

    struct Verdict
    {
        bool allowed = false;
        // The request's own origin when it sent one and it is allowed: the
        // value for Access-Control-Allow-Origin. Empty otherwise.
        QString corsOrigin;
    };

    explicit WebOriginPolicy(const QStringList &allowedOrigins = {});
    // The allow-list from the settings (plain store, "IPC/AllowedOrigins": a
    // list, or one text of origins separated by blanks or commas).
    static WebOriginPolicy fromSettings();

    // "scheme://host[:port]" in lower case without a default port, or empty
    // when the address has no scheme and host.
    static QString originOf(const QString &address);

    // Whether the Host header value names this server on the loopback address.
    static bool isLoopbackHost(const QString &host, quint16 port);
    Verdict judge(const HttpRequest &request) const;
    // A CORS preflight: OPTIONS with Origin and Access-Control-Request-Method.
    static bool isPreflight(const HttpRequest &request);
    // Whether the preflight asks only for what the interface accepts: GET or
    // POST with no request header beyond Content-Type.
    static bool preflightAsksForAcceptedRequest(const HttpRequest &request);

    // What a preflight answer names (Access-Control-Allow-Methods and -Headers).
    static constexpr const char *allowedMethods = "GET, POST";
    static constexpr const char *allowedRequestHeaders = "Content-Type";
    bool isAllowedOrigin(const QString &origin) const;

    const QStringList &allowedOrigins() const { return origins; }

private:
    QStringList origins;
};
