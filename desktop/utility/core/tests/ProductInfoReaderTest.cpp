/*
 * Checks which source ProductInfoReader takes its XML from and how it turns that XML into product
 * records. The sources are a helper program, a library, the configuration file and, without a
 * path, a package query; the tests give them different product lines, so the answer shows where it
 * came from. The fixture lays out the files and the settings that steer this choice. Callers step
 * through the records with readProduct and read the fields of the current one until it returns
 * false. Further tests cover text encodings, a helper that hangs or prints too much, and paths
 * that must not be read.
 */
#include "core/ProductInfoReader.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <vector>

namespace {

using Record = std::array<QString, 4>; // product line, release, master, build

// Steps through the reader to its end and copies each record, as the getters show only the current
// one. The limit of five ends the loop even if readProduct never returns false; no test here
// expects more than two records.
std::vector<Record> allRecords(ProductInfoReader &reader)
{
    std::vector<Record> records;
    while (records.size() < 5 && reader.readProduct())
        records.push_back({reader.productLine(), reader.release(), reader.master(), reader.build()});
    return records;
}

// Gives each test its own temporary directory, removed when dir is destroyed. The settings file
// lies outside it, so a test that needs no settings has to remove that file itself.
class ProductInfoReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // directory that was not created.
        ASSERT_TRUE(dir.isValid());
        settingsPath = qEnvironmentVariable("XDG_CONFIG_DIRS") + QStringLiteral("/Quorvane/NIVO.conf");
        QDir().mkpath(QFileInfo(settingsPath).path());
        qputenv("NIVO_STANDIN_DATA", dir.filePath(QStringLiteral("nivo-values.txt")).toUtf8());
        // The space in the directory name is intended: the path also serves as a key in the
        // settings file and must be matched whole.
        configPath = dir.filePath(QStringLiteral("Host Dir/nivoconfig.xml"));
        QDir().mkpath(QFileInfo(configPath).path());
    }

    // Replaces the whole settings file. A line "path=library" names the library the helper program
    // uses for that configuration file, and "Library=" names the one the reader loads itself. A
    // failed ASSERT leaves only this function, not the calling test.
    void writeSettings(const QString &values)
    {
        ASSERT_TRUE(TestSupport::writeFile(settingsPath, (QStringLiteral("[General]\n") + values).toUtf8()));
    }

    // The stand-in answers the configuration path with product line "helper
    // or library" and the package query with "package"; the file itself says
    // "file".
    void writeSources()
    {
        ASSERT_TRUE(TestSupport::writeFile(dir.filePath(QStringLiteral("nivo-values.txt")),
            ("@value " + configPath.toUtf8() + "\n"
             "<nivovalue type=\"product\"><level name=\"productline\" id=\"helper or library\"/></nivovalue>\n"
             "@package\n<NIVO><ProductLine value=\"package\"/></NIVO>\n")));
        ASSERT_TRUE(TestSupport::writeFile(configPath, "<NIVO><ProductLine value=\"file\"/></NIVO>"));
    }

    // Writes a shell script to stand in for the helper program and returns its path for
    // setHelperProgram. The execute permission is needed for it to be started. A second call in
    // the same test would overwrite the first script.
    QString writeScript(const QByteArray &body)
    {
        const QString path = dir.filePath(QStringLiteral("fake-helper"));
        TestSupport::writeFile(path, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    QTemporaryDir dir;
    QString settingsPath;
    QString configPath;
};

TEST_F(ProductInfoReaderTest, ReadsBothRecordFormsInOrder)
{
    const QString f1 = QStringLiteral(
        "<nivovalue type=\"product\"><level name=\"productline\" id=\"PL\"/><level name=\"release\" id=\"R\"/>"
        "<level name=\"master\" id=\"M\"/><level name=\"build\" id=\"B\"/><level name=\"other\" id=\"X\"/></nivovalue>");
    const QString f2 = QStringLiteral(
        "<NIVO><ProductLine value=\"pl\"/><Release value=\"r\"/><Master value=\"m\"/><Build value=\"b\"/></NIVO>");
    // A record counts once its end tag has been read: "never closed" yields nothing, while an
    // error after a complete record leaves that record valid. Values found outside a record are
    // dropped, so neither the build "early" nor the build "7" appears in a result.
    const struct {
        const char *what;
        QString xml;
        std::vector<Record> expected;
    } cases[] = {
        {"form 1", f1, {{"PL", "R", "M", "B"}}},
        {"form 2", f2, {{"pl", "r", "m", "b"}}},
        {"two records", "<root>" + f1 + f2 + "</root>", {{"PL", "R", "M", "B"}, {"pl", "r", "m", "b"}}},
        {"level before any record", "<root><level name=\"build\" id=\"early\"/>"
                                    "<nivovalue type=\"product\"><level name=\"release\" id=\"1\"/></nivovalue></root>",
         {{"", "1", "", ""}}},
        {"not a product", "<nivovalue type=\"feature\"><level name=\"build\" id=\"9\"/></nivovalue>", {}},
        {"a record clears earlier values", "<root><Build value=\"7\"/><NIVO><Release value=\"2\"/></NIVO></root>",
         {{"", "2", "", ""}}},
        {"malformed", "<NIVO><Release value=\"2\"></NIVO>", {}},
        {"never closed", "<NIVO><Release value=\"2\"/>", {}},
        {"malformed after a record", "<r>" + f2 + "<NIVO></r>", {{"pl", "r", "m", "b"}}},
        {"empty file", "", {}},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(TestSupport::writeFile(configPath, c.xml.toUtf8()));
        ProductInfoReader reader(configPath);
        EXPECT_EQ(allRecords(reader), c.expected) << c.what;
        // allRecords may also stop at its limit, so this further call shows that the reader is
        // really at its end.
        EXPECT_FALSE(reader.readProduct()) << c.what; // stays at the end
    }
}

TEST_F(ProductInfoReaderTest, ReadsXmlThatDeclaresUtf16)
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                       "<NIVO><ProductLine value=\"Zeichnen \u00e4\"/><Build value=\"7\"/></NIVO>");
    // Takes the string's memory as it is, two bytes for each UTF-16 unit. The units are in the
    // machine's own order, so the name is right on a little-endian machine.
    QByteArray littleEndian(reinterpret_cast<const char *>(xml.utf16()), xml.size() * 2);
    QByteArray bigEndian;
    // Swaps the two bytes of each unit: for the pair at 0 and 1, byte 1 goes first and byte 0
    // follows.
    for (qsizetype i = 0; i < littleEndian.size(); i += 2)
        bigEndian += littleEndian.mid(i + 1, 1) + littleEndian.mid(i, 1);
    // The declaration alone cannot decide the decoding, as it names UTF-16 in all rows. The
    // Latin-1 row is the hardest: its "ä" is the single byte E4, which is not valid UTF-8 before a
    // quotation mark, so the reader has to fall back once more.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"little-endian with a byte-order mark", QByteArray("\xff\xfe", 2) + littleEndian},
        {"big-endian with a byte-order mark", QByteArray("\xfe\xff", 2) + bigEndian},
        {"little-endian without a mark", littleEndian},
        {"big-endian without a mark", bigEndian},
        // The declaration says UTF-16, the bytes are 8-bit text.
        {"UTF-8", xml.toUtf8()},
        {"UTF-8 with a byte-order mark", "\xef\xbb\xbf" + xml.toUtf8()},
        {"Latin-1", xml.toLatin1()},
        {"lower-case declaration in single quotes",
         xml.toUtf8().replace("encoding=\"UTF-16\"", "encoding='utf-16'")},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(TestSupport::writeFile(configPath, c.bytes));
        ProductInfoReader reader(configPath);
        // Whatever the encoding, the same single record must come out, with release and master
        // empty because the XML does not give them.
        EXPECT_EQ(allRecords(reader), (std::vector<Record>{{QStringLiteral("Zeichnen \u00e4"), "", "", "7"}})) << c.what;
    }
}

// The library answers in UTF-16 text and the helper prints that text as
// UTF-8; either may keep the declaration of a UTF-16 document.
TEST_F(ProductInfoReaderTest, HelperAndLibraryAnswersThatDeclareUtf16)
{
    ASSERT_TRUE(TestSupport::writeFile(dir.filePath(QStringLiteral("nivo-values.txt")),
        "@value " + configPath.toUtf8() + "\n<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
        "<nivovalue type=\"product\"><level name=\"productline\" id=\"Zeichnen \xc3\xa4\"/></nivovalue>\n"));
    // The file answers differently on purpose: if the reader gave up on the UTF-16 declaration and
    // fell back to the file, the product line would be "file".
    ASSERT_TRUE(TestSupport::writeFile(configPath, "<NIVO><ProductLine value=\"file\"/></NIVO>"));
    const QString standin = QStringLiteral(NIVO_STANDIN_LIBRARY);
    // Each row leaves one route open. In the first, the library loaded directly lacks the
    // function; in the second, the helper is pointed at a library that does not exist.
    const struct {
        const char *what;
        QString settings;
    } cases[] = {
        {"helper", configPath + "=" + standin + "\nLibrary=" + QStringLiteral(LIBRARY_WITHOUT_FUNCTION) + "\n"},
        {"library", configPath + "=" + dir.filePath("missing.so") + "\nLibrary=" + standin + "\n"},
    };
    for (const auto &c : cases) {
        writeSettings(c.settings);
        ProductInfoReader reader(configPath);
        ASSERT_TRUE(reader.readProduct()) << c.what;
        EXPECT_EQ(reader.productLine(), QStringLiteral("Zeichnen \u00e4")) << c.what;
    }
}

TEST_F(ProductInfoReaderTest, TakesTheFirstSourceThatAnswers)
{
    writeSources();
    const QString standin = QStringLiteral(NIVO_STANDIN_LIBRARY);
    const QString noFunction = QStringLiteral(LIBRARY_WITHOUT_FUNCTION);
    // The rows go down the order of preference: helper, library, then the file. The path is
    // matched against the settings without regard to case. The bare library name ends with the
    // file's own answer, and the package is asked when the path is empty.
    const struct {
        const char *what;
        QString settings; // empty: no settings file
        QString path;
        QString expected; // product line of the first record
    } cases[] = {
        // The library cannot answer, so the answer comes from the helper program.
        {"helper", configPath + "=" + standin + "\nLibrary=" + noFunction + "\n", configPath, "helper or library"},
        {"helper, name in another case", configPath.toUpper() + "=" + standin + "\nLibrary=" + noFunction + "\n",
         configPath, "helper or library"},
        {"library after a silent helper", configPath + "=" + dir.filePath("missing.so") + "\nLibrary=" + standin + "\n",
         configPath, "helper or library"},
        {"library found by a bare name", "Library=libnivo.so\n", configPath, "file"},
        {"file without settings", "", configPath, "file"},
        {"package without a path", "Library=" + standin + "\n", "", "package"},
    };
    for (const auto &c : cases) {
        // Removes the previous row's settings first; otherwise the row without settings would
        // still be answered by a library.
        QFile::remove(settingsPath);
        if (!c.settings.isEmpty())
            writeSettings(c.settings);
        ProductInfoReader reader(c.path);
        ASSERT_TRUE(reader.readProduct()) << c.what;
        EXPECT_EQ(reader.productLine(), c.expected) << c.what;
    }
}

TEST_F(ProductInfoReaderTest, HelperThatOverrunsItsTimeOutIsKilled)
{
    writeSources();
    writeSettings(configPath + "=" + QStringLiteral(NIVO_STANDIN_LIBRARY) + "\n");
    const QString pidFile = dir.filePath(QStringLiteral("helper.pid"));
    ProductInfoReader reader(configPath, 300);
    // The script notes its process number and then turns into sleep through exec, which keeps that
    // number. Without exec, sleep would be a child process and the noted number would belong to
    // the shell.
    reader.setHelperProgram(writeScript("echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 60"));

    ASSERT_TRUE(reader.readProduct());
    // After the time-out the reader goes on to the next source; the settings name no library, so
    // that is the file.
    EXPECT_EQ(reader.productLine(), QStringLiteral("file"));
    const pid_t helperPid = TestSupport::readFile(pidFile).trimmed().toInt();
    // An empty or unreadable number file converts to 0, and kill with 0 would address the test's
    // own process group.
    ASSERT_GT(helperPid, 0);
    // Signal 0 sends nothing and only asks whether the process exists. A killed process that
    // nobody has waited for still exists, so -1 shows that the reader collected it as well.
    EXPECT_EQ(kill(helperPid, 0), -1); // gone, and reaped
}

TEST_F(ProductInfoReaderTest, HelperOutputBeyondTheCapIsIgnored)
{
    writeSources();
    writeSettings(configPath + "=" + QStringLiteral(NIVO_STANDIN_LIBRARY) + "\n");
    ProductInfoReader reader(configPath);
    // Prints exactly one byte more than the cap, the smallest output that has to be refused.
    reader.setHelperProgram(writeScript(
        "exec head -c " + QByteArray::number(ProductInfoReader::maxHelperOutputBytes + 1) + " /dev/zero"));

    ASSERT_TRUE(reader.readProduct());
    EXPECT_EQ(reader.productLine(), QStringLiteral("file"));
}

TEST_F(ProductInfoReaderTest, OnlyBoundedRegularFilesAreRead)
{
    const QString big = dir.filePath(QStringLiteral("big.xml"));
    QByteArray content = "<NIVO><Build value=\"1\"/></NIVO>";
    // The padding alone is as long as the limit, so the record in front pushes the file over it.
    // Spaces after the root element are valid XML, which leaves the size as the only reason to
    // refuse it.
    content += QByteArray(ProductInfoReader::maxConfigurationBytes, ' ');
    ASSERT_TRUE(TestSupport::writeFile(big, content));
    const QString fifo = dir.filePath(QStringLiteral("fifo.xml"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // The FIFO has no writer, so a plain open for reading would wait forever, and /dev/zero never
    // ends. The reader must therefore look at the kind of file before it reads, or this test would
    // hang.
    for (const QString &path : {big, dir.path(), fifo, QStringLiteral("/dev/zero"), dir.filePath("missing.xml"), QString()}) {
        ProductInfoReader reader(path);
        // Other tests call readProduct without load, as it loads on demand; here both must report
        // the failure.
        EXPECT_FALSE(reader.load()) << qPrintable(path);
        EXPECT_FALSE(reader.readProduct()) << qPrintable(path);
    }
}

TEST_F(ProductInfoReaderTest, SetPathStartsAfreshAndClearForgetsThePath)
{
    ASSERT_TRUE(TestSupport::writeFile(configPath, "<NIVO><Build value=\"1\"/></NIVO>"));
    const QString other = dir.filePath(QStringLiteral("other.xml"));
    ASSERT_TRUE(TestSupport::writeFile(other, "<NIVO><Build value=\"2\"/></NIVO>"));

    ProductInfoReader reader(configPath);
    ASSERT_TRUE(reader.readProduct());
    EXPECT_EQ(reader.build(), QStringLiteral("1"));
    reader.setPath(other);
    // The old record is gone as soon as the path changes, before anything is read from the new
    // file.
    EXPECT_EQ(reader.build(), QString());
    ASSERT_TRUE(reader.readProduct());
    EXPECT_EQ(reader.build(), QStringLiteral("2"));
    reader.clear();
    // The file is still there, so the failure shows that the path itself was forgotten.
    EXPECT_FALSE(reader.readProduct());
}

} // namespace
