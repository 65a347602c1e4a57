/*
 * Cuts the bytes of a connection into requests in two stages. append() collects them; next() waits
 * for a whole header block, which readHeaderBlock() turns into head and a body length, and then
 * for that many body bytes. The stage is kept in head between calls, so a block is parsed once
 * even when its body comes in many pieces. A failure goes through fail() and sticks.
 */
#include "waypoints/HttpRequestParser.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// A field name is a token (RFC 9110); the value may be empty.
const QRegularExpression &headerLinePattern()
{
    // The lazy value group leaves trailing blanks to the end of the pattern: "Host:  a b " gives
    // the value "a b".
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Za-z0-9!#$%&'*+.^_`|~-]+):[ \\t]*(.*?)[ \\t]*$"));
    return pattern;
}

// Stricter than toLongLong(), which would also take "+5" or surrounding blanks.
bool isDecimal(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Headers that decide whom a request comes from: one value each.
bool isSingleValued(const QString &lowerCaseName)
{
    for (const char *name : {"host", "origin", "referer", "sec-fetch-site"}) {
        if (lowerCaseName == QLatin1String(name))
            return true;
    }
    return false;
}

} // namespace

void HttpRequestParser::append(const QByteArray &bytes)
{
    // After a failure nothing is stored any more, so a peer that keeps sending does not fill
    // memory.
    if (failure == 0)
        pending += bytes;
}

HttpRequestParser::Result HttpRequestParser::fail(int status, const QString &why)
{
    failure = status;
    reason = why;
    pending.clear();
    head.reset();
    return Result::Failed;
}

HttpRequestParser::Result HttpRequestParser::next(HttpRequest &request)
{
    if (failure != 0)
        return Result::Failed;

    if (!head) {
        // Empty lines before a request are allowed (RFC 9112, 2.2).
        qsizetype start = 0;
        while (pending.mid(start, 2) == "\r\n")
            start += 2;
        pending.remove(0, start);
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return pending.size() > maxHeaderBytes ? fail(431) : Result::Incomplete;
        // The limit includes the four bytes that end the block: 16384 in all pass, 16385 fail.
        if (end + 4 > maxHeaderBytes)
            return fail(431);
        // Must exist before readHeaderBlock() runs, which writes into it.
        head.emplace();
        if (const int status = readHeaderBlock(pending.left(end)))
            return fail(status, reason);
        pending.remove(0, end + 4);
    }

    if (pending.size() < bodyLength)
        return Result::Incomplete;
    // Emptying head sends the next call back to the header stage; bytes beyond this body stay in
    // pending as the start of the next request.
    request = std::move(*head);
    head.reset();
    request.body = pending.left(bodyLength);
    pending.remove(0, bodyLength);
    bodyLength = 0;
    return Result::Complete;
}

int HttpRequestParser::readHeaderBlock(const QByteArray &block)
{
    const QStringList lines = QString::fromUtf8(block).split(QLatin1Char('\n'));
    auto withoutCr = [](QString line) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        return line;
    };
    head->requestLine = withoutCr(lines.first());
    const QStringList parts = head->requestLine.split(QLatin1Char(' '));
    // value() gives an empty string for a missing part, so a short request line does not fail
    // here.
    head->method = parts.value(0);
    head->target = parts.value(1);

    std::optional<QString> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = headerLinePattern().match(withoutCr(lines[i]));
        // A line that is not "name: value" (a folded or malformed line) is
        // skipped: nothing in it is taken for a header.
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1).toLower();
        const QString value = match.captured(2);
        if (name == QLatin1String("transfer-encoding"))
            return 501;
        if (head->headers.contains(name) && isSingleValued(name)) {
            reason = QStringLiteral("the header %1 is repeated").arg(match.captured(1));
            return 400;
        }
        if (name == QLatin1String("content-length")) {
            // Repeated lengths are compared as text: "5" and "5" pass, "5" and "05" do not.
            if (!isDecimal(value) || (contentLength && *contentLength != value))
                return 400;
            contentLength = value;
        }
        head->headers.insert(name, value);
    }

    bodyLength = 0;
    if (contentLength) {
        // Only an overflow fails here: the value is all digits.
        bool ok = false;
        const qlonglong length = contentLength->toLongLong(&ok);
        if (!ok || length > maxBodyBytes)
            return 413;
        bodyLength = qsizetype(length);
    }
    return 0;
}
