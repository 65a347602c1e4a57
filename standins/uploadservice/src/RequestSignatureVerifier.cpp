/*
 * Verifies a request's authorization text against a consumer key and secret, and unpacks the
 * signed address from its block. verify parses the fields, recomputes the HMAC-SHA256 over them,
 * then checks the timestamp and compares the unpacked address with the requested path. Each step
 * returns at the first failure with a reason, so the time and the block are not looked at until
 * the signature matches.
 */
#include "RequestSignatureVerifier.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

RequestSignatureVerifier::RequestSignatureVerifier(const QByteArray &consumerKey, const QByteArray &consumerSecret)
    : m_consumerKey(consumerKey)
    , m_consumerSecret(consumerSecret)
{
}

QString RequestSignatureVerifier::unpackBlock(const QByteArray &block)
{
    // Reads a little-endian 16-bit number; the caller must make sure that both bytes exist.
    const auto read16 = [&block](qsizetype offset) {
        return int(quint8(block[offset])) | (int(quint8(block[offset + 1])) << 8);
    };
    if (block.size() < 4)
        return QString();
    const int total = read16(0);
    const int constants = read16(2);
    // The block begins with its total size and a count of constant slots, 2 bytes each; the slot
    // list must fit within that size.
    if (total != block.size() || 4 + 2 * constants > total)
        return QString();
    const qsizetype dataStart = 4 + 2 * qsizetype(constants);
    const qsizetype slotCount = total - dataStart;
    QSet<int> constantSlots;
    int previous = -1;
    for (int i = 0; i < constants; ++i) {
        const int slot = read16(4 + 2 * i);
        // Slot numbers must rise strictly and stay within the data, which rules out duplicates.
        if (slot <= previous || slot >= slotCount)
            return QString();
        previous = slot;
        constantSlots.insert(slot);
    }
    QByteArray input;
    for (qsizetype slot = 0; slot < slotCount; ++slot)
        if (!constantSlots.contains(int(slot)))
            input.append(block[dataStart + slot]);
    // Undo the packing: it swapped each pair, then reversed the whole.
    std::reverse(input.begin(), input.end());
    // For a block 08 00 00 00 00 00 41 00 the data is 00 00 41 00; reversed it is 00 41 00 00, and
    // swapping the pairs gives 41 00 00 00, the text "A" with its terminator.
    for (qsizetype i = 0; i + 1 < input.size(); i += 2)
        std::swap(input[i], input[i + 1]);
    // Whole UTF-16 units are required, and the last one must be the zero terminator, which the
    // loop below leaves out.
    if (input.size() < 2 || input.size() % 2 != 0 || input.at(input.size() - 1) != 0 || input.at(input.size() - 2) != 0)
        return QString();
    QString text;
    for (qsizetype i = 0; i + 2 < input.size(); i += 2)
        text.append(QChar(char16_t(quint8(input[i]) | (quint8(input[i + 1]) << 8))));
    return text;
}

bool RequestSignatureVerifier::verify(const QByteArray &authorization, const QByteArray &requestPath, QString *reason,
                                      QString *userName) const
{
    const auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!authorization.startsWith("QvSig "))
        return fail(QStringLiteral("no signature"));
    QMap<QByteArray, QByteArray> fields;
    static const QRegularExpression field(QStringLiteral("(\\w+)=\"([^\"]*)\""));
    for (auto match = field.globalMatch(QString::fromLatin1(authorization)); match.hasNext();) {
        const auto next = match.next();
        // A repeated field name replaces the earlier value, and a field that is absent later reads
        // as empty.
        fields.insert(next.captured(1).toLatin1(), next.captured(2).toLatin1());
    }
    // An empty configured key must not match a request that simply leaves the key out.
    if (m_consumerKey.isEmpty() || fields.value("key") != m_consumerKey)
        return fail(QStringLiteral("unknown consumer key"));
    // Field order and line breaks are part of what was signed; a change here makes every signature
    // fail.
    const QByteArray canonical = "QvSig-1\n" + fields.value("key") + '\n' + fields.value("user") + '\n'
        + fields.value("product") + '\n' + fields.value("ts") + '\n' + fields.value("nonce") + '\n'
        + fields.value("block");
    const QByteArray expected =
        QMessageAuthenticationCode::hash(canonical, m_consumerSecret, QCryptographicHash::Sha256).toBase64();
    // Compared in full, whatever differs first.
    const QByteArray given = fields.value("signature");
    // Differing lengths already make this nonzero, and the loop only adds bits, so zero means
    // equal in length and content.
    int difference = int(given.size() ^ expected.size());
    for (qsizetype i = 0; i < std::min(given.size(), expected.size()); ++i)
        difference |= given[i] ^ expected[i];
    if (difference != 0)
        return fail(QStringLiteral("bad signature"));
    bool ok = false;
    const qint64 timestamp = fields.value("ts").toLongLong(&ok);
    // With a limit of 300, a server time of 1000 accepts timestamps from 700 to 1300, so a client
    // clock may also run ahead.
    if (!ok || std::abs(QDateTime::currentSecsSinceEpoch() - timestamp) > maximumClockSkewSeconds)
        return fail(QStringLiteral("stale signature"));
    const QString signedUrl = unpackBlock(QByteArray::fromBase64(fields.value("block")));
    if (signedUrl.isNull())
        return fail(QStringLiteral("damaged block"));
    const QUrl url(signedUrl, QUrl::StrictMode);
    QByteArray signedPath = url.path(QUrl::FullyEncoded).toLatin1();
    if (url.hasQuery())
        signedPath += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // Both sides are decoded first, so a path escaped differently, such as %41 for A, still
    // matches.
    if (!url.isValid() || QUrl::fromPercentEncoding(signedPath) != QUrl::fromPercentEncoding(requestPath))
        return fail(QStringLiteral("signed for another address"));
    if (userName)
        *userName = QUrl::fromPercentEncoding(fields.value("user"));
    return true;
}
