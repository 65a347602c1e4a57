#include "core/SettingsFileGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QtEndian>

#include <optional>
#include <set>
#include <vector>

namespace {

const QLatin1String VariantPrefix("@Variant(");
const QLatin1String DateTimePrefix("@DateTime(");

// Text with, for each character, the offset in the file where the byte or
// the escape it came from begins.
struct Traced
{
    QString text;
    std::vector<qsizetype> from;
    bool rawNonAscii = false; // a byte over 0x7F taken as it is

    void add(QChar character, qsizetype at)
    {
        text += character;
        from.push_back(at);
    }
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes the escape at data[at] (a backslash) as Qt's reader does: the C
// escapes, "\x" and octal digits as many as follow (the value cut to 16
// bits; "\x" without a digit gives nothing), a backslash before a line break
// joining the lines, any other escaped character dropped with its backslash.
// The offset after it.
qsizetype unescape(const QByteArray &data, qsizetype at, qsizetype end, std::optional<QChar> &out)
{
    out.reset();
    qsizetype i = at + 1;
    if (i >= end)
        return i;
    const char c = data[i++];
    switch (c) {
    case 'a': out = QChar(u'\a'); break;
    case 'b': out = QChar(u'\b'); break;
    case 'f': out = QChar(u'\f'); break;
    case 'n': out = QChar(u'\n'); break;
    case 'r': out = QChar(u'\r'); break;
    case 't': out = QChar(u'\t'); break;
    case 'v': out = QChar(u'\v'); break;
    case '"':
    case '\'':
    case '\\':
    case '?':
        out = QChar(char16_t(c));
        break;
    case 'x': {
        // Without a digit, nothing.
        quint32 value = 0;
        const qsizetype digits = i;
        for (int digit; i < end && (digit = hexValue(data[i])) >= 0; ++i)
            value = value * 16 + quint32(digit);
        if (i > digits)
            out = QChar(char16_t(value));
        break;
    }
    case '\n':
    case '\r':
        if (i < end && (data[i] == '\n' || data[i] == '\r') && data[i] != c)
            ++i;
        break;
    default:
        if (c >= '0' && c <= '7') {
            quint32 value = quint32(c - '0');
            for (; i < end && data[i] >= '0' && data[i] <= '7'; ++i)
                value = value * 8 + quint32(data[i] - '0');
            out = QChar(char16_t(value));
        }
        break;
    }
    return i;
}

void addRaw(Traced &traced, char byte, qsizetype at)
{
    if (uchar(byte) > 0x7F) {
        traced.rawNonAscii = true;
        traced.add(QChar(u'\xFFFD'), at);
    } else {
        traced.add(QChar(char16_t(uchar(byte))), at);
    }
}

// A line of the file as Qt's reader cuts it: a line break inside quotes or
// after a backslash does not end it; outside quotes a ";" does (a comment
// follows).
struct Line
{
    enum Kind { Entry, Section, Other };
    qsizetype begin = 0;
    qsizetype end = 0;
    Kind kind = Other;
    qsizetype equals = -1;
};

std::vector<Line> linesOf(const QByteArray &data)
{
    std::vector<Line> lines;
    const qsizetype n = data.size();
    qsizetype pos = 0;
    while (pos < n) {
        while (pos < n && (data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\r' || data[pos] == '\n'))
            ++pos;
        if (pos >= n)
            break;
        Line line;
        line.begin = pos;
        if (data[pos] == ';') {
            while (pos < n && data[pos] != '\n' && data[pos] != '\r')
                ++pos;
            line.end = pos;
            lines.push_back(line);
            continue;
        }
        bool inQuotes = false;
        qsizetype i = pos;
        while (i < n) {
            const char ch = data[i];
            if (ch == '\\') {
                i += 2;
                if (i < n && (data[i - 1] == '\n' || data[i - 1] == '\r')
                    && (data[i] == '\n' || data[i] == '\r') && data[i] != data[i - 1])
                    ++i;
                continue;
            }
            if (!inQuotes && (ch == '\n' || ch == '\r' || ch == ';'))
                break;
            if (ch == '"')
                inQuotes = !inQuotes;
            else if (ch == '=' && !inQuotes && line.equals < 0)
                line.equals = i;
            ++i;
        }
        line.end = qMin(i, n);
        line.kind = data[line.begin] == '[' ? Line::Section : line.equals >= 0 ? Line::Entry : Line::Other;
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

// The elements of a value, as Qt's reader splits it at commas outside
// quotes, with spaces around each element dropped.
std::vector<Traced> elementsOf(const QByteArray &data, qsizetype from, qsizetype end)
{
    std::vector<Traced> elements(1);
    bool inQuotes = false;
    qsizetype trailingSpaces = 0; // unquoted raw spaces at the end of the element
    const auto finish = [&] {
        Traced &last = elements.back();
        last.text.chop(trailingSpaces);
        last.from.resize(std::size_t(last.text.size()));
        trailingSpaces = 0;
    };
    for (qsizetype i = from; i < end;) {
        Traced &element = elements.back();
        const char ch = data[i];
        if (ch == '"') {
            inQuotes = !inQuotes;
            ++i;
        } else if (ch == '\\') {
            std::optional<QChar> character;
            const qsizetype next = unescape(data, i, end, character);
            if (character)
                element.add(*character, i);
            trailingSpaces = 0;
            i = next;
        } else if (ch == ',' && !inQuotes) {
            finish();
            elements.emplace_back();
            ++i;
        } else if ((ch == ' ' || ch == '\t') && !inQuotes) {
            if (!element.text.isEmpty()) {
                element.add(QChar(char16_t(ch)), i);
                ++trailingSpaces;
            }
            ++i;
        } else {
            addRaw(element, ch, i);
            trailingSpaces = 0;
            ++i;
        }
    }
    finish();
    return elements;
}

// The whole file with every escape undone and every quote dropped, whatever
// the lines and elements: where a serialized value could be spelled.
Traced looselyDecoded(const QByteArray &data)
{
    Traced traced;
    for (qsizetype i = 0; i < data.size();) {
        if (data[i] == '"') {
            ++i;
        } else if (data[i] == '\\') {
            std::optional<QChar> character;
            const qsizetype next = unescape(data, i, data.size(), character);
            if (character)
                traced.add(*character, i);
            i = next;
        } else {
            addRaw(traced, data[i], i);
            ++i;
        }
    }
    return traced;
}

// Walks a serialized value as QDataStream would read it, for the kinds the
// recorder writes only, and only when every count fits the bytes that are
// left: Qt reserves room for a container's count before reading an element.
class StreamCheck
{
public:
    explicit StreamCheck(const QByteArray &bytes) : bytes(bytes) {}

    // A value of "@Variant(": the stream of Qt 4.0.
    bool variantWhole() { return variant(0) && at == bytes.size(); }

    // A value of "@DateTime(": a date and time in the stream of Qt 5.6 (a
    // null flag, the day, the time, the kind of time and, for an offset from
    // UTC, the offset). A named time zone would have Qt look for its file.
    bool dateTimeWhole()
    {
        quint32 type = 0;
        if (!number(type) || type != 16 || !take(1 + 8 + 4) || remaining() < 1)
            return false;
        const char spec = bytes[at++];
        if (spec == 2)
            return take(4) && at == bytes.size();
        return (spec == 0 || spec == 1) && at == bytes.size();
    }

private:
    qsizetype remaining() const { return bytes.size() - at; }

    bool take(qsizetype count)
    {
        if (remaining() < count)
            return false;
        at += count;
        return true;
    }

    bool number(quint32 &value)
    {
        if (remaining() < 4)
            return false;
        value = qFromBigEndian<quint32>(bytes.constData() + at);
        at += 4;
        return true;
    }

    // A count of elements of at least elementBytes each.
    bool count(quint32 &value, qsizetype elementBytes)
    {
        return number(value) && qsizetype(value) <= remaining() / elementBytes;
    }

    bool sized(bool evenOnly)
    {
        quint32 length = 0;
        if (!number(length))
            return false;
        if (length == 0xFFFFFFFF)
            return true; // null
        return (!evenOnly || length % 2 == 0) && take(qsizetype(length));
    }

    bool text() { return sized(true); }

    bool variant(int depth)
    {
        quint32 type = 0;
        if (depth > 16 || !number(type))
            return false;
        quint32 elements = 0;
        switch (type) {
        case 1: // bool
            return take(1);
        case 2: // int
        case 3: // unsigned int
        case 14: // date
        case 15: // time
            return take(4);
        case 4: // long long
        case 5: // unsigned long long
        case 6: // double
        case 21: // size
        case 25: // point
            return take(8);
        case 7: // character
            return take(2);
        case 16: // date and time: day, time, kind of time
            return take(9);
        case 19: // rectangle
        case 22: // size of reals
        case 23: // line
        case 26: // point of reals
            return take(16);
        case 20: // rectangle of reals
        case 24: // line of reals
            return take(32);
        case 10: // text
            return text();
        case 12: // bytes
        case 17: // address, as its encoded bytes
            return sized(false);
        case 8: // map of texts to values
            if (!count(elements, 8))
                return false;
            for (quint32 i = 0; i < elements; ++i)
                if (!text() || !variant(depth + 1))
                    return false;
            return true;
        case 9: // list of values
            if (!count(elements, 4))
                return false;
            for (quint32 i = 0; i < elements; ++i)
                if (!variant(depth + 1))
                    return false;
            return true;
        case 11: // list of texts
            if (!count(elements, 4))
                return false;
            for (quint32 i = 0; i < elements; ++i)
                if (!text())
                    return false;
            return true;
        default:
            return false;
        }
    }

    const QByteArray &bytes;
    qsizetype at = 0;
};

// Why an element that Qt would deserialize must not be read; empty when it
// may.
QString refusalOf(const Traced &element)
{
    const bool dateTime = element.text.startsWith(DateTimePrefix);
    const QStringView payload =
        QStringView(element.text).sliced(dateTime ? DateTimePrefix.size() : VariantPrefix.size()).chopped(1);
    if (element.rawNonAscii)
        return QStringLiteral("a serialized value with unescaped bytes");
    for (const QChar character : payload)
        if (character.unicode() > 0xFF)
            return QStringLiteral("a serialized value with characters that are no bytes");
    const QByteArray bytes = payload.toLatin1();
    StreamCheck check(bytes);
    if (dateTime ? check.dateTimeWhole() : check.variantWhole())
        return QString();
    return QStringLiteral("a serialized value of a kind the recorder does not write, or not whole");
}

// Whether what comes before the character at index is the middle of a text:
// a visible character other than those that can begin a value or an element
// ("=", ",", ";"), spaces before it aside. No element Qt's reader cuts can
// begin there; Qt writes a text that begins with "@" as "@@".
bool insideAText(const QString &text, qsizetype index)
{
    qsizetype before = index - 1;
    while (before >= 0 && (text[before] == QLatin1Char(' ') || text[before] == QLatin1Char('\t')))
        --before;
    if (before < 0)
        return false;
    const char16_t unit = text[before].unicode();
    const bool visible = (unit > 0x20 && unit < 0x7F) || unit >= 0xA0;
    return visible && unit != u'=' && unit != u',' && unit != u';';
}

QString keyOf(const QByteArray &data, const QString &section, const Line &line)
{
    QString key = QString::fromUtf8(data.mid(line.begin, line.equals - line.begin)).trimmed();
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return section.isEmpty() || section == QLatin1String("General") ? key : section + QLatin1Char('/') + key;
}

} // namespace

QByteArray SettingsFileGuard::screened(const QByteArray &text, QList<Dropped> *dropped)
{
    const std::vector<Line> lines = linesOf(text);
    std::vector<QString> refusals(lines.size());
    std::set<qsizetype> readableStarts; // where a serialized value that may be read begins
    QString section;
    std::vector<QString> keys(lines.size());
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const Line &line = lines[l];
        if (line.kind == Line::Section) {
            const qsizetype close = text.indexOf(']', line.begin);
            section = QString::fromUtf8(
                text.mid(line.begin + 1, (close < 0 || close > line.end ? line.end : close) - line.begin - 1));
            keys[l] = QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        if (line.kind != Line::Entry) {
            keys[l] = QStringLiteral("(a line without a key)");
            continue;
        }
        keys[l] = keyOf(text, section, line);
        for (const Traced &element : elementsOf(text, line.equals + 1, line.end)) {
            const bool serialized = (element.text.startsWith(VariantPrefix) || element.text.startsWith(DateTimePrefix))
                && element.text.endsWith(QLatin1Char(')'));
            if (!serialized)
                continue;
            const QString refusal = refusalOf(element);
            if (refusal.isEmpty())
                readableStarts.insert(element.from.front());
            else if (refusals[l].isEmpty())
                refusals[l] = refusal;
        }
    }

    // Everywhere else that Qt's reader could see the start of a serialized
    // value, were it to cut the file otherwise than above.
    const Traced loose = looselyDecoded(text);
    for (const QLatin1String prefix : {VariantPrefix, DateTimePrefix}) {
        for (qsizetype found = loose.text.indexOf(prefix); found >= 0;
             found = loose.text.indexOf(prefix, found + 1)) {
            const qsizetype at = loose.from[std::size_t(found)];
            if (readableStarts.count(at) || insideAText(loose.text, found))
                continue;
            for (std::size_t l = 0; l < lines.size(); ++l) {
                if (at >= lines[l].begin && at < lines[l].end) {
                    if (refusals[l].isEmpty())
                        refusals[l] = QStringLiteral("text that could be read as a serialized value");
                    break;
                }
            }
        }
    }

    QByteArray kept;
    kept.reserve(text.size());
    qsizetype copied = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (refusals[l].isEmpty())
            continue;
        if (dropped)
            dropped->append({keys[l], refusals[l]});
        kept += text.mid(copied, lines[l].begin - copied);
        qsizetype next = lines[l].end;
        // The line break that ended the line goes with it.
        if (next < text.size() && text[next] == '\r')
            ++next;
        if (next < text.size() && text[next] == '\n')
            ++next;
        copied = next;
    }
    kept += text.mid(copied);
    return kept;
}

QList<SettingsFileGuard::Dropped> SettingsFileGuard::screenFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.exists())
        return {};
    // The lock QSettings takes while it reads or writes the file.
    QLockFile lock(path + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(5000);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    const QByteArray text = file.readAll();
    file.close();
    QList<Dropped> dropped;
    const QByteArray kept = screened(text, &dropped);
    if (dropped.isEmpty())
        return {};
    QSaveFile out(path);
    const bool written = out.open(QIODevice::WriteOnly) && out.write(kept) == kept.size() && out.commit();
    if (error && !written)
        *error = out.errorString();
    else if (error && !locked)
        *error = QStringLiteral("written without the settings' lock");
    return dropped;
}

QStringList SettingsFileGuard::applicationFiles()
{
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QStringList files;
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
        // Opening reads a file's text, not its values.
        files << QSettings(scope, organisation, application).fileName() << QSettings(scope, organisation).fileName();
    }
    files.removeDuplicates();
    return files;
}
