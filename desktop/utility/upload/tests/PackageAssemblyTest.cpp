/*
 * Assembles upload packages from real files in temporary folders and examines the resulting
 * archives from outside, with unzip, a directory reader and a manifest check. Most package tests
 * follow one path: fill an UploadPackage, bring it to the ready state, call assemblePackage, then
 * compare the state, the files on disk and the archive's content. Between them they pin down when
 * assembly is refused, what a failure leaves behind and how the manifest describes its files. The
 * last test drives ZipFile directly, without a package.
 */
#include "upload/UploadPackage.h"
#include "upload/ZipFile.h"

#include "core/BuildInfo.h"
#include "core/TimeCode.h"
#include "support/PackageArchiveCheck.h"
#include "support/PostProcessRun.h"
#include "support/SessionFixture.h"
#include "support/SessionFolder.h"
#include "support/ZipDirectory.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <functional>

namespace {

using P = UploadPackage;

// A package over the small files of a session folder, ready to assemble.
void makeReadyToAssemble(UploadPackage &package)
{
    package.setState(P::processingComplete);
    package.setReadyToAssemble();
}

// writeManifest is called between the start and the end of a document, so both are written here.
// The writer encodes a byte array as UTF-8, which is why the result is decoded that way.
QString manifestOf(const UploadPackage &package)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    package.writeManifest(writer);
    writer.writeEndDocument();
    return QString::fromUtf8(xml);
}

// Keeps the order in which the directory reader returns the entries, so a comparison with a list
// also checks their sequence.
QStringList entryNames(const QString &zipPath)
{
    QStringList names;
    for (const ZipDirectory::Entry &entry : ZipDirectory::read(zipPath))
        names.append(entry.name);
    return names;
}

} // namespace

// A recording processed by the real post-processor is packed with its
// manifest; independent tools accept the archive, the manifest and the media
// inside it, and every listed digest matches the file.
TEST(PackageAssembly, ProcessedRecordingBecomesAnArchiveThatToolsAccept)
{
    // The session folder lies one level below the temporary root, which leaves room beside it for
    // the unpacked files in "out". Everything goes when root is destroyed.
    QTemporaryDir root;
    const QString folder = QDir(root.path()).filePath(QStringLiteral("2026-12-14-10-00-00"));
    ASSERT_TRUE(QDir().mkpath(folder));
    SessionFixture::Session session;
    session.audioBlocks = SessionFixture::toneBlocks(session.frameCount, 4);
    const QString raw = SessionFixture::write(folder, session);
    const PostProcessRun::Result processed =
        PostProcessRun::run(raw, SessionFixture::audioFile(folder), SessionFixture::eventLogFile(folder));
    // An assertion and not an expectation: the paths, the size and the duration used below all
    // come from this result.
    ASSERT_TRUE(processed.completed);

    const QDir dir(folder);
    ASSERT_TRUE(TestSupport::writeFile(dir.filePath(QStringLiteral("waypoints.xml")),
                                       "<?xml version=\"1.0\"?>\n<waypoints><waypoint time=\"1.5\"/></waypoints>\n"));
    ASSERT_TRUE(TestSupport::writeFile(dir.filePath(QStringLiteral("keyboard_events.json")), "{\"events\":[],\"id\":9}"));
    // A real PNG and not filler bytes, because the archive check also looks at the media.
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("00000001.png"))));

    // The title and description hold "&", "<", ">", quotes and a non-ASCII letter. They must
    // survive XML escaping and UTF-8 encoding to compare equal after the manifest is read back.
    UploadPackage package;
    package.setDirectoryPath(folder);
    package.setTitle(QStringLiteral("Bracket & <flange> ü"));
    package.setDescription(QStringLiteral("A \"quoted\" description"));
    package.setDatetime(QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0), Qt::UTC));
    package.setDuration(processed.duration);
    package.setSharingOption(P::unlisted);
    package.setVideoPath(processed.video, processed.size);
    package.setAudioPath(processed.audio);
    package.setWaypointsPath(dir.filePath(QStringLiteral("waypoints.xml")));
    package.setEditLogPath(processed.editList);
    package.setProcessedInputLogPath(dir.filePath(QStringLiteral("keyboard_events.json")));
    package.setImageFilePaths({dir.filePath(QStringLiteral("00000001.png"))});
    makeReadyToAssemble(package);

    // An empty path makes the package choose the place itself: "package.zip" in its own directory,
    // as the next checks expect.
    ASSERT_TRUE(package.assemblePackage(QString()));
    const QString zipPath = dir.filePath(QStringLiteral("package.zip"));
    EXPECT_EQ(package.state(), P::assemblyComplete);
    EXPECT_EQ(package.packagePath(), zipPath);
    EXPECT_EQ(package.packageSize(), QFileInfo(zipPath).size());
    // No ".part" file may remain beside the finished archive.
    EXPECT_FALSE(QFileInfo::exists(zipPath + QStringLiteral(".part")));

    const PackageArchiveCheck::Result check = PackageArchiveCheck::check(zipPath, root.filePath(QStringLiteral("out")));
    ASSERT_TRUE(check.failure.isEmpty()) << check.failure.toStdString();
    // The order matters: the manifest comes first, then the files in the order in which the
    // manifest lists them.
    const QStringList expectedEntries = {
        QStringLiteral("manifest.xml"), QFileInfo(processed.video).fileName(), QFileInfo(processed.audio).fileName(),
        QStringLiteral("waypoints.xml"), QFileInfo(processed.editList).fileName(),
        QStringLiteral("keyboard_events.json"), QStringLiteral("00000001.png")};
    EXPECT_EQ(check.entries, expectedEntries);
    // Six files against seven entries, because the manifest does not list itself. The count is
    // asserted since the loop below indexes roles and types with it.
    ASSERT_EQ(check.files.size(), 6);
    const QStringList roles = {QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("waypoints"),
                               QStringLiteral("edits"), QStringLiteral("input-events"), QStringLiteral("image")};
    const QStringList types = {QStringLiteral("video/webm"), QStringLiteral("application/ogg"),
                               QStringLiteral("text/xml"), QStringLiteral("text/plain"),
                               QStringLiteral("application/json"), QStringLiteral("image/png")};
    for (int i = 0; i < check.files.size(); ++i) {
        EXPECT_EQ(check.files[i].role, roles[i]);
        EXPECT_EQ(check.files[i].type, types[i]);
        // Shifted by one to skip the manifest: file 0, the video, is entry 1.
        EXPECT_EQ(check.files[i].path, expectedEntries[i + 1]);
    }
    // Compares the frames found in the packed video with those the recorded session should
    // produce, so a video cut short would show here.
    EXPECT_EQ(check.videoFrames, int(SessionFixture::expectedFrames(session).size()));
    EXPECT_EQ(check.values.value(QStringLiteral("title")), package.title());
    EXPECT_EQ(check.values.value(QStringLiteral("description")), package.description());
    // The time was set as UTC and has to appear with the "Z" suffix, without conversion to the
    // local zone.
    EXPECT_EQ(check.values.value(QStringLiteral("datetime")), QStringLiteral("2026-12-14T10:00:00Z"));
    EXPECT_EQ(check.values.value(QStringLiteral("sharing/option")), QStringLiteral("unlisted"));
    EXPECT_EQ(check.values.value(QStringLiteral("video/width")), QString::number(processed.size.width()));
    EXPECT_EQ(check.values.value(QStringLiteral("video/height")), QString::number(processed.size.height()));
    EXPECT_EQ(check.values.value(QStringLiteral("audio/src")), QFileInfo(processed.audio).fileName());
    EXPECT_EQ(check.values.value(QStringLiteral("manifest/version")), QStringLiteral("1.0"));
    EXPECT_EQ(check.values.value(QStringLiteral("platform")), QStringLiteral("Win32"));
    EXPECT_EQ(check.values.value(QStringLiteral("version")), QStringLiteral("3.6 (Vidorra Recorder)"));
    const QString build = check.values.value(QStringLiteral("build"));
    EXPECT_EQ(build, BuildInfo::buildText());
    // The pattern also fixes the spacing: exactly one space stands before the day, so a
    // single-digit day padded with a second space, as __DATE__ gives it, would not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} \\d{1,2} \\d{4} \\d\\d:\\d\\d:\\d\\d \\(\\d+\\)$"))
                    .match(build)
                    .hasMatch())
        << build.toStdString();

    // Only the manifest and the waypoints are deflated; every name is
    // flagged as UTF-8; no entry carries the "text" attribute.
    const QList<ZipDirectory::Entry> entries = ZipDirectory::read(zipPath);
    // Asserted first, so that a missing entry is reported as such and the loop does not pass over
    // fewer entries than expected.
    ASSERT_EQ(entries.size(), expectedEntries.size());
    for (const ZipDirectory::Entry &entry : entries) {
        // The choice does not follow from being text: the edit list and the JSON event log are
        // text too, but are stored.
        const bool deflated = entry.name == QLatin1String("manifest.xml") || entry.name == QLatin1String("waypoints.xml");
        // In a ZIP directory method 8 is deflate and 0 is stored.
        EXPECT_EQ(entry.method, deflated ? 8 : 0) << entry.name.toStdString();
        // Bit 11 is expected even on names that are plain ASCII.
        EXPECT_EQ(entry.flags & 0x800, 0x800) << entry.name.toStdString();
        EXPECT_EQ(entry.internalAttributes, 0) << entry.name.toStdString();
    }
}

// The rules of the manifest and of a successful or refused assembly, on the
// small files of a session folder.
TEST(PackageAssembly, ManifestAndArchiveFollowTheFilesOnDisk)
{
    // One row of the table. arrange changes the filled session or package before anything is
    // written. assembles decides the expected result, the final state and whether an archive
    // exists. verify may be null where the refusal itself is all that counts.
    struct Case {
        const char *name;
        std::function<void(const SessionFolder &, UploadPackage &)> arrange;
        bool assembles;
        std::function<void(const QString &manifest, const QStringList &entries)> verify;
    };
    const Case cases[] = {
        {"without an audio file there is no audio in the manifest or the archive",
         [](const SessionFolder &s, UploadPackage &) { s.remove(QStringLiteral("post-processed-audio.ogg")); }, true,
         [](const QString &manifest, const QStringList &entries) {
             // Audio appears twice in a manifest, as an element of its own and as an entry in the
             // file list, so both have to be absent.
             EXPECT_FALSE(manifest.contains(QStringLiteral("<audio")));
             EXPECT_FALSE(manifest.contains(QStringLiteral("role=\"audio\"")));
             EXPECT_FALSE(entries.contains(QStringLiteral("post-processed-audio.ogg")));
         }},
        {"an audio path naming a folder counts as no audio",
         [](const SessionFolder &s, UploadPackage &p) {
             // The path exists but is no regular file, so a mere test for existence would wrongly
             // count it as audio.
             QDir(s.path()).mkdir(QStringLiteral("audio-folder"));
             p.setAudioPath(s.file(QStringLiteral("audio-folder")));
         },
         true,
         [](const QString &manifest, const QStringList &entries) {
             EXPECT_FALSE(manifest.contains(QStringLiteral("<audio")));
             // The manifest, the video, the waypoints, the edit log, the input log and one image:
             // the full set of seven less the audio.
             EXPECT_EQ(entries.size(), 6);
         }},
        {"image types go by the exact suffix",
         [](const SessionFolder &s, UploadPackage &p) {
             // Two of the names are meant to find no type: "a.PNG", as suffixes are compared with
             // their case, and "f.webp", whose suffix is not among the known ones.
             for (const char *name : {"a.PNG", "b.jpeg", "c.tif", "d.gif", "e.bmp", "f.webp"})
                 s.write(QLatin1String(name));
             QStringList images;
             for (const char *name : {"a.PNG", "b.jpeg", "c.tif", "d.gif", "e.bmp", "f.webp"})
                 images.append(s.file(QLatin1String(name)));
             p.setImageFilePaths(images);
         },
         true,
         [](const QString &manifest, const QStringList &entries) {
             // An unknown suffix leaves the type empty but keeps the image in the list. It does
             // not fail the assembly.
             EXPECT_TRUE(manifest.contains(QStringLiteral("path=\"a.PNG\" role=\"image\" type=\"\"")));
             EXPECT_TRUE(manifest.contains(QStringLiteral("path=\"b.jpeg\" role=\"image\" type=\"image/jpeg\"")));
             EXPECT_TRUE(manifest.contains(QStringLiteral("path=\"c.tif\" role=\"image\" type=\"image/tiff\"")));
             EXPECT_TRUE(manifest.contains(QStringLiteral("path=\"d.gif\" role=\"image\" type=\"image/gif\"")));
             EXPECT_TRUE(manifest.contains(QStringLiteral("path=\"e.bmp\" role=\"image\" type=\"image/bmp\"")));
             EXPECT_TRUE(manifest.contains(QStringLiteral("path=\"f.webp\" role=\"image\" type=\"\"")));
             // Six entries besides images (the manifest, video, audio, waypoints, edit log and
             // input log) plus the six images, which replace the one from the fixture.
             EXPECT_EQ(entries.size(), 12);
         }},
        {"a duration of a day or more wraps as a time of day",
         [](const SessionFolder &, UploadPackage &p) {
             // 90061001 ms is 86400000 + 3600000 + 60000 + 1000 + 1, so one day, one hour, one
             // minute, one second and one millisecond. The day is dropped in the manifest, leaving
             // 01:01:01.001.
             p.setDuration(TimeUtils::TimeCode::fromMilliseconds(90061001, 1000));
         },
         true,
         [](const QString &manifest, const QStringList &) {
             EXPECT_TRUE(manifest.contains(QStringLiteral("<duration>01:01:01.001</duration>")));
         }},
        {"an unreadable video is listed without a digest and fails the assembly",
         [](const SessionFolder &s, UploadPackage &) { s.remove(QStringLiteral("post-processed.webm")); }, false,
         [](const QString &manifest, const QStringList &) {
             // The manifest can still be written without the video and goes on naming it; the
             // failure comes from assemblePackage.
             EXPECT_TRUE(manifest.contains(QStringLiteral("<file path=\"post-processed.webm\" role=\"video\"")));
         }},
        {"two files of the same name are refused",
         [](const SessionFolder &s, UploadPackage &p) {
             // Entries carry bare file names, so the subfolder does not tell the two images apart:
             // both would become "00000001.png".
             QDir(s.path()).mkdir(QStringLiteral("other"));
             s.write(QStringLiteral("other/00000001.png"), "a second image");
             p.setImageFilePaths({s.file(QStringLiteral("00000001.png")), s.file(QStringLiteral("other/00000001.png"))});
         },
         false, nullptr},
        {"an image named like the manifest is refused",
         [](const SessionFolder &s, UploadPackage &p) {
             // The file itself is readable; what rules it out is its name, which the package's own
             // manifest needs as an entry.
             s.write(QStringLiteral("manifest.xml"), "<not-the-manifest/>");
             p.setImageFilePaths({s.file(QStringLiteral("manifest.xml"))});
         },
         false, nullptr},
        {"a missing edit log fails the assembly",
         [](const SessionFolder &s, UploadPackage &) { s.remove(QStringLiteral("edits.txt")); }, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so files removed or added by one arrange cannot affect the
        // next row.
        SessionFolder session;
        // An archive left from the fixture would break the check below that a failed assembly
        // leaves no "package.zip".
        session.remove(QStringLiteral("package.zip"));
        UploadPackage package;
        session.fill(package);
        package.setPackagePath(QString());
        // Has to run after fill, which would otherwise overwrite the paths that the row sets.
        c.arrange(session, package);
        // Taken before the assembly, so rows whose assembly fails can still check their manifest.
        const QString manifest = manifestOf(package);
        makeReadyToAssemble(package);
        const QString zipPath = session.file(QStringLiteral("package.zip"));

        EXPECT_EQ(package.assemblePackage(QString()), c.assembles);
        EXPECT_EQ(package.state(), c.assembles ? P::assemblyComplete : P::assemblyFailed);
        EXPECT_FALSE(QFileInfo::exists(zipPath + QStringLiteral(".part")));
        // A failure must leave no archive at all, not even a partial one under the final name.
        EXPECT_EQ(QFileInfo::exists(zipPath), c.assembles);
        if (c.assembles) {
            // unzip -t reads each entry and compares its checksum; exit code 0 means that no error
            // was found.
            EXPECT_EQ(TestSupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-tq"), zipPath}), 0);
        }
        // Calling an empty std::function throws, hence the test. A failed row has no archive to
        // read and passes an empty list.
        if (c.verify)
            c.verify(manifest, c.assembles ? entryNames(zipPath) : QStringList());
    }
}

// The package is complete except for the call to setReadyToAssemble, so the state alone is the
// reason for the refusal.
TEST(PackageAssembly, OnlyAPackageReadyToAssembleIsAssembled)
{
    SessionFolder session;
    session.remove(QStringLiteral("package.zip"));
    UploadPackage package;
    session.fill(package);
    package.setPackagePath(QString());
    package.setState(P::processingComplete);
    EXPECT_FALSE(package.assemblePackage(QString()));
    // The state stays as it was and does not become assemblyFailed: a call at the wrong time is no
    // failed attempt, and the package can still be made ready later.
    EXPECT_EQ(package.state(), P::processingComplete);
    EXPECT_FALSE(session.exists(QStringLiteral("package.zip")));
    // Neither the archive nor its ".part" file may exist after a refusal.
    EXPECT_FALSE(session.exists(QStringLiteral("package.zip.part")));
}

// A second assembly replaces the first archive, and a failed one leaves the
// earlier complete archive alone rather than a truncated file in its place.
TEST(PackageAssembly, AssemblingAgainReplacesTheArchiveAndAFailureLeavesItWhole)
{
    // Three assemblies run on one folder and one package: two that succeed with different titles
    // and one that fails. The state is set back to ready before each repeat, since a finished
    // assembly has moved it on.
    SessionFolder session;
    UploadPackage package;
    session.fill(package);
    const QString zipPath = session.file(QStringLiteral("package.zip"));
    package.setTitle(QStringLiteral("First"));
    makeReadyToAssemble(package);
    ASSERT_TRUE(package.assemblePackage(QString()));
    const QByteArray first = TestSupport::readFile(zipPath);
    // The archive holds the recording: the user's alone, whatever the umask.
    EXPECT_EQ(TestSupport::fileMode(zipPath), 0600);

    package.setTitle(QStringLiteral("Second"));
    package.setState(P::readyToAssemble);
    // This time the path is given explicitly. It names the same file, so the call has to replace
    // an archive that is already there.
    ASSERT_TRUE(package.assemblePackage(zipPath));
    const QByteArray second = TestSupport::readFile(zipPath);
    // The two archives must differ, or the last comparison could not tell which of them survived.
    EXPECT_NE(first, second);
    QByteArray manifest;
    // unzip -p writes the entry's content to standard output, so the title is read from the
    // archive and not from the package object.
    TestSupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-p"), zipPath, QStringLiteral("manifest.xml")},
                            &manifest);
    EXPECT_TRUE(manifest.contains("<title>Second</title>"));

    // Takes away one of the listed inputs, so the third assembly fails while a complete archive
    // lies at its target path.
    session.remove(QStringLiteral("keyboard_events.json"));
    package.setState(P::readyToAssemble);
    EXPECT_FALSE(package.assemblePackage(zipPath));
    // Compared byte for byte: the failed run must not have touched the second archive.
    EXPECT_EQ(TestSupport::readFile(zipPath), second);
    EXPECT_FALSE(QFileInfo::exists(zipPath + QStringLiteral(".part")));
}

// Without a folder of its own a package has no place for its archive: the
// working folder is never used in its stead.
TEST(PackageAssembly, APackageWithoutAFolderIsNotAssembled)
{
    // Made the current directory while the test runs, so a file written to a relative path would
    // land here and be noticed.
    QTemporaryDir work;
    // The current directory belongs to the whole process and has to be put back for later tests.
    // The checks after the change are therefore expectations, which let the test run on to its
    // last line.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    UploadPackage package;
    makeReadyToAssemble(package);
    EXPECT_FALSE(package.assemblePackage(QString()));
    // Unlike a call in the wrong state, this one was allowed to start, so it ends as a failed
    // assembly.
    EXPECT_EQ(package.state(), P::assemblyFailed);
    EXPECT_TRUE(QDir(work.path()).isEmpty());
    // Restored before the temporary folder is removed, so the process is not left in a directory
    // that no longer exists.
    QDir::setCurrent(previous);
}

// Covers the refusals one by one, then shows that they did no harm: each of them returns before
// minizip opens an entry, so the archive around them still closes and reads correctly.
TEST(ZipFileWriter, RefusesWhatWouldMakeABrokenOrAmbiguousArchive)
{
    QTemporaryDir root;
    const QString zipPath = root.filePath(QStringLiteral("a.zip"));
    const QString source = root.filePath(QStringLiteral("source.bin"));
    // addFile copies in blocks of 4096 bytes, so 10000 bytes take two full reads and one of 1808.
    // The loop and its short last block are both exercised.
    ASSERT_TRUE(TestSupport::writeFile(source, QByteArray(10000, 's')));

    // Without a file name open fails and the handle stays null. addData is then refused, while
    // close reports success because there is nothing to close.
    ZipFile closed;
    EXPECT_FALSE(closed.open());
    EXPECT_FALSE(closed.addData(QStringLiteral("a"), "a", true));
    EXPECT_TRUE(closed.close());

    // The parent folder does not exist and is not created on the way.
    ZipFile unwritable(root.filePath(QStringLiteral("no-such-folder/a.zip")));
    EXPECT_FALSE(unwritable.open());

    ZipFile zip(zipPath);
    ASSERT_TRUE(zip.open());
    EXPECT_TRUE(zip.addData(QStringLiteral("notes.txt"), "some notes", false));
    // The first entry keeps the name. ZIP itself allows duplicates, and readers differ in which
    // one they pick.
    EXPECT_FALSE(zip.addData(QStringLiteral("notes.txt"), "other notes", false));
    // Names are shared between addData and addFile, so the other method cannot reuse one either.
    EXPECT_FALSE(zip.addFile(QStringLiteral("notes.txt"), source, true));
    EXPECT_FALSE(zip.addFile(QString(), source, true));
    EXPECT_FALSE(zip.addFile(QStringLiteral("folder"), root.path(), true));
    // The file is checked before the name is claimed, so a missing source does not use up its
    // entry name.
    EXPECT_FALSE(zip.addFile(QStringLiteral("missing"), root.filePath(QStringLiteral("missing.bin")), true));
    EXPECT_TRUE(zip.addFile(QStringLiteral("source.bin"), source, true));
    // Combines a non-ASCII name with deflation, while the entry before it is stored under an ASCII
    // name.
    EXPECT_TRUE(zip.addFile(QStringLiteral("Überblick.bin"), source, false));
    // The central directory is written only on closing; until then unzip could not read the file.
    ASSERT_TRUE(zip.close());

    EXPECT_EQ(TestSupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-tq"), zipPath}), 0);
    // Just the three accepted entries, in the order they were added, with the umlaut intact.
    EXPECT_EQ(entryNames(zipPath),
              QStringList({QStringLiteral("notes.txt"), QStringLiteral("source.bin"), QStringLiteral("Überblick.bin")}));
    QByteArray copy;
    TestSupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-p"), zipPath, QStringLiteral("source.bin")}, &copy);
    // The content has to match as well, which shows that the blocks were joined without loss or
    // repetition.
    EXPECT_EQ(copy, QByteArray(10000, 's'));
}
