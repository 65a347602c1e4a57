// Damaged values in a settings file are taken out before Qt's settings
// reader deserializes them; everything Qt itself writes is kept. Each check
// reads the screened text back with QSettings: a value the guard let through
// that names a huge container would make that read allocate gigabytes, which
// the sanitizer reports as a failure of its own.
#include "core/SettingsFileGuard.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QLine>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// The values of every key of an INI file as QSettings reads them.
QVariantMap valuesIn(const QString &path)
{
    // Asking for a key's value is what makes Qt convert its stored text, so reading the keys one
    // by one puts each of them through the settings reader, not just the ones a test goes on to
    // compare.
    QSettings settings(path, QSettings::IniFormat);
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// Order and repeats are kept, so comparing the result with a list of one key also proves that
// nothing else was reported and that the key was not reported twice.
QStringList droppedKeys(const QList<SettingsFileGuard::Dropped> &dropped)
{
    QStringList keys;
    for (const auto &entry : dropped)
        keys << entry.key;
    return keys;
}

// GoogleTest builds a new fixture for each test, so the tests share no files; QTemporaryDir
// deletes the directory with its contents when the fixture is destroyed.
class SettingsFileGuardTest : public ::testing::Test
{
protected:
    // Only forms a path and creates nothing, which the last test needs for its missing file. The
    // name is read as Latin-1, so keep it plain ASCII.
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

} // namespace

// Every kind of value the recorder stores, as Qt writes it, passes the guard
// untouched, byte for byte, and reads back the same.
TEST_F(SettingsFileGuardTest, WhatQtWritesIsKeptByteForByte)
{
    // The 6 milliseconds make the comparison cover the part below a second. The same moment is
    // stored once more in UTC further down.
    const QDateTime local(QDate(2026, 12, 16), QTime(3, 4, 5, 6));
    // Several values are chosen to look dangerous while being good: a text that starts with an at
    // sign, a text and a byte array that contain "@Variant(", commas and quotes that force
    // quoting. The byte array needs its length of 14 (3 bytes, two parentheses, 9 characters)
    // because it starts with a zero byte, where a plain C string would end. The shifted numbers
    // 2^40 and 2^63 do not fit 32 bits, and the second does not fit a signed 64-bit number either.
    // A new kind of stored value belongs in this table.
    const QVariantMap written = {
        {QStringLiteral("1.0/Packages/nextUntitled"), 7},
        {QStringLiteral("1.0/Packages/uploadingPaused"), true},
        {QStringLiteral("1.0/Packages/List/1/title"), QStringLiteral("@home: sketch ; constraints, part \"2\"")},
        {QStringLiteral("1.0/Packages/List/1/description"), QStringLiteral("says @Variant( and @DateTime( inside")},
        {QStringLiteral("1.0/Packages/List/1/datetime"), local},
        {QStringLiteral("1.0/Packages/List/1/uploadUrl"), QUrl(QStringLiteral("https://127.0.0.1:8443/u/4,2?x=@"))},
        {QStringLiteral("1.0/Packages/List/1/tessalineUrl"), QUrl()},
        {QStringLiteral("1.0/Packages/List/1/uploadToken"), QByteArray("\x00\x01\xff()@Variant(", 14)},
        {QStringLiteral("1.0/Packages/List/1/videoResolution"), QSize(1280, 720)},
        {QStringLiteral("1.0/Packages/List/1/imageFilePaths"), QStringList{QStringLiteral("a.png"), QStringLiteral("b,c.png")}},
        {QStringLiteral("1.0/Packages/List/1/rawImageFilePaths"), QStringList{QStringLiteral("only.png")}},
        {QStringLiteral("1.0/Packages/List/1/event log time"), qlonglong(1) << 40},
        {QStringLiteral("1.0/Packages/List/1/audio file offset"), qulonglong(1) << 63},
        {QStringLiteral("1.0/Options/lastUsedCaptureRegion"), QRect(-10, 20, 300, 400)},
        {QStringLiteral("1.0/MainWindow/position"), QPoint(-5, 7)},
        {QStringLiteral("1.0/UploadsWindow/columnWidths"), QVariantList{120, 80, 60}},
        {QStringLiteral("1.0/UploadsWindow/oneWidth"), QVariantList{120}},
        {QStringLiteral("1.0/Kinds/utc"), local.toUTC()},
        {QStringLiteral("1.0/Kinds/offset"), QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::OffsetFromUTC, -3600)},
        {QStringLiteral("1.0/Kinds/nullTime"), QDateTime()},
        {QStringLiteral("1.0/Kinds/date"), QDate(2026, 12, 16)},
        {QStringLiteral("1.0/Kinds/time"), QTime(23, 59, 58)},
        {QStringLiteral("1.0/Kinds/character"), QChar(u'@')},
        {QStringLiteral("1.0/Kinds/real"), 0.1},
        {QStringLiteral("1.0/Kinds/rectOfReals"), QRectF(0.5, 1.5, 2.5, 3.5)},
        {QStringLiteral("1.0/Kinds/sizeOfReals"), QSizeF(0.5, 1.5)},
        {QStringLiteral("1.0/Kinds/pointOfReals"), QPointF(0.5, 1.5)},
        {QStringLiteral("1.0/Kinds/line"), QLine(1, 2, 3, 4)},
        {QStringLiteral("1.0/Kinds/lineOfReals"), QLineF(1, 2, 3, 4.5)},
        {QStringLiteral("1.0/Kinds/map"), QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x")}}},
        {QStringLiteral("1.0/Kinds/nested"), QVariantList{QVariantList{1, QStringLiteral("two")}, QUrl(QStringLiteral("http://h/"))}},
        {QStringLiteral("1.0/Kinds/emptyList"), QVariantList{}},
        {QStringLiteral("1.0/Kinds/control"), QStringLiteral("line\r\nbreak\ttab\x01")},
        {QStringLiteral("mainWindowHandle"), qulonglong(0x1234567)},
    };
    const QString file = path("written.conf");
    {
        // The block ends the writer's life before the file is read: the destructor of QSettings
        // writes out pending changes, and without it the bytes read below could be missing or
        // incomplete.
        QSettings settings(file, QSettings::IniFormat);
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    const QByteArray text = TestSupport::readFile(file);
    QList<SettingsFileGuard::Dropped> dropped;
    // Equality of the whole text is stricter than equality of the values: a guard that merely
    // reformatted a line or changed a line end would fail here.
    EXPECT_EQ(SettingsFileGuard::screened(text, &dropped), text);
    // On failure the message shows the dropped keys, the first reason and the whole file. The test
    // for emptiness inside it is needed because first() must not be called on an empty list.
    EXPECT_TRUE(dropped.isEmpty()) << droppedKeys(dropped).join(QLatin1Char(' ')).toStdString() << "\n"
                                   << (dropped.isEmpty() ? "" : dropped.first().reason.toStdString()) << "\n"
                                   << text.toStdString();
    const QVariantMap read = valuesIn(file);
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        // Of the lists in the table only Kinds/emptyList matches this. It is left out of the
        // comparison of values, but its line has already been compared byte for byte.
        if (it.value().typeId() == QMetaType::QVariantList && it.value().toList().isEmpty())
            continue; // Qt writes an empty list as no value
        EXPECT_EQ(read.value(it.key()), it.value()) << it.key().toStdString();
    }
}

// One damaged line among good ones: the guard takes out that entry alone,
// names its key, and Qt reads every other key as before. The first case is
// the line that stopped the recorder at every start.
TEST_F(SettingsFileGuardTest, ADamagedEntryIsTakenOutAndTheRestKept)
{
    const QByteArray before = "[General]\n"
                              "mainWindowHandle=4660\n"
                              "\n"
                              "[1.0]\n"
                              "Packages\\List\\1\\title=Kept\n"
                              "Packages\\List\\1\\uploadUrl=\"@Variant(\\0\\0\\0\\x11\\0\\0\\0\\xfhttps://h/u/4,2)\"\n"
                              "Packages\\List\\size=1\n";
    // Starts with a key that still belongs to [1.0], right behind the damaged line. If the guard
    // removed too much, this line would go first. The comment, the empty line and the next group
    // must survive as well.
    const QByteArray after = "Web\\Upload=https://127.0.0.1:8443\n"
                             "; a comment\n"
                             "\n"
                             "[2.0]\n"
                             "other=@Size(3 4)\n";
    // In the @Variant( form the bytes are a kind number of four bytes, highest byte first, and
    // then the value; lists, maps and texts start with a four-byte count or length. So
    // \0\0\0\t\x7f\xff\xff\xff is a list (kind 9) that claims 2147483647 elements and holds none.
    // The later spellings mostly carry this same list and vary only how the file writes it.
    const struct {
        const char *name;
        // Given without its final line end, which the loop adds. Cases j and k span two lines,
        // through an open quote and a backslash at the line's end, and both lines must go. Sizes
        // that do not add up: the cut text claims 8 bytes and has 2, the cut address claims 0x100
        // = 256 and has 5, and the number 5 is followed by one byte too many.
        QByteArray line;
        // The key as QSettings names it: the group in front, and slashes where the file has
        // backslashes. A commented-out line has no key, so its entry carries a fixed text instead.
        const char *key;
        // Empty by default, meaning the line goes together with its line end. Only case i sets it,
        // because there a comment follows the value on the same line and is kept.
        QByteArray remains = QByteArray(); // what stays of the line
    } cases[] = {
        {"a date and time naming a polygon of a huge count",
         "Packages\\nextUntitled=@DateTime(\\0\\0\\0V\\xd3\\x66!\\xcb)", "1.0/Packages/nextUntitled"},
        {"a list of 2^31 values", "Options\\lastUsedCaptureRegion=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)",
         "1.0/Options/lastUsedCaptureRegion"},
        {"a list of texts of 2^31 texts", "UploadsWindow\\columnWidths=@Variant(\\0\\0\\0\\v\\x80\\0\\0\\0)",
         "1.0/UploadsWindow/columnWidths"},
        {"a map with more entries than bytes", "Kinds\\map=@Variant(\\0\\0\\0\\b\\0\\0\\0\\x2\\0\\0\\0\\x2\\0\\x61\\0\\0\\0\\x2\\0\\0\\0\\x1)",
         "1.0/Kinds/map"},
        {"a list nested in a list, its count huge",
         "Kinds\\nested=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)", "1.0/Kinds/nested"},
        {"a kind of the picture module (an image)", "Kinds\\image=@Variant(\\0\\0\\0\\x46\\0\\0\\0\\0)",
         "1.0/Kinds/image"},
        {"a kind by its name", "Kinds\\byName=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\tQPolygon\\0\\x7f\\xff\\xff\\xff)",
         "1.0/Kinds/byName"},
        {"an invalid kind", "Kinds\\invalid=@Variant(\\0\\0\\0\\0)", "1.0/Kinds/invalid"},
        {"a text cut short", "Kinds\\text=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x8\\0\\x61)", "1.0/Kinds/text"},
        {"an address cut short", "Packages\\List\\1\\tessalineUrl=@Variant(\\0\\0\\0\\x11\\0\\0\\x1\\0https)",
         "1.0/Packages/List/1/tessalineUrl"},
        {"bytes after the value", "Kinds\\number=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5\\0)", "1.0/Kinds/number"},
        {"a date and time in a named time zone",
         "Packages\\List\\1\\datetime=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x84\\xe2\\0\\x38\\xc3@\\x3\\0\\0\\0"
         "\\x18\\0\\x45\\0u\\0r\\0o\\0p\\0\\x65\\0/\\0P\\0\\x61\\0r\\0i\\0s)",
         "1.0/Packages/List/1/datetime"},
        {"a date and time form holding a number", "Kinds\\dt=@DateTime(\\0\\0\\0\\x2\\0\\0\\0\\0\\x5)", "1.0/Kinds/dt"},
        {"unescaped bytes in the value", "Kinds\\raw=@Variant(\\0\\0\\0\t\xff\xff\xff\xff)", "1.0/Kinds/raw"},
        {"a character that is no byte", "Kinds\\wide=@Variant(\\0\\0\\0\\x109\\x7f\\xff\\xff\\xff)", "1.0/Kinds/wide"},
        // Spellings that Qt's reader also takes for a serialized value.
        {"an escaped at sign", "Kinds\\a=\\x40Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)", "1.0/Kinds/a"},
        {"an at sign in octal", "Kinds\\b=\\100Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)", "1.0/Kinds/b"},
        {"an at sign of more than 16 bits", "Kinds\\c=\\x10040Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)", "1.0/Kinds/c"},
        {"a dropped escape before it", "Kinds\\d=\\@@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)", "1.0/Kinds/d"},
        {"quoted", "Kinds\\e=\"@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\"", "1.0/Kinds/e"},
        {"quoted in part", "Kinds\\f=@Vari\"ant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\"", "1.0/Kinds/f"},
        {"an element of a list", "Kinds\\g=a,  @Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff) ", "1.0/Kinds/g"},
        {"the closing parenthesis escaped", "Kinds\\h=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff\\x29", "1.0/Kinds/h"},
        {"a comment after it", "Kinds\\i=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff);x", "1.0/Kinds/i", ";x\n"},
        {"a quote over the line's end", "Kinds\\j=\"x\n\",@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)", "1.0/Kinds/j"},
        {"an escape without digits inside the word", "Kinds\\m=@Var\\xiant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)",
         "1.0/Kinds/m"},
        {"a line continued", "Kinds\\k=@Vari\\\nant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)", "1.0/Kinds/k"},
        {"in a comment", "; Kinds\\l=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)", "(a line without a key)"},
    };
    for (const auto &c : cases) {
        // Adds the case's name to each failure in this round; the comparisons below print only
        // values, which look alike in many cases.
        SCOPED_TRACE(c.name);
        const QByteArray text = before + c.line + "\n" + after;
        // Declared inside the loop so that each case starts with an empty list and reports from an
        // earlier case cannot mix in.
        QList<SettingsFileGuard::Dropped> dropped;
        const QByteArray kept = SettingsFileGuard::screened(text, &dropped);
        EXPECT_EQ(droppedKeys(dropped), QStringList{QString::fromLatin1(c.key)});
        // Fixes the exact bytes around the gap: no empty line stays behind and neither neighbour
        // changes.
        EXPECT_EQ(kept, before + c.remains + after);

        const QString file = path("damaged.conf");
        // ASSERT rather than EXPECT: if writing failed, the checks below would read what an
        // earlier case left under the same name.
        ASSERT_TRUE(TestSupport::writeFile(file, kept));
        const QVariantMap read = valuesIn(file);
        EXPECT_EQ(read.value(QStringLiteral("1.0/Packages/List/1/title")), QStringLiteral("Kept"));
        // The comma in the address stands inside quotes, so it does not split the value into a
        // list.
        EXPECT_EQ(read.value(QStringLiteral("1.0/Packages/List/1/uploadUrl")),
                  QUrl(QStringLiteral("https://h/u/4,2")));
        // Being found under 1.0 shows that the key after the gap is still a line of its own and
        // still in its group.
        EXPECT_EQ(read.value(QStringLiteral("1.0/Web/Upload")), QStringLiteral("https://127.0.0.1:8443"));
        EXPECT_EQ(read.value(QStringLiteral("2.0/other")), QSize(3, 4));
        // Plain numbers come back from an INI file as text, hence the conversion before comparing.
        EXPECT_EQ(read.value(QStringLiteral("mainWindowHandle")).toInt(), 4660);
    }
}

// Serialized values spelled otherwise than Qt spells them, but whole and of a
// kind the recorder writes, are what Qt reads them as: they stay.
TEST_F(SettingsFileGuardTest, OddSpellingsOfAGoodValueStay)
{
    // A length of \xff\xff\xff\xff is how Qt's data stream marks a null byte array, so no bytes
    // follow it and these addresses are whole, unlike a count of \x7f\xff\xff\xff. The last two
    // cases do spell such a huge list, but Qt reads them as text: a doubled at sign stands for a
    // single one, and the form counts only at the start of a value.
    const struct {
        const char *name;
        QByteArray line;
    } cases[] = {
        {"escaped at sign", "k=\\x40Variant(\\0\\0\\0\\x11\\xff\\xff\\xff\\xff)"},
        {"quoted", "k=\"@Variant(\\0\\0\\0\\x11\\xff\\xff\\xff\\xff)\""},
        {"spaces around", "k=   @Variant(\\0\\0\\0\\x11\\xff\\xff\\xff\\xff)   "},
        {"text starting with the form, as Qt writes it", "k=@@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
        {"the form inside a text", "k=see @Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A key follows the tested line, so a guard that ran on past its end would change the text
        // too.
        const QByteArray text = "[1.0]\n" + c.line + "\nafter=1\n";
        QList<SettingsFileGuard::Dropped> dropped;
        EXPECT_EQ(SettingsFileGuard::screened(text, &dropped), text);
        EXPECT_TRUE(dropped.isEmpty());
    }
}

// The file itself: written again without the damaged entry, user-only as it
// was; a file without damage is not written at all.
TEST_F(SettingsFileGuardTest, TheFileIsWrittenAgainOnlyWhenDamaged)
{
    const QString file = path("Vidorra.conf");
    const QByteArray good = "[1.0]\nPackages\\nextUntitled=3\nOptions\\recordAudio=false\n";
    ASSERT_TRUE(TestSupport::writeFile(file, good));
    // Set explicitly, since the permissions of a new file otherwise depend on the umask of whoever
    // runs the test.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QDateTime written = QFileInfo(file).lastModified();
    QString error;
    EXPECT_TRUE(SettingsFileGuard::screenFile(file, &error).isEmpty());
    // The empty list alone would not tell "nothing to drop" from "could not be read"; the empty
    // error text settles it.
    EXPECT_TRUE(error.isEmpty());
    // A new QFileInfo is needed for the second look, because an existing one may answer from its
    // cache.
    EXPECT_EQ(QFileInfo(file).lastModified(), written);

    // The damaged line sits between two good ones, and its group comes from the [1.0] header in
    // the good part, as the reported key below shows.
    ASSERT_TRUE(TestSupport::writeFile(
        file, good + "Packages\\List\\1\\state=@DateTime(\\0\\0\\0V\\xd3\\x66!\\xcb)\nPackages\\List\\size=1\n"));
    // Set once more so that the check of the permissions after screening does not depend on how
    // the helper writes the file.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const auto dropped = SettingsFileGuard::screenFile(file, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(droppedKeys(dropped), QStringList{QStringLiteral("1.0/Packages/List/1/state")});
    EXPECT_EQ(TestSupport::readFile(file), good + "Packages\\List\\size=1\n");
    const QFileDevice::Permissions permissions = QFile::permissions(file);
    EXPECT_TRUE(permissions.testFlag(QFileDevice::ReadOwner) && permissions.testFlag(QFileDevice::WriteOwner));
    // Tests for the absence of group and other rights instead of comparing the whole set, since Qt
    // may also report the flags of the current user next to those of the owner.
    EXPECT_FALSE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                | QFileDevice::WriteOther));
    // A path without a file gives an empty list too, so a caller need not check for the file
    // first.
    EXPECT_TRUE(SettingsFileGuard::screenFile(path("missing.conf"), &error).isEmpty());
}
