#pragma once

#include <QList>
#include <QObject>
#include <QSslError>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Opens the product's web pages signed in as the recorder's user: with a
// valid login it asks the web site's validation page for a one-time token
// (a signed request) and opens the target with the token as the query item
// "token"; without one, or when any step fails, it opens the target
// unchanged. Every hand-off ends in exactly one browser opening.
//
// The token goes only to pages of the configured web site (the scheme and
// host of "Web/Base"); any other target opens directly, without a request.
// Only http and https addresses are ever handed to the browser.
//
// The target of a pending hand-off travels with its request, so several may
// be pending at once. GUI thread only.
class WebSignInService : public QObject
{
    Q_OBJECT

public:
    explicit WebSignInService(QObject *parent = nullptr);

    // Starts a hand-off to target; false when it cannot start (not signed
    // in, a foreign target, signing failed): nothing was sent.
    bool openSignedIn(const QUrl &target);

    // target with the query item "token" appended after its own query, the
    // value percent-encoded in full (also '+', '&', '#' and '=').
    static QUrl urlWithToken(const QUrl &target, const QString &token);
    // Whether the token may go to target: same scheme and host as the web site.
    static bool isOwnSite(const QUrl &target, const QUrl &webBase);

public slots:
    void openMyTessalines();
    void openMyTessalinesAfterUpload();
    // Hands off to target; true when the hand-off started, otherwise what
    // opening it directly returned.
    bool openUrl(const QUrl &target);
    void signInTokenReplyReceived();
    void proxySettingsChanged();
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    QNetworkAccessManager *m_network = nullptr;
};
