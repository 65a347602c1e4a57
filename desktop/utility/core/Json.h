#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Conversion between JSON text and QVariant trees.
//
// The reader is lenient: commas between elements are optional and may repeat,
// text after the first value is ignored and a malformed number reads as 0.
// Objects become QVariantMap, arrays QVariantList, strings QString, numbers
// with a fraction or an exponent double, other negative numbers qlonglong and
// other numbers qulonglong; null is an invalid QVariant. Nesting deeper than
// MaxDepth fails the parse, because the text may come from any local program.
//
// The writer produces compact UTF-8 text without spaces or line breaks.
// Functions only, no shared state: safe from any thread.
namespace Json {

// Objects and arrays nested deeper than this make the parse fail.
constexpr int MaxDepth = 256;

// success is true unless the text is not valid; a null text gives an invalid
// QVariant with success true. On failure the result is an invalid QVariant,
// or an empty map or list when the failure lies inside an object or array.
QVariant parse(const QString &json, bool &success);

// The JSON text of data, or a null QByteArray when some part of it has no
// JSON form.
QByteArray serialize(const QVariant &data);

// The pieces of the two above, reading from and advancing position.
QVariant readValue(const QString &json, int &position, bool &success, int depth = 0);
QVariant readObject(const QString &json, int &position, bool &success, int depth);
QVariant readArray(const QString &json, int &position, bool &success, int depth);
QVariant readString(const QString &json, int &position, bool &success);
QVariant readNumber(const QString &json, int &position);

QByteArray serializeValue(const QVariant &data, bool &success);
QByteArray quoteString(const QString &text);

} // namespace Json
