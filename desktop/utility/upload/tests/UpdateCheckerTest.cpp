// The update check against the stand-in upload service, which serves the
// update document over real loopback HTTP: offered versions, the installer
// date of the machine, hostile and missing documents, refused connections,
// the once-a-day rule and the prompt.
#include <gtest/gtest.h>

#include "core/ApplicationSettings.h"
#include "support/StandInUploadService.h"
#include "testsupport/MessageBoxAnswerer.h"
#include "testsupport/ReadmeExample.h"
#include "upload/UpdateChecker.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// An upper limit, not a delay: the waits that use it end as soon as the awaited signal arrives, so
// only a failing test takes this long.
constexpr int CheckWaitMs = 60000;

// Builds one platform entry. The texts go in unescaped, so a caller must pass valid XML, which is
// also how the cases bring in CDATA, character references and nested tags. A null message leaves
// the element out.
QByteArray entry(const char *platform, const char *version, const char *installer, const char *message)
{
    // Missing parts become empty attributes, since value() returns an empty string past the end:
    // "3.7" would give revision="" and build="".
    const QStringList parts = QString::fromLatin1(version).split(QLatin1Char('.'));
    QByteArray text = "<utility platform=\"" + QByteArray(platform) + "\">";
    text += "<version major=\"" + parts.value(0).toLatin1() + "\" minor=\"" + parts.value(1).toLatin1()
            + "\" revision=\"" + parts.value(2).toLatin1() + "\" build=\"" + parts.value(3).toLatin1() + "\"/>";
    text += QByteArray(installer);
    if (message)
        text += "<message>" + QByteArray(message) + "</message>";
    return text + "</utility>";
}

// Wraps the entries in the root element, whose default namespace covers them as well. Nothing is
// checked or escaped here, so a case can also put foreign elements such as the padding inside.
QByteArray document(const QByteArray &entries)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<updates xmlns=\"urn:example:updates\">" + entries
           + "</updates>\n";
}

// The time of day is there on purpose: the tests expect only 2026-11-02 of it to be stored.
const QByteArray installerAt = "<installer date=\"2026-11-02T10:00:00Z\" url=\"https://downloads.example/setup.exe\"/>";

// One service runs for the whole suite and is steered through the file at documentPath(): writing
// it changes what is served, removing it makes the service answer 404. Tests are kept apart by
// SetUp(), which clears the stored settings, while the service's event log keeps growing, so
// request counts are compared with a count taken earlier in the same test.
class UpdateCheckerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Must come before the start of the service, because documentPath() reads this pointer.
        folder = new QTemporaryDir;
        service = new StandInUploadService;
        // The service gets the path and not a content, so the file need not exist yet and each
        // test can write its own later.
        ASSERT_TRUE(service->start({QStringLiteral("--update-document"), documentPath()}));
    }
    static void TearDownTestSuite()
    {
        // The service goes first, while the folder that holds its document still exists.
        delete service;
        service = nullptr;
        delete folder;
        folder = nullptr;
    }

    // Besides running before each test, this is called by the table tests at the start of a case,
    // because googletest runs it once a test and not once a table row.
    void SetUp() override
    {
        // Forgets the earlier finding together with the times of the last check, response and
        // prompt, which would otherwise silence an automatic check.
        ApplicationSettings().remove(QStringLiteral("Update"));
        setMachineInstallerDate(QString());
        QFile::remove(documentPath());
    }

    static QString documentPath() { return folder->filePath(QStringLiteral("update.xml")); }
    static QUrl updateUrl() { return QUrl(service->baseUrl() + QStringLiteral("/Utility/Update")); }

    // The file is closed when the function returns, so a check started afterwards finds the
    // complete document. Truncating matters when a shorter document follows a longer one.
    static void serve(const QByteArray &body)
    {
        QFile file(documentPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body);
    }

    // Sets the installation date the checker compares with the installer's date. An empty string
    // removes the key, so the machine then has no date at all instead of an empty one.
    static void setMachineInstallerDate(const QString &date)
    {
        QSettings machine(QSettings::SystemScope, QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        if (date.isEmpty())
            machine.remove(QStringLiteral("InstallerDate"));
        else
            machine.setValue(QStringLiteral("InstallerDate"), date);
        // Writes the change out now, so that it does not wait in this object when the checker
        // reads the setting.
        machine.sync();
    }

    // Counts over the whole life of the service. Callers keep the value from before a check and
    // expect a difference, never an absolute number.
    static int documentRequests()
    {
        int count = 0;
        for (const QString &line : service->events())
            count += line.startsWith(QLatin1String("update document ")) ? 1 : 0;
        return count;
    }

    // Runs one check and waits until its reply was handled.
    static void checkAndWait(UpdateChecker &checker, bool userAsked = false)
    {
        // The signal has to arrive while wait() runs. A check that sends no request emits no
        // checkFinished and would use up the whole time limit here, so quiet checks are tested
        // with a fixed pause instead.
        QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
        checker.checkForUpdate(userAsked);
        ASSERT_TRUE(finished.wait(CheckWaitMs));
    }

    // Static because the suite's set-up and tear-down are static and the objects outlive the
    // single fixture instances.
    static QTemporaryDir *folder;
    static StandInUploadService *service;
};

QTemporaryDir *UpdateCheckerTest::folder = nullptr;
StandInUploadService *UpdateCheckerTest::service = nullptr;

// Each case runs one check asked for by the user and compares three views of the result: the
// checker's state, its signals and the stored settings. The cases take 3.6.0.3600 as the running
// version.
TEST_F(UpdateCheckerTest, OfferedDocumentsDecideWhetherAnUpdateIsKnown)
{
    const QByteArray deeplyNested = QByteArray("<a>").repeated(200000);
    const QByteArray huge = document(entry("win32", "9.0.0.0", installerAt, "x") + "<pad>"
                                     + QByteArray(UpdateChecker::maximumDocumentBytes, 'p') + "</pad>");
    struct Case
    {
        const char *name;
        std::optional<QByteArray> body; // none: the service has no document (404)
        const char *machineInstallerDate;
        bool knownBefore; // an update was found by an earlier check
        // Expected result, for isUpdateKnown(), the updateFound signal and the stored flag alike.
        bool update;
        const char *message;
    };
    const Case cases[] = {
        {"newer build", document(entry("win32", "3.6.0.3601", installerAt, "Fixes.")), "", false, true, "Fixes."},
        {"newer revision", document(entry("win32", "3.6.1.0", installerAt, nullptr)), "", false, true, ""},
        {"newer minor", document(entry("win32", "3.7.0.0", installerAt, nullptr)), "", false, true, ""},
        {"newer major", document(entry("win32", "4.0.0.0", installerAt, nullptr)), "", false, true, ""},
        {"equal version", document(entry("win32", "3.6.0.3600", installerAt, "Same.")), "", true, false, ""},
        {"older version", document(entry("win32", "3.5.99.9999", installerAt, nullptr)), "", false, false, ""},
        {"equal version, installer newer than the installation",
         document(entry("win32", "3.6.0.3600", installerAt, "Reissued.")), "2026-10-01T00:00:00Z", false, true,
         "Reissued."},
        {"equal version, installer older than the installation",
         document(entry("win32", "3.6.0.3600", installerAt, nullptr)), "2026-12-01T00:00:00Z", false, false, ""},
        {"equal version, unparsable installation date", document(entry("win32", "3.6.0.3600", installerAt, nullptr)),
         "yesterday", false, false, ""},
        {"another platform's entry first",
         document(entry("linux", "9.0.0.0", installerAt, "Not ours.") + entry("win32", "3.6.0.3601", installerAt, "Ours.")),
         "", false, true, "Ours."},
        {"only another platform's entry", document(entry("Win32", "9.0.0.0", installerAt, nullptr)), "", true, false,
         ""},
        {"two entries: the later wins, the messages join",
         document(entry("win32", "3.7.0.0", installerAt, "  One. ") + entry("win32", "3.6.0.3601", installerAt,
                                                                          "<b>Two</b><![CDATA[ <Three> ]]>")),
         "", false, true, "One.Two<Three>"},
        {"control characters in the note, its line breaks kept",
         document(entry("win32", "3.6.0.3601", installerAt, "One&#10;two&#x85;&#x9b;three&#x2028;four")),
         "", false, true, "One\ntwothreefour"},
        {"numbers that are not numbers", document(entry("win32", "four.x.99999999999.-1", installerAt, nullptr)), "",
         false, false, ""},
        {"an error page", QByteArray("<html><body><h1>Service unavailable</h1></body></html>"), "", true, false, ""},
        {"not XML at all", QByteArray("3.7.0.0"), "", true, false, ""},
        {"an empty body", QByteArray(), "", true, false, ""},
        {"an entry followed by broken markup", document(entry("win32", "4.0.0.0", installerAt, nullptr)) + "<a", "",
         true, false, ""},
        {"deeply nested and never closed", deeplyNested, "", true, false, ""},
        {"larger than a document may be", huge, "", true, false, ""},
        {"entity expansion", QByteArray("<!DOCTYPE u [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                                        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                                        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>")
                                 + document(entry("win32", "4.0.0.0", installerAt, "&d;&d;&d;&d;&d;&d;&d;&d;")),
         "", false, false, ""},
        // No document: the service answers 404, a failure of the network
        // layer's own; what was found before stays.
        {"no document, nothing known", std::nullopt, "", false, false, ""},
        {"no document, an update known", std::nullopt, "", true, true, "Known."},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Without this a case would see the finding, the check times and the document of the case
        // before it.
        SetUp();
        setMachineInstallerDate(QString::fromLatin1(test.machineInstallerDate));
        if (test.knownBefore) {
            // A finding of an earlier check, prompted today.
            ApplicationSettings settings;
            // Version 5 is newer than the running one, so this finding is still valid when the
            // checker looks at it. The settings object ends with the block, before the checker is
            // created.
            settings.setValue(QStringLiteral("Update/foundUpdate"), true);
            settings.setValue(QStringLiteral("Update/versionMajor"), 5);
            settings.setValue(QStringLiteral("Update/updateMessage"), QStringLiteral("Known."));
            settings.setValue(QStringLiteral("Update/installerUrl"), QStringLiteral("https://downloads.example/old.exe"));
        }
        // No body and an empty body are different cases: the first leaves the file missing and
        // gives a 404, the second serves a document of zero bytes.
        if (test.body)
            serve(*test.body);
        const int requestsBefore = documentRequests();

        UpdateChecker checker;
        checker.setUpdateUrl(updateUrl());
        QSignalSpy found(&checker, &UpdateChecker::updateFound);
        QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
        // The user's check always asks the service; a known update would
        // only be prompted by an automatic one.
        MessageBoxAnswerer answerer(QStringLiteral("Close"));
        checker.checkForUpdate(true);
        // Looks at the number of signals collected so far, so it would also succeed at once if the
        // signal had already come.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, CheckWaitMs));
        // Only the user's check reports that there is nothing new. When an update is known the
        // checker opens no box by itself; it emits updateFound, and the prompt comes from
        // showUpdateMessage().
        EXPECT_EQ(answerer.texts, test.update ? QStringList() : QStringList{QStringLiteral("No new updates are available.")});
        // Exactly one request a check, also when the answer is a 404 or cannot be used.
        EXPECT_EQ(documentRequests(), requestsBefore + 1);

        EXPECT_EQ(checker.isUpdateKnown(), test.update);
        // Announced once even if the update was known before and the service had no document this
        // time.
        EXPECT_EQ(found.size(), test.update ? 1 : 0);
        EXPECT_EQ(checker.message(), QString::fromUtf8(test.message));
        ApplicationSettings settings;
        // The stored state must agree with the object's, because a restarted application has
        // nothing else to go by.
        EXPECT_EQ(settings.value(QStringLiteral("Update/foundUpdate")).toBool(), test.update);
        EXPECT_EQ(settings.value(QStringLiteral("Update/updateMessage")).toString(), QString::fromUtf8(test.message));
        // Leaves out the case of a known update with a 404, which keeps the address of the earlier
        // finding and has no installer date.
        if (test.update && test.body) {
            EXPECT_EQ(settings.value(QStringLiteral("Update/installerUrl")).toString(),
                      QStringLiteral("https://downloads.example/setup.exe"));
            EXPECT_EQ(settings.value(QStringLiteral("Update/installerDate")).toString(), QStringLiteral("2026-11-02"));
        }
        // A dropped finding must leave no remains: the major version 5 and the old address written
        // above have to be gone, not just the flag.
        if (!test.update) {
            EXPECT_EQ(settings.value(QStringLiteral("Update/versionMajor")).toInt(), 0);
            EXPECT_TRUE(settings.value(QStringLiteral("Update/installerUrl")).toString().isEmpty());
        }
        // A response (any document, even a bad one) is noted; a 404 is not.
        EXPECT_EQ(settings.value(QStringLiteral("Update/lastResponse")).toString().isEmpty(), !test.body);
        // The time of the check is stored even after a 404, unlike the time of the response.
        EXPECT_FALSE(settings.value(QStringLiteral("Update/lastCheck")).toString().isEmpty());
    }
}

TEST_F(UpdateCheckerTest, AnErrorStatusIsTheSitesAnswerAndItsBodyIsRead)
{
    // Qt flags 400, 409, 410 and 500 with errors of their own; they are the
    // site's answers all the same, and the document they carry is read.
    // 403 is not an answer: what was known stays.
    StandInUploadService site;
    // The third field of the update options rises from 0 to 4 in the order of the cases below,
    // which send one request each. The options and the table therefore have to be changed
    // together.
    ASSERT_TRUE(site.start({QStringLiteral("--update-document"), documentPath(), QStringLiteral("--refuse"),
                            QStringLiteral("update:400:0:1"), QStringLiteral("--refuse"),
                            QStringLiteral("update:409:1:1"), QStringLiteral("--refuse"),
                            QStringLiteral("update:410:2:1"), QStringLiteral("--refuse"),
                            QStringLiteral("update:500:3:1"), QStringLiteral("--refuse"),
                            QStringLiteral("update:403:4:1")}));
    // The flag tells whether the body sent with this status is taken as the update document.
    const struct
    {
        int status;
        bool read;
    } cases[] = {{400, true}, {409, true}, {410, true}, {500, true}, {403, false}};
    for (const auto &test : cases) {
        SCOPED_TRACE(test.status);
        SetUp();
        // A newer version than the running one, so that reading the body shows up as a known
        // update.
        serve(document(entry("win32", "3.7.0.0", installerAt, "Read.")));
        UpdateChecker checker;
        checker.setUpdateUrl(QUrl(site.baseUrl() + QStringLiteral("/Utility/Update")));
        MessageBoxAnswerer answerer(QStringLiteral("Close"));
        // The answerer has to exist before this call, since a user's check without a finding opens
        // a box while the wait is running.
        checkAndWait(checker, true);
        // The service writes its line once the reply has gone out: it can
        // reach us after the reply does.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return site.events().contains(QStringLiteral("refused update %1").arg(test.status)); }, 10000));
        // SetUp() left nothing known, so a known update can only come from the body of this reply.
        EXPECT_EQ(checker.isUpdateKnown(), test.read);
        EXPECT_EQ(checker.message(), test.read ? QStringLiteral("Read.") : QString());
        EXPECT_EQ(ApplicationSettings().value(QStringLiteral("Update/lastResponse")).toString().isEmpty(), !test.read);
    }
}

TEST_F(UpdateCheckerTest, ARefusedConnectionKeepsWhatWasKnown)
{
    {
        // Stored as if by an earlier check: newer than the running version and without a time of a
        // last prompt.
        ApplicationSettings settings;
        settings.setValue(QStringLiteral("Update/foundUpdate"), true);
        settings.setValue(QStringLiteral("Update/versionMajor"), 4);
        settings.setValue(QStringLiteral("Update/installerUrl"), QStringLiteral("https://downloads.example/a.exe"));
    }
    // A port on which nothing listens any more: a service that is down.
    QTcpServer down;
    // Without a port number the system picks a free one.
    ASSERT_TRUE(down.listen(QHostAddress::LocalHost));
    // The port has to be read before close(), after which serverPort() returns 0.
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/Utility/Update").arg(down.serverPort()));
    down.close();

    UpdateChecker checker;
    checker.setUpdateUrl(address);
    QSignalSpy found(&checker, &UpdateChecker::updateFound);
    MessageBoxAnswerer answerer(QStringLiteral("Close"));
    checkAndWait(checker, true);
    EXPECT_TRUE(answerer.texts.isEmpty()) << "the known update is prompted, not denied";
    EXPECT_TRUE(checker.isUpdateKnown());
    // The failed request still ends in the announcement of the stored finding.
    EXPECT_EQ(found.size(), 1);
    ApplicationSettings settings;
    EXPECT_TRUE(settings.value(QStringLiteral("Update/foundUpdate")).toBool());
    // The stored version is neither cleared nor rewritten when no answer came.
    EXPECT_EQ(settings.value(QStringLiteral("Update/versionMajor")).toInt(), 4);
    EXPECT_TRUE(settings.value(QStringLiteral("Update/lastResponse")).toString().isEmpty());
}

TEST_F(UpdateCheckerTest, AutomaticChecksAskTheServiceOnceADay)
{
    // The same version as the running one, so nothing is found. A known update would change the
    // later automatic checks into prompts that need no request.
    serve(document(entry("win32", "3.6.0.3600", installerAt, nullptr)));
    const int before = documentRequests();
    UpdateChecker checker;
    checker.setUpdateUrl(updateUrl());
    // SetUp() removed the time of the last check, so this first automatic check does ask the
    // service.
    checkAndWait(checker);
    EXPECT_EQ(documentRequests(), before + 1);

    // The same day: no request, so no reply either.
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    checker.checkForUpdate(false);
    // A second object stands for a restart of the application: the rule has to come from the
    // stored time and not from a member of the first checker.
    UpdateChecker restarted;
    restarted.setUpdateUrl(updateUrl());
    restarted.checkForUpdate(false);
    // The absence of a request cannot be waited for, so a wrongly sent one gets this long to
    // appear.
    QTest::qWait(500);
    EXPECT_TRUE(finished.isEmpty());
    // The signal spy watches only the first checker; the service's count covers the restarted one
    // as well.
    EXPECT_EQ(documentRequests(), before + 1);

    // A check of yesterday does not count.
    ApplicationSettings().setValue(QStringLiteral("Update/lastCheck"),
                                   QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate));
    UpdateChecker nextDay;
    nextDay.setUpdateUrl(updateUrl());
    checkAndWait(nextDay);
    // One request from the first check and one from the next day; the two checks in between added
    // none.
    EXPECT_EQ(documentRequests(), before + 2);
}

// The README's sample document, served as the README tells a user to serve
// it, offers its update to the user's own check on a day that was already
// checked.
TEST_F(UpdateCheckerTest, TheReadmesSampleDocumentOffersItsUpdateWhenTheUserAsks)
{
    // The expected message at the end of this test is the text of that sample, so the two have to
    // be changed together.
    const QString sample = TestSupport::readmeExample(QStringLiteral("update-document"));
    // An empty sample would be served as an empty document and fail later with a less clear
    // message.
    ASSERT_FALSE(sample.isEmpty());
    serve(sample.toUtf8());
    // With a check noted just now an automatic check would stay quiet, so the request counted
    // below is due to the user's asking.
    ApplicationSettings().setValue(QStringLiteral("Update/lastCheck"),
                                   QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    const int before = documentRequests();
    UpdateChecker checker;
    checker.setUpdateUrl(updateUrl());
    QSignalSpy found(&checker, &UpdateChecker::updateFound);
    checkAndWait(checker, true);
    EXPECT_EQ(documentRequests(), before + 1);
    EXPECT_EQ(found.size(), 1);
    EXPECT_TRUE(checker.isUpdateKnown());
    EXPECT_EQ(checker.message(), QStringLiteral("Version 3.7 records two displays side by side."));
}

TEST_F(UpdateCheckerTest, AKnownUpdateIsPromptedOnceADayWithoutARequest)
{
    serve(document(entry("win32", "3.7.0.0", installerAt, "New things.")));
    {
        // This checker is gone at the end of the block, so the later ones know the update only
        // from the stored settings.
        UpdateChecker checker;
        checker.setUpdateUrl(updateUrl());
        QSignalSpy found(&checker, &UpdateChecker::updateFound);
        checkAndWait(checker);
        ASSERT_EQ(found.size(), 1);
        MessageBoxAnswerer answerer(QStringLiteral("Later"));
        // Showing the prompt is what stores its time. The checker only announced the update
        // before; the test stands in for the listener that opens the prompt.
        checker.showUpdateMessage();
        ASSERT_EQ(answerer.texts.size(), 1);
        // Only the end is compared, because the checker puts its own text before the note.
        EXPECT_TRUE(answerer.texts.at(0).endsWith(QStringLiteral("New things."))) << answerer.texts.at(0).toStdString();
    }
    // Taken after the one real request; the number must be the same at the end of the test.
    const int requests = documentRequests();

    // After today's prompt the automatic checks stay quiet and ask nobody.
    UpdateChecker sameDay;
    sameDay.setUpdateUrl(updateUrl());
    QSignalSpy quiet(&sameDay, &UpdateChecker::updateFound);
    sameDay.checkForUpdate(false);
    QTest::qWait(300);
    EXPECT_TRUE(quiet.isEmpty());

    // The next day the prompt comes again, still without a request.
    ApplicationSettings().setValue(QStringLiteral("Update/lastPrompt"),
                                   QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate));
    UpdateChecker nextDay;
    nextDay.setUpdateUrl(updateUrl());
    QSignalSpy again(&nextDay, &UpdateChecker::updateFound);
    nextDay.checkForUpdate(false);
    // Checked without a wait: the announcement comes from the stored finding inside
    // checkForUpdate() itself and depends on no reply.
    EXPECT_EQ(again.size(), 1);
    QTest::qWait(300);
    EXPECT_EQ(documentRequests(), requests);

    // The stored installer date keeps only its day.
    const QDateTime date = QDateTime::fromString(
        ApplicationSettings().value(QStringLiteral("Update/installerDate")).toString(), Qt::ISODate);
    // The document said 10:00 on that day, but the stored text is a bare date, which parses as
    // midnight.
    EXPECT_EQ(date.date(), QDate(2026, 11, 2));
    EXPECT_EQ(date.time(), QTime(0, 0));
}

TEST_F(UpdateCheckerTest, ThePromptShowsTheNoteAsTextAndOpensOnlyWebAddresses)
{
    struct Case
    {
        const char *url;
        bool opened;
    };
    // Only http and https addresses may reach the opener. The others, the empty one included,
    // still belong to a valid update that is announced and prompted.
    const Case cases[] = {{"https://downloads.example/setup.exe", true},
                          {"http://downloads.example/setup.exe", true},
                          {"file:///bin/sh", false},
                          {"javascript:alert(1)", false},
                          {"vidorra:run", false},
                          {"", false}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.url);
        // The escaped note decodes to a literal anchor tag, which would become a clickable link if
        // the box took it as rich text.
        serve(document(entry("win32", "4.0.0.0",
                             QByteArray("<installer date=\"2026-11-02\" url=\"") + test.url + "\"/>",
                             "&lt;a href=&quot;https://elsewhere.example&quot;&gt;Click&lt;/a&gt;")));
        // The case before left a last check of today, which would keep the automatic check below
        // from asking the service.
        ApplicationSettings().remove(QStringLiteral("Update"));
        UpdateChecker checker;
        checker.setUpdateUrl(updateUrl());
        QList<QUrl> opened;
        // Takes the place of the real opener, so that no browser starts and the addresses can be
        // counted. Returning true reports success.
        checker.setUrlOpener([&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        checkAndWait(checker);
        // A refused address does not make the update unknown; it matters only when the user
        // chooses the download.
        ASSERT_TRUE(checker.isUpdateKnown());
        MessageBoxAnswerer answerer(QStringLiteral("Download"));
        checker.showUpdateMessage();
        ASSERT_EQ(answerer.texts.size(), 1);
        EXPECT_TRUE(answerer.texts.at(0).endsWith(QStringLiteral("<a href=\"https://elsewhere.example\">Click</a>")))
            << answerer.texts.at(0).toStdString();
        // Plain text is what makes the box show the tag's characters instead of a link.
        EXPECT_EQ(answerer.formats.at(0), Qt::PlainText);
        EXPECT_EQ(opened.size(), test.opened ? 1 : 0);
        // The prompt counts as shown whether or not the address was opened.
        EXPECT_FALSE(ApplicationSettings().value(QStringLiteral("Update/lastPrompt")).toString().isEmpty());
    }
}

TEST_F(UpdateCheckerTest, AFindingIsDroppedOnceTheRecorderIsThatNew)
{
    {
        // Stores exactly the running version, 3.6.0.3600, with the revision left out. The time of
        // the last check is now, so no request is sent and the decision rests on the stored values
        // alone.
        ApplicationSettings settings;
        settings.setValue(QStringLiteral("Update/foundUpdate"), true);
        settings.setValue(QStringLiteral("Update/versionMajor"), 3);
        settings.setValue(QStringLiteral("Update/versionMinor"), 6);
        settings.setValue(QStringLiteral("Update/versionBuild"), 3600);
        settings.setValue(QStringLiteral("Update/lastCheck"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    }
    UpdateChecker checker;
    checker.setUpdateUrl(updateUrl());
    QSignalSpy found(&checker, &UpdateChecker::updateFound);
    checker.checkForUpdate(false);
    // No wait is needed, as the outdated finding is dropped during the call.
    EXPECT_FALSE(checker.isUpdateKnown());
    EXPECT_TRUE(found.isEmpty());
    ApplicationSettings settings;
    EXPECT_FALSE(settings.value(QStringLiteral("Update/foundUpdate")).toBool());
    // The version fields are cleared together with the flag.
    EXPECT_EQ(settings.value(QStringLiteral("Update/versionBuild")).toInt(), 0);
}

} // namespace
