/*
 * Checks Json in both directions: text tables go through Json::parse, value tables through
 * Json::serialize, and results are compared by exact QVariant type, not just by number. The parser
 * is expected to be lenient about commas, trailing text and odd escapes, yet to report broken
 * structure through its success flag, while the writer reports failure by a null QByteArray. One
 * tree is also written, read by QJsonDocument and by Python, and parsed back, so that a mistake
 * shared by writer and parser still shows. That test needs python3 to be installed.
 */
#include "core/Json.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

// Same type and value, all the way down (QVariant's own == converts numbers).
bool sameVariant(const QVariant &a, const QVariant &b)
{
    // Invalid variants stand for JSON null. Once both sides agree on validity, testing one of them
    // is enough.
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    // This keeps integer 5 apart from 5.0, and an unsigned 5 from a signed one, which a comparison
    // by value would accept.
    if (a.metaType() != b.metaType())
        return false;
    if (a.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        // QVariantMap keeps its keys sorted, so insertion order does not matter. Equal key lists
        // also guarantee that each lookup below finds an entry, not a default value.
        if (ma.keys() != mb.keys())
            return false;
        for (auto it = ma.cbegin(); it != ma.cend(); ++it)
            if (!sameVariant(it.value(), mb.value(it.key())))
                return false;
        return true;
    }
    if (a.metaType().id() == QMetaType::QVariantList) {
        const QVariantList la = a.toList(), lb = b.toList();
        // Must come before the loop, which indexes both lists with the first one's size.
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!sameVariant(la[i], lb[i]))
                return false;
        return true;
    }
    return a == b;
}

// Text for failure messages. The type name comes first because two integer types give the same
// JSON, and the ok flag is ignored so that a value without a JSON form can still be printed.
std::string show(const QVariant &v)
{
    bool ok = true;
    const QByteArray text = Json::serializeValue(v, ok);
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(v.typeName()), QString::fromUtf8(text)).toStdString();
}

// These fix the exact type an expected value holds: the parser gives qulonglong for plain integers
// and qlonglong for negative ones. str() stops at the first zero character, so strings holding
// U+0000 are built from QChar instead.
QVariant ull(qulonglong v) { return QVariant::fromValue(v); }
QVariant sll(qlonglong v) { return QVariant::fromValue(v); }
QVariant str(const char16_t *s) { return QString::fromUtf16(s); }

} // namespace

TEST(JsonTest, ParsesValidAndLenientText)
{
    QVariantMap member;
    member[QStringLiteral("a")] = QVariantList{true, QVariant(), str(u"xA")};
    member[QStringLiteral("b")] = ull(1);

    // Leniency has fixed results: text after the first value is ignored, commas may be missing or
    // doubled, the last duplicate key wins, an unknown escape such as \q vanishes with its letter,
    // and bad hex digits give U+0000. "1-2" is taken as one malformed number and gives 0, not 1.
    const struct
    {
        const char16_t *text;
        QVariant expected;
    } cases[] = {
        {u"{\"b\": 1, \"a\": [true, null, \"x\\u0041\"]} and more", member},
        {u"  null", QVariant()},
        {u"false", false},
        {u"-5", sll(-5)},
        {u"5", ull(5)},
        {u"5.0", 5.0},
        {u"1e5", 100000.0},
        {u"1.5e3", 1500.0},
        {u"-2E-2", -0.02},
        {u"18446744073709551615", ull(std::numeric_limits<qulonglong>::max())},
        {u"-9223372036854775808", sll(std::numeric_limits<qlonglong>::min())},
        {u"99999999999999999999", ull(0)}, // out of range: lenient 0
        {u"1-2", ull(0)},
        {u"[1 2,,3,]", QVariantList{ull(1), ull(2), ull(3)}},
        {u"[,]", QVariantList{}},
        {u"{\"k\":1,\"k\":2}", QVariantMap{{QStringLiteral("k"), ull(2)}}},
        {u"{,\"z\":{} \"y\":[]}", QVariantMap{{QStringLiteral("y"), QVariantList{}}, {QStringLiteral("z"), QVariantMap{}}}},
        {u"\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\q!\"", str(u"a\"b\\c/d\b\f\n\r\t\u00e9!")},
        {u"\"\\ud83d\\ude00\"", str(u"\U0001F600")},
        {u"\"\\uZZZZ\"", QVariant(QString(QChar(0)))},
        {u"\"tab\there\"", str(u"tab\there")},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected outcome, so a parse that forgot to set it would
        // fail the test.
        bool success = false;
        const QVariant result = Json::parse(QString::fromUtf16(c.text), success);
        EXPECT_TRUE(success) << QString::fromUtf16(c.text).toStdString();
        EXPECT_TRUE(sameVariant(result, c.expected))
            << QString::fromUtf16(c.text).toStdString() << " gave " << show(result);
    }
}

TEST(JsonTest, RefusesInvalidText)
{
    // A failure anywhere discards what was read so far and returns an empty container of the
    // outermost kind: the list holding 1 and a broken object gives an empty list, not one with 1
    // in it.
    const struct
    {
        const char16_t *text;
        QVariant expected; // what the parse returns alongside the failure
    } cases[] = {
        {u"", QVariant()},
        {u"   ", QVariant()},
        {u"+5", QVariant()},
        {u"tru", QVariant()},
        {u"True", QVariant()},
        {u"}", QVariant()},
        {u"{\"a\" 5}", QVariantMap{}},
        {u"{\"a\":}", QVariantMap{}},
        {u"{\"a\":1", QVariantMap{}},
        {u"{\"a", QVariantMap{}},
        {u"[1, 2", QVariantList{}},
        {u"[1, {\"a\":x}]", QVariantList{}},
        {u"\"open", QVariant()},
        {u"\"ends in a backslash\\", QVariant()},
        {u"\"\\u12\"", QVariant()},
    };
    for (const auto &c : cases) {
        bool success = true;
        const QVariant result = Json::parse(QString::fromUtf16(c.text), success);
        EXPECT_FALSE(success) << QString::fromUtf16(c.text).toStdString();
        EXPECT_TRUE(sameVariant(result, c.expected))
            << QString::fromUtf16(c.text).toStdString() << " gave " << show(result);
    }

    // A null QString is told apart from an empty one: the empty text in the table fails, while
    // this succeeds with an invalid variant.
    bool success = false;
    EXPECT_FALSE(Json::parse(QString(), success).isValid());
    EXPECT_TRUE(success) << "a null text is no error";
}

TEST(JsonTest, NestingIsLimitedInsteadOfExhaustingTheStack)
{
    // Depth 2 with square brackets gives [[null]]; the innermost null is not a level of its own.
    const auto nested = [](int depth, const char *open, const char *close) {
        return QString::fromLatin1(QByteArray(open).repeated(depth) + "null" + QByteArray(close).repeated(depth));
    };
    bool success = false;
    // MaxDepth is inclusive for lists and objects alike: exactly that many levels pass, and one
    // more is refused.
    Json::parse(nested(Json::MaxDepth, "[", "]"), success);
    EXPECT_TRUE(success);
    Json::parse(nested(Json::MaxDepth, "{\"k\":", "}"), success);
    EXPECT_TRUE(success);

    Json::parse(nested(Json::MaxDepth + 1, "[", "]"), success);
    EXPECT_FALSE(success);
    Json::parse(nested(Json::MaxDepth + 1, "{\"k\":", "}"), success);
    EXPECT_FALSE(success);
    // Far past any stack: an unclosed run of a million brackets.
    Json::parse(QString(1000000, QLatin1Char('[')), success);
    // Unclosed text is refused at any depth, so the real proof here is that the parse returns at
    // all.
    EXPECT_FALSE(success);
}

TEST(JsonTest, WritesCompactText)
{
    // "id" goes in first but "events" is written first, since the map sorts its keys. The hash
    // below has a single key because QHash promises no order.
    QVariantMap document;
    document[QStringLiteral("id")] = 9;
    document[QStringLiteral("events")] = QVariantList{};
    QVariantHash hash;
    hash[QStringLiteral("h")] = QVariant();

    // A whole double keeps its ".0" so that it reads back as a double, and other doubles carry up
    // to 20 significant digits, as 0.1 shows. NaN and infinity have no JSON form and become null.
    // Control characters below 0x20 are escaped, whereas 0x7f, the slash and non-ASCII text are
    // written as they are, in UTF-8.
    const struct
    {
        QVariant value;
        const char *expected;
    } cases[] = {
        {QVariant(), "null"},
        {2.0, "2.0"},
        {0.1, "0.10000000000000000555"},
        {1e21, "1e+21"},
        {-1.5, "-1.5"},
        {QVariant::fromValue(2.5f), "2.5"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {true, "true"},
        {false, "false"},
        {ull(std::numeric_limits<qulonglong>::max()), "18446744073709551615"},
        {sll(-3), "-3"},
        {7, "7"},
        {QVariant::fromValue(7u), "7"},
        {QVariant::fromValue(-7L), "-7"},
        {document, "{\"events\":[],\"id\":9}"},
        {hash, "{\"h\":null}"},
        {QStringList{QStringLiteral("a"), QStringLiteral("b")}, "[\"a\",\"b\"]"},
        {QByteArray("bytes"), "\"bytes\""},
        {QStringLiteral("say \"hi\"\\\n"), "\"say \\\"hi\\\"\\\\\\n\""},
        {str(u"\b\f\r\t/é"), "\"\\b\\f\\r\\t/\xC3\xA9\""},
        {QString(QChar(0)) + QChar(0x1f) + QChar(0x7f), "\"\\u0000\\u001f\x7f\""},
    };
    for (const auto &c : cases) {
        const QByteArray text = Json::serialize(c.value);
        EXPECT_EQ(text, QByteArray(c.expected)) << c.value.typeName();
        EXPECT_FALSE(text.isNull());
    }
}

TEST(JsonTest, ValueWithoutJsonFormGivesNullText)
{
    const QVariant image = QImage(1, 1, QImage::Format_RGB32);
    // One value without a JSON form, at any depth, voids the whole text; no partial document comes
    // back.
    const QVariant cases[] = {
        image,
        QVariantList{1, image},
        QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QVariantList{image}}},
        QVariantHash{{QStringLiteral("a"), image}},
    };
    for (const QVariant &value : cases)
        EXPECT_TRUE(Json::serialize(value).isNull()) << show(value);
}

// What the writer produces must be read by other programs as the same tree.
TEST(JsonTest, OutputIsValidForIndependentParsers)
{
    // Holds U+0000 to U+001F, then the characters with escapes of their own, and one beyond 16
    // bits that needs a surrogate pair. It serves as both a value and a key, since keys need the
    // same escaping.
    QString everyControl;
    for (char16_t c = 0; c < 0x20; ++c)
        everyControl += QChar(c);
    everyControl += QStringLiteral("\"\\/ é 日本 \U0001F600");
    const QVariantMap tree{
        {QStringLiteral("text"), everyControl},
        {QStringLiteral("numbers"), QVariantList{ull(5), sll(-5), 0.1, 1e21, 2.0}},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("empty"), QVariantList{}}, {QStringLiteral("n"), QVariant()}}},
        {everyControl, true},
    };
    const QByteArray text = Json::serialize(tree);
    ASSERT_FALSE(text.isNull());

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(document[QStringLiteral("text")].toString(), everyControl);
    EXPECT_EQ(document[QStringLiteral("numbers")][3].toDouble(), 1e21);
    EXPECT_TRUE(document[everyControl].toBool());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.json"));
    ASSERT_TRUE(TestSupport::writeFile(path, text));
    QByteArray pythonText;
    // The raw literal leaves the backslashes for Python to decode, so Python builds the expected
    // string by itself instead of receiving it from here.
    const QString script = QString::fromUtf8(R"(
import json, sys
d = json.load(open(sys.argv[1], encoding='utf-8'))
text = ''.join(map(chr, range(32))) + '"\\/ \u00e9 \u65e5\u672c \U0001F600'
print(d['text'] == text, d[text], d['numbers'], d['nested'])
)");
    ASSERT_EQ(TestSupport::runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), script, path}, &pythonText),
              0);
    // Python prints the shortest form, so the 20 digits written for 0.1 come out as 0.1 again. 2.0
    // stays a float because its ".0" was kept.
    EXPECT_EQ(pythonText.trimmed(), QByteArray("True True [5, -5, 0.1, 1e+21, 2.0] {'empty': [], 'n': None}"));

    bool success = false;
    EXPECT_TRUE(sameVariant(Json::parse(QString::fromUtf8(text), success), tree));
    EXPECT_TRUE(success);
}
