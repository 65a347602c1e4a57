#pragma once

#include <QByteArray>
#include <QString>

// Checks the "QvSig" authorization text of the web-services libraries (its
// form is written down in qvwebservices/WebServicesManager.h) with the
// installation's consumer key and secret, and recovers the address that was
// signed. Any thread.
class RequestSignatureVerifier
{
public:
    RequestSignatureVerifier(const QByteArray &consumerKey, const QByteArray &consumerSecret);

    // True when the signature holds, is fresh and was made for a request to
    // requestPath (the path and query as sent, percent-encoded); the reason
    // otherwise. The signed account name lands in userName.
    bool verify(const QByteArray &authorization, const QByteArray &requestPath, QString *reason,
                QString *userName = nullptr) const;

    // The text packed into a signing block, or a null text when the block is
    // damaged.
    static QString unpackBlock(const QByteArray &block);

    static constexpr qint64 maximumClockSkewSeconds = 300;

private:
    QByteArray m_consumerKey;
    QByteArray m_consumerSecret;
};
