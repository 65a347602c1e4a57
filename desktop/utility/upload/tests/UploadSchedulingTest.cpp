// The upload manager's scheduling against the stand-in upload service over
// HTTPS (test CA injected here only): a queued package uploads whole, a
// status reply that does not fit the package restarts the upload instead of
// completing it, and an upload the service no longer knows keeps its files.
#include <gtest/gtest.h>

#include "core/ApplicationSettings.h"
#include "support/SessionFolder.h"
#include "support/StandInUploadService.h"
#include "upload/UploadManager.h"

#include <QFile>
#include <QSslConfiguration>
#include <QTest>

namespace {

using P = UploadPackage;

class UploadSchedulingTest : public ::testing::Test
{
protected:
    void SetUp() override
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

    StandInUploadService service;
    SessionFolder session;
    QByteArray content;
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
