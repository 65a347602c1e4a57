/*
 * Decides from a request's headers whether the web page behind it may use this program. Configured
 * entries and header values both pass through originOf, so the check is a plain string comparison
 * of normalised origins. judge prefers Origin, falls back to Referer, and lets through requests
 * that show no sign of coming from a page. The preflight functions examine the questions a browser
 * asks before the real request.
 */
#include "waypoints/WebOriginPolicy.h"

#include "core/ApplicationSettings.h"
#include "waypoints/HttpRequest.h"

#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <algorithm>

// Entries without a usable origin are dropped, and different spellings of one origin are stored
// once. An empty list allows no origin at all.
WebOriginPolicy::WebOriginPolicy(const QStringList &allowedOrigins)
{
    for (const QString &entry : allowedOrigins) {
        const QString origin = originOf(entry);
        if (!origin.isEmpty() && !origins.contains(origin))
            origins << origin;
    }
}

WebOriginPolicy WebOriginPolicy::fromSettings()
{
    const QVariant setting = QSettings().value(QStringLiteral("IPC/AllowedOrigins"));
    // A setting that exists replaces the default site completely, even if none of its entries is
    // usable. It may be a stored list or one text separated by commas or whitespace.
    if (setting.isValid()) {
        QStringList entries;
        if (setting.typeId() == QMetaType::QStringList) {
            entries = setting.toStringList();
        } else {
            static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
            entries = setting.toString().split(separators, Qt::SkipEmptyParts);
        }
        return WebOriginPolicy(entries);
    }
    const QString site = ApplicationSettings().value(QStringLiteral("Web/Base")).toString();
    const QString siteOrigin = originOf(site);
    return WebOriginPolicy({siteOrigin.isEmpty() ? QString::fromLatin1(defaultSiteAddress) : siteOrigin});
}

// Reduces an address to scheme, host and port, dropping any path, so a full Referer compares equal
// to a bare origin. An unusable address gives an empty string.
QString WebOriginPolicy::originOf(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QString();
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    QString origin = scheme + QLatin1String("://") + url.host(QUrl::FullyEncoded).toLower();
    // The scheme's own port is left out: https with 443 gets no suffix, while https with 8443 ends
    // in ":8443". For other schemes an explicit port is kept.
    if (url.port() != -1 && url.port() != defaultPort)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

// The port is part of the match: for port 8080, "LOCALHOST:8080" passes, but "localhost" alone
// does not.
bool WebOriginPolicy::isLoopbackHost(const QString &host, quint16 port)
{
    const QString suffix = QLatin1Char(':') + QString::number(port);
    const QString value = host.trimmed().toLower();
    return value == QLatin1String("127.0.0.1") + suffix || value == QLatin1String("localhost") + suffix;
}

// Expects the form originOf returns; other spellings of an allowed origin do not match.
bool WebOriginPolicy::isAllowedOrigin(const QString &origin) const
{
    return !origin.isEmpty() && origins.contains(origin);
}

WebOriginPolicy::Verdict WebOriginPolicy::judge(const HttpRequest &request) const
{
    Verdict verdict;
    // An Origin header settles the matter alone, so a refused one is not rescued by a matching
    // Referer. corsOrigin is filled in only on this path.
    if (request.hasHeader(QStringLiteral("Origin"))) {
        // "null" (sandboxed frames, files) has no origin to allow.
        const QString origin = originOf(request.header(QStringLiteral("Origin")));
        verdict.allowed = isAllowedOrigin(origin);
        if (verdict.allowed)
            verdict.corsOrigin = origin;
        return verdict;
    }
    // "none" is an address the user typed or a bookmark; every other value
    // means a page made the browser send the request.
    const QString fetchSite = request.header(QStringLiteral("Sec-Fetch-Site")).trimmed();
    const bool fromPage = !fetchSite.isEmpty() && fetchSite.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0;
    if (request.hasHeader(QStringLiteral("Referer")) || fromPage) {
        // An empty or unusable Referer yields an empty origin, which is refused, so a request
        // marked as coming from a page needs an allowed Referer.
        verdict.allowed = isAllowedOrigin(originOf(request.header(QStringLiteral("Referer"))));
        return verdict;
    }
    verdict.allowed = true;
    return verdict;
}

bool WebOriginPolicy::isPreflight(const HttpRequest &request)
{
    return request.method == QLatin1String("OPTIONS") && request.hasHeader(QStringLiteral("Origin"))
        && request.hasHeader(QStringLiteral("Access-Control-Request-Method"));
}

bool WebOriginPolicy::preflightAsksForAcceptedRequest(const HttpRequest &request)
{
    const QString method = request.header(QStringLiteral("Access-Control-Request-Method")).trimmed();
    if (method != QLatin1String("GET") && method != QLatin1String("POST"))
        return false;
    const QStringList headers = request.header(QStringLiteral("Access-Control-Request-Headers"))
                                    .split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Every requested header must equal the one accepted name, ignoring case. An empty list
    // passes, because then nothing beyond the method is asked for.
    return std::all_of(headers.begin(), headers.end(), [](const QString &name) {
        return name.trimmed().compare(QLatin1String(allowedRequestHeaders), Qt::CaseInsensitive) == 0;
    });
}
