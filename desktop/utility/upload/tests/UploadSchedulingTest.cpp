// The upload manager's scheduling against the stand-in upload service over
// HTTPS (test CA injected here only): a queued package uploads whole, a
// status reply that does not fit the package restarts the upload instead of
// completing it, and an upload the service no longer knows keeps its files.
// Faults of the service and of the connection: a lost reply or a chunk
// refused after it arrived neither fails the upload nor sends it twice; a
// refusal the service means still fails it; a bad signature is a failure,
// not "offline"; the rate shown follows what the service confirmed.
#include <gtest/gtest.h>

#include "core/ApplicationSettings.h"
#include "support/SessionFolder.h"
#include "support/StandInUploadService.h"
#include "upload/UploadManager.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

namespace {

using P = UploadPackage;

// The service, a session folder and the package file, for a test fixture.
class UploadSchedulingFixture
{
public:
    void prepare()
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(StandInUploadService::testCa());
        QSslConfiguration::setDefaultConfiguration(configuration);
        ApplicationSettings settings;
        settings.remove(QStringLiteral("Packages"));
        settings.setValue(QStringLiteral("Options/keepLocalCopies"), true);
    }

    // Starts the service; the address table is read once per process, so
    // every test of this program starts exactly one service.
    bool startService(const QStringList &options)
    {
        if (!service.start(options, true))
            return false;
        ApplicationSettings().setValue(QStringLiteral("Web/Upload"), service.baseUrl());
        return true;
    }

    UploadPackage *addPackage(UploadManager &manager)
    {
        UploadPackage *package = manager.createPackage();
        session.fill(*package);
        content = SessionFolder::writePackageFile(*package, 2 * 262144 + 5000);
        EXPECT_FALSE(content.isEmpty());
        package->setTitle(QStringLiteral("Gearbox"));
        package->setState(P::readyToUpload);
        EXPECT_TRUE(manager.addPackage(package));
        return package;
    }

    // How often the service accepted each chunk.
    QMap<int, int> acceptedChunks()
    {
        static const QRegularExpression accepted(QStringLiteral("^accepted chunk .* (\\d+)$"));
        QMap<int, int> counts;
        for (const QString &line : service.events())
            if (const auto match = accepted.match(line); match.hasMatch())
                ++counts[match.captured(1).toInt()];
        return counts;
    }

    int eventCount(const QString &start)
    {
        return int(service.events().filter(QRegularExpression(QLatin1Char('^') + start)).size());
    }

    StandInUploadService service;
    SessionFolder session;
    QByteArray content;
};

class UploadSchedulingTest : public UploadSchedulingFixture, public ::testing::Test
{
protected:
    void SetUp() override { prepare(); }
};

// A fault of the service or the connection during a three-chunk upload.
struct Fault
{
    const char *name;
    QStringList options;
    int failureCode; // 0: the upload completes all the same
};

void PrintTo(const Fault &fault, std::ostream *out)
{
    *out << fault.name;
}

class UploadFaultTest : public UploadSchedulingFixture, public ::testing::TestWithParam<Fault>
{
protected:
    void SetUp() override { prepare(); }
};

} // namespace

TEST_F(UploadSchedulingTest, AQueuedPackageUploadsWholeOverHttps)
{
    ASSERT_TRUE(startService({}));
    UploadManager manager;
    UploadPackage *package = addPackage(manager);
    manager.uploadQueuedPackage();
    ASSERT_TRUE(QTest::qWaitFor([package] { return package->state() == P::uploadComplete; }, 120000))
        << int(package->state()) << " error " << package->uploadErrorCode();
    QFile stored(service.completedFile());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == content);
    EXPECT_TRUE(package->tessalineUrl().isValid());
    // Each chunk went once.
    const QStringList events = service.events();
    for (int index = 1; index <= 3; ++index)
        EXPECT_EQ(events.filter(QRegularExpression(QStringLiteral("^accepted chunk .* %1$").arg(index))).size(), 1);
}

TEST_F(UploadSchedulingTest, AStatusBeyondTheFileRestartsInsteadOfCompleting)
{
    ASSERT_TRUE(startService({QStringLiteral("--reply-header"), QStringLiteral("status:X-Upload-Last-Chunk=3")}));
    UploadManager manager;
    UploadPackage *package = addPackage(manager);
    manager.uploadQueuedPackage();
    // The service claims every chunk; the manager starts afresh with a new
    // address instead of taking its word.
    ASSERT_TRUE(QTest::qWaitFor([this] { return service.events().filter(QStringLiteral("address ")).size() >= 2; },
                                120000));
    EXPECT_NE(package->state(), P::uploadComplete);
    EXPECT_TRUE(QFile::exists(package->packagePath()));
}

TEST_F(UploadSchedulingTest, AnUploadTheServiceNoLongerKnowsKeepsTheRecording)
{
    ASSERT_TRUE(startService({QStringLiteral("--refuse"), QStringLiteral("chunk:9000")}));
    UploadManager manager;
    UploadPackage *package = addPackage(manager);
    manager.uploadQueuedPackage();
    ASSERT_TRUE(QTest::qWaitFor([package] { return package->uploadErrorCode() == 9000; }, 120000));
    EXPECT_EQ(package->state(), P::uploadFailed);
    EXPECT_TRUE(package->uploadToken().isEmpty());
    EXPECT_TRUE(manager.packageList().contains(package));
    EXPECT_TRUE(QFile::exists(package->packagePath()));
}

TEST_P(UploadFaultTest, AnswersDecideAndNothingIsSentTwice)
{
    const Fault fault = GetParam();
    ASSERT_TRUE(startService(fault.options));
    UploadManager manager;
    UploadPackage *package = addPackage(manager);
    QSignalSpy states(package, &UploadPackage::stateChanged);
    manager.uploadQueuedPackage();
    if (fault.failureCode == 0) {
        ASSERT_TRUE(QTest::qWaitFor([package] { return package->state() == P::uploadComplete; }, 120000))
            << int(package->state()) << " error " << package->uploadErrorCode() << "\n"
            << service.events().join(QLatin1Char('\n')).toStdString();
        for (const QList<QVariant> &state : std::as_const(states))
            EXPECT_NE(state.value(0).toInt(), int(P::uploadFailed));
        // One upload: one address, every chunk once, one stored file.
        EXPECT_EQ(eventCount(QStringLiteral("address ")), 1);
        EXPECT_EQ(eventCount(QStringLiteral("complete ")), 1);
        const QMap<int, int> accepted = acceptedChunks();
        EXPECT_EQ(accepted.size(), 3);
        for (auto it = accepted.cbegin(); it != accepted.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << "chunk " << it.key();
        // The network layer may send a chunk whose reply was lost once more by
        // itself; the service refuses that copy and nothing else.
        EXPECT_LE(eventCount(QStringLiteral("service refused ")), eventCount(QStringLiteral("dropped reply ")));
        QFile stored(service.completedFile());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_TRUE(stored.readAll() == content);
        EXPECT_TRUE(manager.isConnected());
    } else {
        ASSERT_TRUE(QTest::qWaitFor([package] { return package->state() == P::uploadFailed; }, 120000))
            << int(package->state()) << "\n" << service.events().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(package->uploadErrorCode(), fault.failureCode);
        EXPECT_TRUE(service.completedFile().isEmpty());
        EXPECT_TRUE(QFile::exists(package->packagePath()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UploadFaultTest,
    ::testing::Values(
        Fault{"ReplyToAMiddleChunkLost", {QStringLiteral("--drop-reply"), QStringLiteral("chunk:1:1")}, 0},
        Fault{"ReplyToTheLastChunkLost", {QStringLiteral("--drop-reply"), QStringLiteral("chunk:2:1")}, 0},
        Fault{"AMiddleChunkLostOnItsWay", {QStringLiteral("--drop"), QStringLiteral("chunk:1:1")}, 0},
        Fault{"AMiddleChunkRefusedAfterItArrived", {QStringLiteral("--refuse-after"), QStringLiteral("chunk:3001:1:1")},
              0},
        Fault{"TheLastChunkRefusedAfterItArrived", {QStringLiteral("--refuse-after"), QStringLiteral("chunk:3001:2:1")},
              0},
        Fault{"ADamagedChunkOnce", {QStringLiteral("--refuse"), QStringLiteral("chunk:4001:1:1")}, 0},
        Fault{"ADamagedChunkTwice", {QStringLiteral("--refuse"), QStringLiteral("chunk:4001:1:2")}, 4001},
        Fault{"ARefusalTheServiceMeans", {QStringLiteral("--refuse"), QStringLiteral("chunk:3001:1:1")}, 3001}),
    [](const ::testing::TestParamInfo<Fault> &info) { return std::string(info.param.name); });

TEST_F(UploadSchedulingTest, ABadSignatureFailsTheUploadInsteadOfGoingOffline)
{
    // The service knows another secret than this installation.
    const QString otherConfig = service.configWithAnotherSecret();
    ASSERT_FALSE(otherConfig.isEmpty());
    ASSERT_TRUE(startService({QStringLiteral("--config"), otherConfig}));
    UploadManager manager;
    QSignalSpy connection(&manager, &UploadManager::connectionStateChanged);
    UploadPackage *package = addPackage(manager);
    manager.uploadQueuedPackage();
    ASSERT_TRUE(QTest::qWaitFor([package] { return package->state() == P::uploadFailed; }, 120000))
        << int(package->state()) << "\n" << service.events().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(package->uploadErrorCode(), 1001);
    // Failed, which the user sees and can retry; never "Disconnected" with a
    // new upload address at every connection check.
    EXPECT_TRUE(manager.isConnected());
    EXPECT_TRUE(connection.isEmpty());
    EXPECT_EQ(eventCount(QStringLiteral("address ")), 1);
}

TEST_F(UploadSchedulingTest, TheRateFollowsWhatTheServiceConfirmed)
{
    // Every reply a second late: the socket takes each chunk at once, the
    // service confirms about 262 144 bytes a second.
    ASSERT_TRUE(startService({QStringLiteral("--slow"), QStringLiteral("1000")}));
    UploadManager manager;
    UploadPackage *package = addPackage(manager);
    manager.uploadQueuedPackage();
    int highestRate = 0;
    int rateAfterFirstChunk = -1;
    int timeLeftAfterFirstChunk = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            highestRate = std::max(highestRate, package->uploadRate());
            if (package->uploadChunksSent() == 1 && rateAfterFirstChunk < 0) {
                rateAfterFirstChunk = package->uploadRate();
                timeLeftAfterFirstChunk = package->timeRemaining();
            }
            return package->state() == P::uploadComplete;
        },
        120000));
    EXPECT_GT(rateAfterFirstChunk, 0);
    EXPECT_LE(highestRate, 262144) << "a rate above what the service confirmed";
    // Two chunks (the second full, the last 5000 bytes) at that rate: about
    // a second, never "0 sec" while most of the file is still to go.
    EXPECT_GE(timeLeftAfterFirstChunk, 1);
}

TEST_F(UploadSchedulingTest, TheCountOfConfirmedChunksIsSavedWhileTheNextIsOnItsWay)
{
    // Saves are gathered (at most one a second), not made after every chunk;
    // the count still reaches the settings while the upload goes on.
    ASSERT_TRUE(startService({QStringLiteral("--slow"), QStringLiteral("2500")}));
    UploadManager manager;
    UploadPackage *package = addPackage(manager);
    manager.uploadQueuedPackage();
    ASSERT_TRUE(QTest::qWaitFor([package] { return package->uploadChunksSent() >= 1; }, 120000));
    const auto storedCount = [] {
        ApplicationSettings settings;
        settings.beginReadArray(QStringLiteral("Packages/List"));
        settings.setArrayIndex(0);
        return settings.value(QStringLiteral("uploadChunksSent")).toInt();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedCount() >= 1 || package->uploadChunksSent() >= 2; }, 120000));
    EXPECT_EQ(package->uploadChunksSent(), 1) << "the second chunk was confirmed before the first was saved";
    EXPECT_EQ(storedCount(), 1);
}
