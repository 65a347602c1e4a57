#pragma once

#include "RequestSignatureVerifier.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

// The web site's side of the recorder's sign-in hand-off:
//
//   GET /Tessaline/ValidateAuthorizationHeader
//       "X-Login-Authorization" holds a request signature of the web-services
//       libraries made for this very address by a known account: 200 with a
//       new one-time token in "X-Token" (percent-encoded); otherwise 401 with
//       the reason in "X-Error-Message" (percent-encoded).
//   GET <any other page>?...token=T...
//       A page opened with a token signs the browser in: the first use of a
//       token is answered with "X-Signed-In-User" (percent-encoded), every
//       later or unknown one is refused (401).
//
// Writes one event per step ("signin token <user>", "signin refused
// <reason>", "page <path> token accepted <user>", "page <path> token
// refused", "page <path>"). Lives on the server's thread.
class WebSignInPages
{
public:
    struct Reply
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    using EventSink = std::function<void(const QString &line)>;

    static constexpr const char *validationPath = "/Tessaline/ValidateAuthorizationHeader";

    // accounts: the names the sign-in accepts (the installation's accounts).
    WebSignInPages(const QByteArray &consumerKey, const QByteArray &consumerSecret, const QSet<QString> &accounts,
                   EventSink events);

    // method and target (path and query as sent) of a request; false when the
    // request is not one of these pages.
    bool isValidation(const QByteArray &target) const;
    Reply validate(const QByteArray &target, const QByteArray &authorization);
    Reply page(const QByteArray &target);

private:
    RequestSignatureVerifier m_verifier;
    QSet<QString> m_accounts;
    QHash<QString, QString> m_tokens; // token → account, until used
    EventSink m_events;
};
