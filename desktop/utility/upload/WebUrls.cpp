/*
 * Builds the table of web addresses from built-in defaults and "Web/" settings, and passes
 * addresses to the desktop browser. The constructor fills the table once: absoluteUrl handles the
 * entries that need a full address, resolvedUrl those that may be given relative to another one.
 * Lookups afterwards only read the map, and openUrl sends its result through the scheme and host
 * check in openInBrowser.
 */
#include "upload/WebUrls.h"

#include "core/ApplicationSettings.h"
#include "core/ErrorLog.h"

#include <QDesktopServices>

QUrl WebUrls::defaultBaseUrl()
{
    return QUrl(QStringLiteral("https://vidorra.quorvane.example/"));
}

QUrl WebUrls::defaultMakerUrl()
{
    return QUrl(QStringLiteral("http://www.quorvane.example/"));
}

QUrl WebUrls::defaultUploadUrl()
{
    return QUrl(QStringLiteral("https://upload.vidorra.quorvane.example/"));
}

WebUrls *WebUrls::instance()
{
    static WebUrls *table = new WebUrls; // never destroyed: callers may run late
    return table;
}

WebUrls::WebUrls()
{
    ApplicationSettings settings;
    // A setting whose text is empty counts as not set, in resolvedUrl and absoluteUrl alike.
    const auto setting = [&settings](const char *name) {
        return settings.value(QStringLiteral("Web/") + QLatin1String(name));
    };
    // Base has to be settled first, because the site's own pages below are resolved against it.
    const QUrl base = absoluteUrl(defaultBaseUrl(), setting("Base"));
    m_urls.insert(Base, base);
    m_urls.insert(Home, resolvedUrl(base, QStringLiteral("/"), setting("Home")));
    m_urls.insert(MyVidorras, resolvedUrl(base, QStringLiteral("/MyVidorras"), setting("MyVidorras")));
    m_urls.insert(MyVidorrasAfterUpload,
                  resolvedUrl(base, QStringLiteral("/MyVidorras?&thanks"), setting("MyVidorrasAfterUpload")));
    m_urls.insert(FAQ, resolvedUrl(base, QStringLiteral("/FAQ"), setting("FAQ")));
    // Resolved against the maker's address and not against base, so a changed "Web/Base" does not
    // move it.
    m_urls.insert(Feedback, resolvedUrl(defaultMakerUrl(), QStringLiteral("/vidorra-forum/"), setting("Feedback")));
    m_urls.insert(Velmora,
                  absoluteUrl(QUrl(QStringLiteral("https://accounts.quorvane.example/")), setting("Velmora")));
    m_urls.insert(VelmoraStaging, absoluteUrl(QUrl(QStringLiteral("https://accounts-staging.quorvane.example/")),
                                              setting("VelmoraStaging")));
    m_urls.insert(Update, resolvedUrl(base, QStringLiteral("/Utility/Update"), setting("Update")));
    m_urls.insert(Upload, absoluteUrl(defaultUploadUrl(), setting("Upload")));
    m_urls.insert(WebSignIn,
                  resolvedUrl(base, QStringLiteral("/Tessaline/ValidateAuthorizationHeader"), setting("WebSignIn")));
    m_urls.insert(UpdateMac, resolvedUrl(base, QStringLiteral("/Utility/UpdateMac"), setting("UpdateMac")));
}

// An unknown key yields an empty QUrl, which openInBrowser refuses because it has no scheme or
// host.
QUrl WebUrls::url(int key) const
{
    return m_urls.value(key);
}

bool WebUrls::openUrl(int key) const
{
    return openInBrowser(url(key));
}

bool WebUrls::isBrowserAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool WebUrls::openInBrowser(const QUrl &url)
{
    if (!isBrowserAddress(url)) {
        // Only the scheme is logged: the full address could carry a sign-in token in its query.
        writeToLog(QStringLiteral("Web: not opening an address of scheme \"%1\"").arg(url.scheme().toLower()));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

// With a base path of "/app/", the setting "help" gives "/app/help", whereas "/help" gives
// "/help", since a leading slash replaces the whole path. The defaults that start with a slash
// behave the same way.
QUrl WebUrls::resolvedUrl(const QUrl &base, const QString &defaultPath, const QVariant &setting)
{
    const QString text = setting.toString();
    if (!text.isEmpty()) {
        const QUrl parsed(text, QUrl::TolerantMode);
        if (parsed.isRelative()) {
            if (parsed.isValid())
                return base.resolved(parsed);
        } else if (parsed.isValid()) {
            return parsed;
        }
    }
    return base.resolved(QUrl(defaultPath, QUrl::TolerantMode));
}

QUrl WebUrls::absoluteUrl(const QUrl &defaultUrl, const QVariant &setting)
{
    const QString text = setting.toString();
    if (text.isEmpty())
        return defaultUrl;
    const QUrl parsed(text, QUrl::TolerantMode);
    // A relative value has nothing to be resolved against here, so it is dropped in favour of the
    // default, as an invalid one is.
    return parsed.isValid() && !parsed.isRelative() ? parsed : defaultUrl;
}

bool WebUrls::isBrowserUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// For example "a b&c" becomes "a%20b%26c". The encoded form is pure ASCII, so reading it as
// Latin-1 loses nothing.
QString WebUrls::queryValue(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
