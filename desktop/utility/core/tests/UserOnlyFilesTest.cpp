/*
 * Checks the modes that UserOnlyFiles and openStdioFile leave behind: 0600 for files and 0700 for
 * folders they create. Each test sets a known creation mask, works in its own temporary folder,
 * calls the function and reads the mode back from disk. The mask belongs to the whole process, so
 * the UmaskScope has to stay alive until the calls being checked are done.
 */
#include "core/UserOnlyFiles.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Sets the process's file-creation mask for one test and restores it.
class UmaskScope
{
public:
    // umask can only be read by setting it, so this one call both installs the new mask and yields
    // the old one for the destructor.
    explicit UmaskScope(mode_t mask) : previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous); }

private:
    mode_t previous;
};

} // namespace

TEST(UserOnlyFilesTest, FilesAreCreatedAndNarrowedToTheUser)
{
    // With no bits masked off, an ordinary create would leave 0666, so a 0600 result has to come
    // from the code under test.
    const UmaskScope permissive(0);
    QTemporaryDir dir;
    const QString created = dir.filePath(QStringLiteral("new.wav"));
    const QString existing = dir.filePath(QStringLiteral("old.wav"));
    ASSERT_TRUE(TestSupport::writeFile(existing, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0666), 0);

    // The same call has to give a new file 0600 and take the group and other bits off one that
    // already has 0666.
    for (const QString &path : {created, existing}) {
        QFile file(path);
        ASSERT_TRUE(UserOnlyFiles::open(file, QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        EXPECT_EQ(file.write("new"), 3);
        file.close();
        EXPECT_EQ(TestSupport::fileMode(path), 0600) << path.toStdString();
        EXPECT_EQ(TestSupport::readFile(path), QByteArray("new"));
    }
    QFile missing(dir.filePath(QStringLiteral("no/such/folder/file")));
    EXPECT_FALSE(UserOnlyFiles::open(missing, QIODevice::WriteOnly));
}

TEST(UserOnlyFilesTest, FoldersAreCreatedAndNarrowedToTheUser)
{
    const UmaskScope permissive(0);
    QTemporaryDir dir;
    const QString nested = dir.filePath(QStringLiteral("Recordings/session 1"));
    ASSERT_TRUE(UserOnlyFiles::makeFolder(nested));
    EXPECT_EQ(TestSupport::fileMode(nested), 0700);
    // The missing parent it made is the user's alone as well.
    EXPECT_EQ(TestSupport::fileMode(dir.filePath(QStringLiteral("Recordings"))), 0700);

    const QString existing = dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(existing));
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0777), 0);
    // Unlike makeFolders, which the next test shows leaving 0755 in place, makeFolder narrows a
    // folder that already exists.
    ASSERT_TRUE(UserOnlyFiles::makeFolder(existing));
    EXPECT_EQ(TestSupport::fileMode(existing), 0700);

    const QString file = dir.filePath(QStringLiteral("a file"));
    ASSERT_TRUE(TestSupport::writeFile(file, "x"));
    EXPECT_FALSE(UserOnlyFiles::makeFolder(file));
    EXPECT_FALSE(UserOnlyFiles::makeFolder(QString()));
    EXPECT_FALSE(UserOnlyFiles::makeFolders(file + QStringLiteral("/below")));
}

// A data folder the user chose: what the recorder makes of its path is the
// user's alone, what was there keeps the modes the user gave it.
TEST(UserOnlyFilesTest, MakingAChosenPathLeavesExistingFoldersAlone)
{
    // Under 022 a plain mkdir gives 0755, so 0700 on the new folders cannot be the mask's doing.
    const UmaskScope usual(022);
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("Shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    const QString chosen = shared + QStringLiteral("/Lessons/Recordings");
    ASSERT_TRUE(UserOnlyFiles::makeFolders(chosen));
    EXPECT_EQ(TestSupport::fileMode(shared), 0755);
    EXPECT_EQ(TestSupport::fileMode(shared + QStringLiteral("/Lessons")), 0700);
    EXPECT_EQ(TestSupport::fileMode(chosen), 0700);
    ASSERT_TRUE(UserOnlyFiles::makeFolders(shared));
    EXPECT_EQ(TestSupport::fileMode(shared), 0755);
}

TEST(UserOnlyFilesTest, StdioFilesWriteAndReadNonAsciiPathsUserOnly)
{
    const UmaskScope permissive(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Aufnahme ä 録画.bin"));
    FILE *out = openStdioFile(path, "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite("abc", 1, 3, out), 3u);
    std::fclose(out);
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("abc"));
    EXPECT_EQ(TestSupport::fileMode(path), 0600);

    // "rb+" keeps the contents and writes from the start, so one byte turns abc into Xbc.
    FILE *update = openStdioFile(path, "rb+");
    ASSERT_NE(update, nullptr);
    std::fputc('X', update);
    std::fclose(update);
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("Xbc"));

    FILE *in = openStdioFile(path, "rb");
    ASSERT_NE(in, nullptr);
    // The fourth byte stays zero and ends the string for the comparison below.
    char bytes[4] = {};
    EXPECT_EQ(std::fread(bytes, 1, 3, in), 3u);
    EXPECT_EQ(std::fputc('Y', in), EOF); // read only
    std::fclose(in);
    EXPECT_STREQ(bytes, "Xbc");

    // A missing folder, an empty path and an unknown mode each give a null pointer.
    EXPECT_EQ(openStdioFile(dir.filePath(QStringLiteral("missing/file")), "rb"), nullptr);
    EXPECT_EQ(openStdioFile(QString(), "rb"), nullptr);
    EXPECT_EQ(openStdioFile(path, "q"), nullptr);
}
