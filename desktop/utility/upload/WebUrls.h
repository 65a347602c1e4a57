#pragma once

#include <QMap>
#include <QUrl>
#include <QVariant>

// The recorder's one table of web addresses. Each key has a built-in default
// that a "Web/" setting may override; the keys relative to Base move with
// "Web/Base", the absolute ones (Base, Velmora, Upload, VelmoraStaging) stand
// alone. Built once, on first use, and kept until the process ends: a changed
// setting counts from the next start. GUI thread only.
class WebUrls
{
public:
    enum Key {
        Base = 0,
        Home = 1,
        MyVidorras = 2,
        MyVidorrasAfterUpload = 3,
        FAQ = 4,
        Feedback = 5,
        Velmora = 6,
        Update = 7,
        Upload = 8,
        WebSignIn = 9,
        UpdateMac = 10,
        VelmoraStaging = 11,
    };

    static WebUrls *instance();

    // The address of key; empty for a key outside the table.
    QUrl url(int key) const;
    // Opens the key's address in the desktop's browser.
    bool openUrl(int key) const;
    // Hands an address to the desktop's browser: http and https only, every
    // other scheme (file, javascript, a program's own) is refused (false).
    static bool openInBrowser(const QUrl &url);
    // Whether openInBrowser would hand the address on: a valid http or https
    // address with a host.
    static bool isBrowserAddress(const QUrl &url);

    // A relative setting is resolved against base (RFC 3986); an absolute,
    // valid one is used as it is; otherwise defaultPath resolved against base.
    static QUrl resolvedUrl(const QUrl &base, const QString &defaultPath, const QVariant &setting);
    // A valid absolute setting, else the default.
    static QUrl absoluteUrl(const QUrl &defaultUrl, const QVariant &setting);

    // The deployment's built-in addresses.
    static QUrl defaultBaseUrl();
    static QUrl defaultMakerUrl();
    static QUrl defaultUploadUrl();

    // Whether openInBrowser would open the address: http or https with a host.
    static bool isBrowserUrl(const QUrl &url);
    // A value for QUrlQuery::addQueryItem that arrives exactly as given:
    // every byte outside the unreserved set percent-encoded ("&", "#", "+",
    // "=", spaces and non-ASCII text included).
    static QString queryValue(const QString &text);

private:
    WebUrls();

    QMap<int, QUrl> m_urls;
};
