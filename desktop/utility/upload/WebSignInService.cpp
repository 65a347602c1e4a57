/*
 * Asks the web site for a sign-in token and opens the wanted page in the desktop browser with that
 * token in its query. openUrl is the usual way in: it tries openSignedIn and opens the page
 * directly when that returns false. Once a request is sent, control comes back through
 * signInTokenReplyReceived, which opens the page with the token or, after a failed request,
 * without it. The target travels as an attribute of its request, so the object holds no state per
 * hand-off, only the network manager they share.
 */
#include "upload/WebSignInService.h"

#include "core/ErrorLog.h"
#include "core/TextHelpers.h"
#include "upload/UploadService.h"
#include "upload/WebAnswer.h"
#include "upload/WebUrls.h"

#include <qvwebservices/WebServicesManager.h>
#include <qvwebservicesui/WebServicesUIManager.h>

#include <QAbstractNetworkCache>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// The limit counts time without any transferred bytes. When it runs out Qt aborts the request and
// still emits finished, so a silent server delays the browser but does not suppress it.
constexpr int transferTimeoutMs = 30000;

} // namespace

WebSignInService::WebSignInService(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    connect(m_network, &QNetworkAccessManager::sslErrors, this, &WebSignInService::onSslErrors);
}

// The scheme counts as well as the host: with an https base, an http page on the same host is
// foreign and gets no token. An empty or host-less target is rejected before the comparison.
bool WebSignInService::isOwnSite(const QUrl &target, const QUrl &webBase)
{
    return target.isValid() && !target.host().isEmpty()
        && target.scheme().compare(webBase.scheme(), Qt::CaseInsensitive) == 0
        && target.host().compare(webBase.host(), Qt::CaseInsensitive) == 0;
}

// Works on the encoded query, so what the target already carries keeps its meaning. For example
// "?&thanks" with the token "a+b=" becomes "?&thanks&token=a%2Bb%3D". A fragment stays behind the
// query.
QUrl WebSignInService::urlWithToken(const QUrl &target, const QString &token)
{
    // QUrlQuery would leave '+' as it is, which a web site reads as a space:
    // the value is encoded here, every byte but the unreserved ones.
    QString query = target.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    query += QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
    QUrl result = target;
    // Strict mode takes the percent sequences built above as they are, without the repairs of
    // tolerant parsing.
    result.setQuery(query, QUrl::StrictMode);
    return result;
}

// The checks run from cheap to costly and all come before the request, so false means that nothing
// is pending and the caller may open the page itself. After true the caller must not open it too,
// or the page would appear twice.
bool WebSignInService::openSignedIn(const QUrl &target)
{
    using namespace Quorvane;
    const WebServicesUI::WebServicesUIManager *ui = WebServicesUI::WebServicesUIManager::GetInstance();
    if (!ui || !ui->IsLoggedIn())
        return false;
    // The token signs the browser in: it goes to the web site only.
    if (!isOwnSite(target, WebUrls::instance()->url(WebUrls::Base)))
        return false;
    const QUrl requestUrl = WebUrls::instance()->url(WebUrls::WebSignIn);
    const WebServices::WebServicesManager *manager = WebServices::WebServicesManager::GetInstance();
    if (!manager || !manager->IsLoginValid())
        return false;
    const QByteArray authorization = UploadService::signedAuthorization(requestUrl);
    if (authorization.isEmpty())
        return false;

    QNetworkRequest request(requestUrl);
    request.setRawHeader("X-Login-Authorization", authorization);
    request.setAttribute(QNetworkRequest::User, QVariant::fromValue(target));
    // The signed header must not follow a redirect to another site.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Each hand-off needs a fresh token, so the reply is neither taken from a cache nor stored in
    // one.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, &WebSignInService::signInTokenReplyReceived);
    return true;
}

void WebSignInService::openMyTessalines()
{
    openUrl(WebUrls::instance()->url(WebUrls::MyVidorras));
}

void WebSignInService::openMyTessalinesAfterUpload()
{
    openUrl(WebUrls::instance()->url(WebUrls::MyVidorrasAfterUpload));
}

bool WebSignInService::openUrl(const QUrl &target)
{
    if (openSignedIn(target))
        return true;
    return WebUrls::openInBrowser(target);
}

void WebSignInService::signInTokenReplyReceived()
{
    // Works only as a slot: sender() is null in a direct call, which then does nothing.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // The reply is still emitting its signal here, so its deletion has to wait for the event loop.
    reply->deleteLater();
    const QUrl target = reply->request().attribute(QNetworkRequest::User).toUrl();
    // An answer such as 400 or 500 is decided by its status below.
    if (!isWebAnswer(reply)) {
        writeToLog(QStringLiteral("Web sign-in: no token (%1)").arg(withoutControlCharacters(reply->errorString())));
        WebUrls::openInBrowser(target);
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Redirects are not followed, so a 302 ends here at the latest and the page opens without a
    // token.
    if (status < 200 || status > 299) {
        writeToLog(QStringLiteral("Web sign-in: no token (status %1)").arg(status));
        WebUrls::openInBrowser(target);
        return;
    }
    const QString token = QUrl::fromPercentEncoding(reply->rawHeader("X-Token"));
    WebUrls::openInBrowser(urlWithToken(target, token));
}

void WebSignInService::proxySettingsChanged()
{
    // A network manager has no cache unless one is set, hence the null check.
    if (QAbstractNetworkCache *cache = m_network->cache())
        cache->clear();
    // Open connections still go through the old proxy.
    m_network->clearConnectionCache();
}

// Only logs. As ignoreSslErrors is not called, finished follows and signInTokenReplyReceived opens
// the page without a token.
void WebSignInService::onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    // Never accepted: the request ends with the handshake error.
    for (const QSslError &error : errors)
        writeToLog(QStringLiteral("Web sign-in: certificate refused for %1: %2")
                       .arg(reply->request().url().host(), error.errorString()));
}
