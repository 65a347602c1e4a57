#include "core/Json.h"

#include <QMetaType>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace Json {

namespace {

enum class Token {
    None,
    ObjectOpen,
    ObjectClose,
    ArrayOpen,
    ArrayClose,
    Colon,
    Comma,
    String,
    Number,
    True,
    False,
    Null,
};

bool isWhitespace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

void skipWhitespace(const QString &json, int &position)
{
    while (position < json.size() && isWhitespace(json[position]))
        ++position;
}

bool hasLiteral(const QString &json, int position, QStringView literal)
{
    return QStringView(json).mid(position, literal.size()) == literal;
}

// The token at position after whitespace; position is left on its first character.
Token tokenAt(const QString &json, int &position)
{
    skipWhitespace(json, position);
    if (position >= json.size())
        return Token::None;
    const QChar c = json[position];
    switch (c.unicode()) {
    case '{': return Token::ObjectOpen;
    case '}': return Token::ObjectClose;
    case '[': return Token::ArrayOpen;
    case ']': return Token::ArrayClose;
    case ':': return Token::Colon;
    case ',': return Token::Comma;
    case '"': return Token::String;
    case '-': return Token::Number;
    default: break;
    }
    if (c >= u'0' && c <= u'9')
        return Token::Number;
    if (hasLiteral(json, position, u"true"))
        return Token::True;
    if (hasLiteral(json, position, u"false"))
        return Token::False;
    if (hasLiteral(json, position, u"null"))
        return Token::Null;
    return Token::None;
}

Token peekToken(const QString &json, int position)
{
    return tokenAt(json, position);
}

Token nextToken(const QString &json, int &position)
{
    const Token token = tokenAt(json, position);
    switch (token) {
    case Token::None: break;
    case Token::True:
    case Token::Null: position += 4; break;
    case Token::False: position += 5; break;
    default: position += 1; break;
    }
    return token;
}

int hexValue(QStringView digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok, 16);
    return ok ? value : 0;
}

} // namespace

QVariant parse(const QString &json, bool &success)
{
    success = true;
    if (json.isNull())
        return QVariant();
    int position = 0;
    return readValue(json, position, success);
}

QVariant readValue(const QString &json, int &position, bool &success, int depth)
{
    switch (peekToken(json, position)) {
    case Token::ObjectOpen: return readObject(json, position, success, depth + 1);
    case Token::ArrayOpen: return readArray(json, position, success, depth + 1);
    case Token::String: return readString(json, position, success);
    case Token::Number: return readNumber(json, position);
    case Token::True: nextToken(json, position); return true;
    case Token::False: nextToken(json, position); return false;
    case Token::Null: nextToken(json, position); return QVariant();
    default: success = false; return QVariant();
    }
}

QVariant readObject(const QString &json, int &position, bool &success, int depth)
{
    if (depth > MaxDepth) {
        success = false;
        return QVariantMap();
    }
    QVariantMap map;
    nextToken(json, position); // "{"
    for (;;) {
        const Token token = peekToken(json, position);
        if (token == Token::None) {
            success = false;
            return QVariantMap();
        }
        if (token == Token::Comma) {
            nextToken(json, position);
            continue;
        }
        if (token == Token::ObjectClose) {
            nextToken(json, position);
            return map;
        }
        const QString key = readString(json, position, success).toString();
        if (!success)
            return QVariantMap();
        if (nextToken(json, position) != Token::Colon) {
            success = false;
            return QVariantMap();
        }
        const QVariant value = readValue(json, position, success, depth);
        if (!success)
            return QVariantMap();
        map.insert(key, value);
    }
}

QVariant readArray(const QString &json, int &position, bool &success, int depth)
{
    if (depth > MaxDepth) {
        success = false;
        return QVariantList();
    }
    QVariantList list;
    nextToken(json, position); // "["
    for (;;) {
        const Token token = peekToken(json, position);
        if (token == Token::None) {
            success = false;
            return QVariantList();
        }
        if (token == Token::Comma) {
            nextToken(json, position);
            continue;
        }
        if (token == Token::ArrayClose) {
            nextToken(json, position);
            return list;
        }
        const QVariant value = readValue(json, position, success, depth);
        if (!success)
            return QVariantList();
        list.append(value);
    }
}

QVariant readString(const QString &json, int &position, bool &success)
{
    skipWhitespace(json, position);
    ++position; // the opening quote, whatever character it is
    QString text;
    for (;;) {
        if (position >= json.size()) {
            success = false;
            return QVariant();
        }
        const QChar c = json[position++];
        if (c == u'"')
            return text;
        if (c != u'\\') {
            text.append(c);
            continue;
        }
        if (position >= json.size()) {
            success = false;
            return QVariant();
        }
        const QChar escaped = json[position++];
        switch (escaped.unicode()) {
        case '"':
        case '\\':
        case '/': text.append(escaped); break;
        case 'b': text.append(QChar(0x08)); break;
        case 'f': text.append(QChar(0x0C)); break;
        case 'n': text.append(QChar(0x0A)); break;
        case 'r': text.append(QChar(0x0D)); break;
        case 't': text.append(QChar(0x09)); break;
        case 'u':
            if (json.size() - position < 4) {
                success = false;
                return QVariant();
            }
            text.append(QChar(char16_t(hexValue(QStringView(json).mid(position, 4)))));
            position += 4;
            break;
        default: break; // an unknown escape is dropped
        }
    }
}

QVariant readNumber(const QString &json, int &position)
{
    skipWhitespace(json, position);
    const int start = position;
    while (position < json.size() && QStringView(u"0123456789+-.eE").contains(json[position]))
        ++position;
    const QStringView run = QStringView(json).mid(start, position - start);
    bool ok = false;
    // An exponent makes a double as a fraction does: 1e5 is 100000, not 0.
    if (run.contains(u'.') || run.contains(u'e') || run.contains(u'E')) {
        const double value = run.toDouble(&ok);
        return ok ? value : 0.0;
    }
    if (run.startsWith(u'-')) {
        const qlonglong value = run.toLongLong(&ok, 10);
        return ok ? value : qlonglong(0);
    }
    const qulonglong value = run.toULongLong(&ok, 10);
    return ok ? value : qulonglong(0);
}

QByteArray serialize(const QVariant &data)
{
    bool success = true;
    return serializeValue(data, success);
}

namespace {

template <typename Pairs>
QByteArray serializeObject(const Pairs &pairs, bool &success)
{
    QByteArray text = "{";
    bool first = true;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        const QByteArray value = serializeValue(it.value(), success);
        if (!success)
            break;
        if (!first)
            text += ',';
        first = false;
        text += quoteString(it.key()) + ':' + value;
    }
    return text + '}';
}

QByteArray serializeDouble(double value)
{
    // JSON has no form for infinities and NaN; null keeps the text valid.
    if (!std::isfinite(value))
        return "null";
    QByteArray text = QByteArray::number(value, 'g', 20);
    if (!text.contains('.') && !text.contains('e'))
        text += ".0";
    return text;
}

} // namespace

QByteArray serializeValue(const QVariant &data, bool &success)
{
    success = true;
    QByteArray text;
    const int type = data.metaType().id();
    if (!data.isValid()) {
        text = "null";
    } else if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        text = "[";
        const QVariantList list = data.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QByteArray element = serializeValue(list[i], success);
            if (!success)
                break;
            if (i > 0)
                text += ',';
            text += element;
        }
        text += ']';
    } else if (type == QMetaType::QVariantHash) {
        text = serializeObject(data.toHash(), success);
    } else if (type == QMetaType::QVariantMap) {
        text = serializeObject(data.toMap(), success);
    } else if (type == QMetaType::QString) {
        text = quoteString(data.toString());
    } else if (type == QMetaType::QByteArray) {
        text = quoteString(QString::fromUtf8(data.toByteArray()));
    } else if (type == QMetaType::Double || type == QMetaType::Float) {
        text = serializeDouble(data.toDouble());
    } else if (type == QMetaType::Bool) {
        text = data.toBool() ? "true" : "false";
    } else if (type == QMetaType::ULongLong) {
        text = QByteArray::number(data.toULongLong());
    } else if (bool ok = false; data.canConvert<qlonglong>() && (data.toLongLong(&ok), ok)) {
        text = QByteArray::number(data.toLongLong());
    } else if (data.canConvert<QString>()) {
        text = quoteString(data.toString());
    } else {
        success = false;
    }
    return success ? text : QByteArray();
}

QByteArray quoteString(const QString &text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': quoted += u"\\\\"; break;
        case '"': quoted += u"\\\""; break;
        case 0x08: quoted += u"\\b"; break;
        case 0x0C: quoted += u"\\f"; break;
        case 0x0A: quoted += u"\\n"; break;
        case 0x0D: quoted += u"\\r"; break;
        case 0x09: quoted += u"\\t"; break;
        default:
            // Raw control characters are not allowed inside JSON strings.
            if (c.unicode() < 0x20)
                quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                quoted += c;
            break;
        }
    }
    quoted += u'"';
    return quoted.toUtf8();
}

} // namespace Json
