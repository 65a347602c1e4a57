#pragma once

#include <QString>
#include <QXmlStreamReader>

// Turns a product-identification configuration path into the four values that
// identify a product (product line, release, master, build). It asks, in this
// order, the helper program GetNivo64, the product-identification library and
// the configuration file itself; whichever first yields data is parsed as XML.
// Every failure is silent and leads on to the next source.
//
// One thread at a time; the helper wait blocks that thread for up to the
// time-out, so the waypoint store runs it on a pool thread.
class ProductInfoReader
{
public:
    static constexpr int defaultHelperTimeoutMs = 30000;
    // More helper output than this is not product identification: the helper
    // is stopped and yields nothing.
    static constexpr qint64 maxHelperOutputBytes = 4 * 1024 * 1024;
    // Configuration files are small XML documents; larger ones are not read.
    static constexpr qint64 maxConfigurationBytes = 4 * 1024 * 1024;

    explicit ProductInfoReader(const QString &path = QString(), int helperTimeoutMs = defaultHelperTimeoutMs);
    ~ProductInfoReader();

    ProductInfoReader(const ProductInfoReader &) = delete;
    ProductInfoReader &operator=(const ProductInfoReader &) = delete;

    // Loads the sources on first use, then reads on to the end of the next
    // product record: true with the four values filled, false when the data
    // ends (or is malformed) first. Repeated calls enumerate the records.
    bool readProduct();

    // Resets and tries the three sources; true when one of them yielded data.
    bool load();

    // Marks the reader unloaded, drops the data and the values, stores the path.
    void setPath(const QString &path);
    // The same, and empties the path.
    void clear();

    // The three sources; each returns whether the reader is loaded afterwards.
    bool loadFromHelperProgram();
    bool loadFromLibrary();
    bool loadFromFile();

    // The helper program; GetNivo64 in the recorder's program folder by default.
    void setHelperProgram(const QString &program) { helperProgram = program; }

    const QString &productLine() const { return productLineValue; }
    const QString &release() const { return releaseValue; }
    const QString &master() const { return masterValue; }
    const QString &build() const { return buildValue; }

    // The answers of the helper program (bytes) and of the library (text) as
    // the two sources hand them over; the reader is loaded with them.
    void attachHelperOutput(const QByteArray &output) { attach(output); }
    void attachLibraryAnswer(const QString &answer) { attach(answer); }

    // The text of XML bytes, read by what the bytes are (a byte-order mark,
    // the zero bytes of UTF-16 or UTF-32) and by their declaration where the
    // two agree: 8-bit text that declares UTF-16 is read as 8-bit text. A
    // null text where the XML reader applies the declaration to the bytes
    // itself.
    static QString decodeXml(const QByteArray &xml);

private:
    void clearValues();
    void attach(const QByteArray &xml);
    void attach(const QString &xml);

    bool loaded = false;
    QString path;
    QXmlStreamReader reader;
    QString productLineValue;
    QString releaseValue;
    QString masterValue;
    QString buildValue;

    QString helperProgram;
    int helperTimeoutMs;
};
