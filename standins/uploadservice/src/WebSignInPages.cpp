/*
 * Turns a verified request signature into a one-time token, and later trades that token for the
 * account name behind it. Validation stores each new token with its account in a shared map;
 * opening a page looks the token up there and removes it, so validation has to come first and a
 * second use finds nothing. Tokens exist only in memory and have no expiry. A refusal becomes a
 * 401 reply with an error header, and each outcome is also reported to the event sink.
 */
#include "WebSignInPages.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

namespace {

QByteArray pathOf(const QByteArray &target)
{
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

// Standard Base64 of random bytes: the token holds '+', '/' and '=' now and
// then, which must survive the trip through a query value.
QString newToken()
{
    // 22 bytes are seven groups of three with one left over, so the Base64 text has 32 characters
    // and ends in "==".
    QByteArray random(22, '\0');
    for (char &byte : random)
        byte = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(random.toBase64());
}

} // namespace

WebSignInPages::WebSignInPages(const QByteArray &consumerKey, const QByteArray &consumerSecret,
                               const QSet<QString> &accounts, EventSink events)
    : m_verifier(consumerKey, consumerSecret)
    , m_accounts(accounts)
    , m_events(std::move(events))
{
}

bool WebSignInPages::isValidation(const QByteArray &target) const
{
    return pathOf(target) == validationPath;
}

WebSignInPages::Reply WebSignInPages::validate(const QByteArray &target, const QByteArray &authorization)
{
    Reply reply;
    QString reason;
    QString user;
    // A failed verification is noticed below only by the text in reason; the account is looked up
    // just after a good signature.
    if (m_verifier.verify(authorization, target, &reason, &user) && !m_accounts.contains(user))
        reason = QStringLiteral("not signed in");
    if (!reason.isEmpty()) {
        reply.status = 401;
        reply.headers.append({"X-Error-Message", reason.toUtf8().toPercentEncoding()});
        m_events(QStringLiteral("signin refused %1").arg(reason));
        return reply;
    }
    const QString token = newToken();
    m_tokens.insert(token, user);
    reply.headers.append({"X-Token", token.toUtf8().toPercentEncoding()});
    m_events(QStringLiteral("signin token %1").arg(user));
    return reply;
}

WebSignInPages::Reply WebSignInPages::page(const QByteArray &target)
{
    Reply reply;
    // Cutting off the query before decoding keeps an encoded question mark (%3F) as part of the
    // path.
    const QString path = QUrl::fromPercentEncoding(pathOf(target));
    const qsizetype question = target.indexOf('?');
    const QUrlQuery query(question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1)));
    if (!query.hasQueryItem(QStringLiteral("token"))) {
        m_events(QStringLiteral("page %1").arg(path));
        return reply;
    }
    // QUrlQuery leaves '+' alone; a token's '+' arrives encoded as %2B.
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const auto found = m_tokens.constFind(token);
    if (found == m_tokens.constEnd()) {
        reply.status = 401;
        reply.headers.append({"X-Error-Message", QByteArray("unknown%20or%20used%20token")});
        m_events(QStringLiteral("page %1 token refused").arg(path));
        return reply;
    }
    // The name is copied first because erasing the entry invalidates the iterator.
    const QString user = *found;
    m_tokens.erase(found);
    reply.headers.append({"X-Signed-In-User", user.toUtf8().toPercentEncoding()});
    m_events(QStringLiteral("page %1 token accepted %2").arg(path, user));
    return reply;
}
