// The uploads table's texts over packages in every situation the window
// shows, checked by Qt's model tester on every change.
#include "upload/UploadPackage.h"
#include "upload/UploadsModel.h"

#include "core/TimeCode.h"

#include <QAbstractItemModelTester>
#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using P = UploadPackage;
using M = UploadsModel;

// Members are destroyed in reverse order of declaration: the tester goes first, then the model it
// watches, then the list the model points to, and last the packages that list refers to. Keep that
// order when adding members, or something will still point at an object that is gone.
class UploadsModelTest : public ::testing::Test
{
protected:
    // The model gets the address of the list, not its packages, so the list has to live as long as
    // the model uses it.
    void SetUp() override
    {
        model.setPackageList(&list);
    }

    // Appends straight to the list, which tells the model nothing, so the reset is what makes the
    // new row appear. The returned pointer stays valid when more packages are added, because the
    // vector moves only the owning pointers and not the packages themselves.
    UploadPackage *add(P::State state, const QString &title = QStringLiteral("Gearbox"))
    {
        owned.push_back(std::make_unique<UploadPackage>());
        UploadPackage *package = owned.back().get();
        package->setTitle(title);
        package->setState(state);
        list.append(package);
        model.reset();
        return package;
    }

    // An invalid value and an empty text both come out as an empty string here. Use hasValue where
    // the test must tell a cell with no value from one with an empty text.
    QString text(int row, int column) const
    {
        return model.data(model.index(row, column)).toString();
    }
    bool hasValue(int row, int column) const
    {
        return model.data(model.index(row, column)).isValid();
    }

    std::vector<std::unique_ptr<UploadPackage>> owned;
    QList<UploadPackage *> list;
    UploadsModel model;
    // In Fatal mode a broken model rule, such as a wrong row count after a reset, ends the whole
    // test program instead of failing a single expectation.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

} // namespace

// Rows run against the list: row = size - 1 - list index. With five packages, list index 3 ("D")
// is row 1 and list index 0 ("A") is row 4.
TEST_F(UploadsModelTest, TheLastAddedPackageIsTheFirstRow)
{
    for (const char *title : {"A", "B", "C", "D", "E"})
        add(P::readyToProcess, QLatin1String(title));
    ASSERT_EQ(model.rowCount(), 5);
    ASSERT_EQ(model.columnCount(), 10);
    EXPECT_EQ(text(0, M::NameColumn), QStringLiteral("E"));
    EXPECT_EQ(text(4, M::NameColumn), QStringLiteral("A"));
    EXPECT_EQ(model.packageAt(model.index(1, 3)), list.at(3));
    EXPECT_EQ(model.indexOfPackage(list.at(0)).row(), 4);
    EXPECT_EQ(model.packageAt(QModelIndex()), nullptr);
    // A package that is not in the list must give an invalid index, not row 0 or some row computed
    // from a failed search.
    UploadPackage stranger;
    EXPECT_FALSE(model.indexOfPackage(&stranger).isValid());
    EXPECT_EQ(model.headerData(M::StatusColumn, Qt::Horizontal).toString(), QStringLiteral("Status"));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    // 129 is Qt::AlignLeft (1) plus Qt::AlignVCenter (128).
    EXPECT_EQ(model.data(model.index(0, 5), Qt::TextAlignmentRole).toInt(), 129);
}

// Status by state and by the recorder's situation.
TEST_F(UploadsModelTest, StatusFollowsStateAndTheRecordersSituation)
{
    struct Case {
        P::State state;
        bool connected, recording, signedIn, paused;
        const char *status;
    };
    // The rows also fix which reason wins when several apply to a package waiting for upload. With
    // a connection, a missing sign-in beats a pause; without one but signed in, a pause beats the
    // lost connection. A running upload ignores the sign-in, and a completed one ignores all four
    // flags.
    const Case cases[] = {
        {P::preparing, true, false, true, false, "Pending"},
        {P::readyToAssemble, true, false, true, false, "Pending"},
        {P::processing, true, false, true, false, "Processing"},
        {P::assemblyComplete, true, true, true, false, "Paused"},
        {P::processingComplete, true, false, true, true, "Paused"},
        {P::processingNeedsMoreSpace, true, false, true, false, "Insufficient disk space"},
        {P::missingFiles, true, false, true, false, "Error"},
        {P::readyToUpload, true, false, true, false, "Pending"},
        {P::readyToUpload, false, false, true, false, "Disconnected"},
        {P::readyToUpload, false, false, true, true, "Paused"},
        {P::readyToUpload, true, false, false, true, "<a href=\"#\">Sign in required</a>"},
        {P::uploading, true, false, false, false, "Uploading"},
        {P::uploading, false, false, true, false, "Disconnected"},
        {P::uploading, true, false, true, true, "Paused"},
        {P::uploadFailed, true, false, true, false, "Failed"},
        {P::uploadComplete, false, true, false, true, "Completed"},
    };
    // A single package serves all the cases. Each case sets the state and all four flags again, so
    // nothing carries over from the case before.
    UploadPackage *package = add(P::preparing);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << P::stateName(c.state).toStdString() << " connected " << c.connected
                                        << " recording " << c.recording << " signed in " << c.signedIn
                                        << " paused " << c.paused);
        package->setState(c.state);
        model.setConnected(c.connected);
        model.setRecording(c.recording);
        model.setSignedIn(c.signedIn);
        model.setPaused(c.paused);
        EXPECT_EQ(text(0, M::StatusColumn), QLatin1String(c.status));
        // The expected link flag is derived from the expected text. The package has no user name
        // here, so the ID cell repeats the sign-in link when the status shows it and is empty in
        // the other cases.
        const bool link = QLatin1String(c.status).startsWith(QLatin1String("<a"));
        EXPECT_EQ(model.data(model.index(0, M::StatusColumn), M::LinkRole).toBool(), link);
        EXPECT_EQ(model.data(model.index(0, M::IdColumn), M::LinkRole).toBool(), link);
        EXPECT_EQ(text(0, M::IdColumn), link ? QLatin1String(c.status) : QString());
    }
}

// Follows the same waiting package while the flags change one at a time, so each new text is
// caused by the call just before it.
TEST_F(UploadsModelTest, SignInLinkGoesOnceSignedInAndAUserNameIsPlainText)
{
    UploadPackage *package = add(P::readyToUpload);
    model.setSignedIn(false);
    EXPECT_EQ(text(0, M::StatusColumn), M::signInLinkText());
    model.setSignedIn(true);
    EXPECT_EQ(text(0, M::StatusColumn), QStringLiteral("Pending"));
    EXPECT_FALSE(hasValue(0, M::IdColumn));
    model.setConnected(false);
    EXPECT_EQ(text(0, M::StatusColumn), QStringLiteral("Disconnected"));

    // A user name that looks like markup is shown as it is, never as a link.
    const QString name = QStringLiteral("<a href=\"file:///etc/passwd\">me</a>");
    package->setUserName(name);
    // Still disconnected, so the missing sign-in must not bring the link back: without a pause,
    // the lost connection is the status that shows. The ID cell is then free to show the user
    // name, and its link role must stay false although the text begins like a link.
    model.setSignedIn(false);
    EXPECT_EQ(text(0, M::IdColumn), name);
    EXPECT_FALSE(model.data(model.index(0, M::IdColumn), M::LinkRole).toBool());
    EXPECT_EQ(text(0, M::StatusColumn), QStringLiteral("Disconnected"));
}

TEST_F(UploadsModelTest, CellsShowProgressSizesAndTimes)
{
    // 37250 units at 10 per second are 3725 seconds, which is 1 hour, 2 minutes and 5 seconds,
    // shown as 01:02:05.
    UploadPackage *package = add(P::processing);
    package->setDuration(TimeUtils::TimeCode(uint64_t(37250), 10));
    package->setPackageSize(2500000);
    package->setProcessingProgress(40);
    const QDateTime saved(QDate(2026, 3, 4), QTime(5, 6, 7));
    package->setDatetime(saved);
    EXPECT_EQ(text(0, M::DurationColumn), QStringLiteral("01:02:05"));
    EXPECT_EQ(model.data(model.index(0, M::DateColumn)).toDateTime(), saved);
    EXPECT_EQ(text(0, M::ProcessedColumn), QStringLiteral("40%"));
    EXPECT_EQ(text(0, M::UploadedColumn), QStringLiteral("0%"));
    // The package size is already set to 2500000, so it is the state and not a zero size that
    // leaves this cell without a value.
    EXPECT_FALSE(hasValue(0, M::SizeColumn)); // not yet assembled

    package->setState(P::uploading);
    package->setUploadProgress(30);
    package->setUploadRate(1234);
    package->setTimeRemaining(61);
    EXPECT_EQ(text(0, M::SizeColumn), QStringLiteral("2.50 MB"));
    // The processing progress is still 40 from above. Once the package is uploading, the column
    // shows 100% from the state and no longer reads that number.
    EXPECT_EQ(text(0, M::ProcessedColumn), QStringLiteral("100%"));
    EXPECT_EQ(text(0, M::UploadedColumn), QStringLiteral("30%"));
    EXPECT_EQ(text(0, M::SpeedColumn), QStringLiteral("1 KB/s"));
    EXPECT_EQ(text(0, M::EtaColumn), QStringLiteral(" 1 min 1 sec"));
    package->setTimeRemaining(-1);
    // A negative remaining time means unknown and gives no value at all. It is put back to 61
    // afterwards, so that the pause alone explains the empty cell further down.
    EXPECT_FALSE(hasValue(0, M::EtaColumn));
    package->setTimeRemaining(61);
    model.setPaused(true);
    EXPECT_EQ(text(0, M::StatusColumn), QStringLiteral("Paused"));
    EXPECT_FALSE(hasValue(0, M::SpeedColumn));
    EXPECT_FALSE(hasValue(0, M::EtaColumn));

    package->setState(P::notFound);
    // The model is still paused, yet the status below is Error: a package that was not found keeps
    // its error whatever the pause says, and shows no percentages.
    EXPECT_EQ(text(0, M::ProcessedColumn), QString());
    EXPECT_EQ(text(0, M::UploadedColumn), QString());
    EXPECT_EQ(text(0, M::StatusColumn), QStringLiteral("Error"));
}

// Both answers come from the current states of the packages, so a failed upload stops counting as
// retryable as soon as its state moves on to complete.
TEST_F(UploadsModelTest, CompletedAndRetryablePackagesAreFound)
{
    UploadPackage *package = add(P::uploading);
    EXPECT_FALSE(model.hasCompletedPackages());
    EXPECT_FALSE(model.hasRetryablePackages());
    package->setState(P::uploadFailed);
    EXPECT_TRUE(model.hasRetryablePackages());
    package->setState(P::uploadComplete);
    EXPECT_TRUE(model.hasCompletedPackages());
    EXPECT_FALSE(model.hasRetryablePackages());
}

TEST(UploadsModelFormatTest, SizesAndIntervalsInTheRecordersOwnUnits)
{
    // The units are decimal and are chosen before rounding. 999999 is below one million, so it
    // stays in KB, and 999.999 rounds to "1000 KB" instead of moving up to "1.00 MB". Bytes and KB
    // have no decimals, MB and GB have two: 12345678901 becomes "12.35 GB".
    const std::pair<qint64, const char *> sizes[] = {
        {0, "0 bytes"},         {999, "999 bytes"},       {1234, "1 KB"},
        {2500000, "2.50 MB"},   {999999, "1000 KB"},      {1000000000, "1.00 GB"},
        {12345678901, "12.35 GB"},
    };
    for (const auto &[bytes, expected] : sizes)
        EXPECT_EQ(UploadsModel::formatSize(bytes), QLatin1String(expected)) << bytes;
    // Hours and minutes are padded with a space to two places, seconds are not. Once there are
    // hours the minutes appear even at zero, so 3601 gives " 1 hr  0 min 1 sec". 45296 is 12 *
    // 3600 + 34 * 60 + 56.
    const std::pair<int, const char *> intervals[] = {
        {0, "0 sec"}, {59, "59 sec"}, {61, " 1 min 1 sec"}, {600, "10 min 0 sec"}, {3601, " 1 hr  0 min 1 sec"},
        {45296, "12 hr 34 min 56 sec"},
    };
    for (const auto &[seconds, expected] : intervals)
        EXPECT_EQ(UploadsModel::formatTimeInterval(seconds), QLatin1String(expected)) << seconds;
}
