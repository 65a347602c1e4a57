// The main window's recording-space estimate with an injected free-space
// figure: what the recording widget shows, the tray warnings (each shown once
// per change of the space situation) and the lifetime statistics.
#include "core/ApplicationSettings.h"
#include "core/Preferences.h"
#include "testsupport/TestSupport.h"
#include "ui/main/MainWindow.h"
#include "ui/recording/RecordingWidget.h"
#include "ui/signin/GuideWidget.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString noSpaceTitle = QStringLiteral("Vidorra can't start recording");
const QString lowSpaceTitle = QStringLiteral("Vidorra will stop recording soon");
const QString stoppedTitle = QStringLiteral("Vidorra has stopped recording");

// The assumed rate before a recording has shown its own: 1048 bytes per
// millisecond, plus 44100 bytes per second with the microphone.
constexpr quint64 videoRate = 1048000;
constexpr quint64 audioRate = 44100;

// The data folder in the preferences for one test; the earlier one after it.
class DataPathFor
{
public:
    explicit DataPathFor(const QString &path) { Preferences().setLocalDataPath(path); }
    ~DataPathFor() { Preferences().setLocalDataPath(kept); }
    DataPathFor(const DataPathFor &) = delete;
    DataPathFor &operator=(const DataPathFor &) = delete;

private:
    const QString kept = Preferences().localDataPath();
};

} // namespace

class MainWindowSpaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Preferences().setRecordAudio(false);
        makeWindow();
    }

    void makeWindow()
    {
        window = std::make_unique<MainWindow>();
        widget = window->findChild<RecordingWidget *>();
        ASSERT_NE(widget, nullptr);
        report(videoRate * 3600 + audioRate * 3600); // whatever the real disk said
        titles.clear();
        QObject::connect(window.get(), &MainWindow::trayMessageShown,
                         [this](const QString &title, const QString &) { titles << title; });
    }

    void report(quint64 freeBytes)
    {
        window->recordingSpaceQuery = [freeBytes](const QDir &) { return freeBytes; };
        window->reportRecordingSpaceAvailable();
    }
    QStringList trayTitles() const { return titles; }
    QString statusText() const
    {
        QString text;
        for (QLabel *label : widget->findChildren<QLabel *>())
            if (label->text().contains(QStringLiteral("disk space")))
                text = label->text();
        return text;
    }

    void setRecording(bool on) { window->recording = on; }
    bool spaceAvailable() const { return window->spaceAvailable; }
    bool checkQuietly() { return window->checkRecordingSpace(false); }
    quint64 videoBytes() const { return window->videoBytes; }
    quint64 videoMilliseconds() const { return window->videoMilliseconds; }
    void saveStatistics() { window->saveStatistics(); }
    // "Later" on the sign-in page, as the user clicks it (not asked again).
    void clickLater()
    {
        Preferences().setShowSignInLaterDialog(false);
        QTest::mouseClick(window->guideWidget->laterPushButton(), Qt::LeftButton);
        Preferences().setShowSignInLaterDialog(true);
    }

    QStringList titles;
    std::unique_ptr<MainWindow> window;
    RecordingWidget *widget = nullptr;
};

TEST_F(MainWindowSpaceTest, SpaceCasesDriveTheWidgetTheTrayAndTheStartCheck)
{
    const struct
    {
        const char *name;
        bool audio;
        bool recording;
        quint64 freeBytes;
        // Video statistics of the recording so far; a time of 0 keeps the
        // pure assumption.
        quint64 videoBytes;
        float videoSeconds;
        int shownSeconds;
        bool available;
        QStringList tray;
    } cases[] = {
        {"enough", false, false, videoRate * 3600, 0, 0, 3600, true, {}},
        {"enough with audio", true, false, (videoRate + audioRate) * 900, 0, 0, 900, true, {}},
        {"low", false, false, videoRate * 299 + 5, 0, 0, 299, true, {lowSpaceTitle}},
        {"below a minute", false, false, videoRate * 59, 0, 0, 59, false, {noSpaceTitle}},
        {"none", false, false, 0, 0, 0, 0, false, {noSpaceTitle}},
        {"none while recording", false, true, 1000, 0, 0, 0, false, {stoppedTitle}},
        // The recording's own rate: 2 MB per second over ten minutes, with
        // the assumed 300 MiB per 5 minutes blended in.
        {"measured rate", false, true, 1000000000, 1200000000, 600.0f, 1000000000 / ((1200000000 + 314572800) / 900000 * 1000),
         true, {}},
        // Nothing in a whole age of recording: no rate, so no estimate.
        {"unknown rate", false, true, 50000000, 0, 4.0e9f, -1, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Preferences().setRecordAudio(c.audio);
        makeWindow();
        setRecording(c.recording);
        if (c.videoSeconds > 0)
            window->updateVideoRecordingStats(c.videoBytes, c.videoSeconds);
        report(c.freeBytes);
        EXPECT_EQ(widget->recordingTimeAvailable(), c.shownSeconds);
        EXPECT_EQ(spaceAvailable(), c.available);
        EXPECT_EQ(checkQuietly(), c.available);
        EXPECT_EQ(trayTitles(), c.tray);
        EXPECT_EQ(statusText().isEmpty(), c.available);
        // (A recording without space has been asked to stop.)
        setRecording(false);
        report(c.freeBytes);
        EXPECT_EQ(trayTitles().size(), c.tray.size()) << "each warning once";
    }
}

TEST_F(MainWindowSpaceTest, AWarningReturnsOnlyAfterTheSituationChanged)
{
    report(videoRate * 200);
    report(videoRate * 3600);
    report(videoRate * 200);
    report(videoRate * 10);
    report(videoRate * 10);
    report(videoRate * 200);
    report(videoRate * 10);
    EXPECT_EQ(trayTitles(), (QStringList{lowSpaceTitle, lowSpaceTitle, noSpaceTitle, noSpaceTitle}));
}

TEST_F(MainWindowSpaceTest, StatisticsAddUpOverRecordings)
{
    ApplicationSettings().remove(QStringLiteral("Statistics"));
    window->updateVideoRecordingStats(1000000, 12.0f);
    window->updateAudioRecordingStats(0, 0.0f);
    EXPECT_EQ(videoMilliseconds(), 12000u);
    window->updateVideoRecordingStats(5, NAN);
    EXPECT_EQ(videoBytes(), 1000000u) << "a figure that is not a time is ignored";
    saveStatistics();
    ApplicationSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("Statistics/totalCaptureVideoBytes")).toString(), QStringLiteral("1000000"));
    EXPECT_EQ(settings.value(QStringLiteral("Statistics/totalCaptureVideoTime")).toULongLong(), 12000u);
    EXPECT_FALSE(settings.contains(QStringLiteral("Statistics/totalCaptureAudioBytes"))) << "a zero counter is not written";
    EXPECT_EQ(videoBytes(), 0u);

    // Every stop adds the recording's counts (and an estimate after it uses
    // the assumption again).
    window->updateVideoRecordingStats(6000000000ULL, 1.5f);
    emit window->recordingStopped(ErrorCodes::RecordingStopped);
    EXPECT_EQ(ApplicationSettings().value(QStringLiteral("Statistics/totalCaptureVideoBytes")).toULongLong(),
              6001000000ULL);
    EXPECT_EQ(ApplicationSettings().value(QStringLiteral("Statistics/totalCaptureVideoTime")).toULongLong(), 13500u);
    report(videoRate * 100);
    EXPECT_EQ(widget->recordingTimeAvailable(), 100);
}

TEST_F(MainWindowSpaceTest, AStatusSetWhileHiddenIsFittedOnceTheWindowShows)
{
    // A data folder that cannot be made (below a plain file), with a long
    // path, is named while the window is not yet on the screen.
    QTemporaryDir dataDir;
    ASSERT_TRUE(dataDir.isValid());
    const QString blocker = dataDir.filePath(QStringLiteral("a file"));
    ASSERT_TRUE(TestSupport::writeFile(blocker, "x"));
    const QString folder = QDir(blocker).filePath(QString(40, QLatin1Char('x')) + QStringLiteral("/")
                                                  + QString(40, QLatin1Char('y')) + QStringLiteral("/end-of-the-path"));
    const DataPathFor dataPath(folder);
    report(0);
    const QString text = QStringLiteral("The data folder cannot be created: ") + QDir::toNativeSeparators(folder);
    QLabel *line = nullptr;
    for (QLabel *label : widget->findChildren<QLabel *>())
        if (label->text() == text)
            line = label;
    ASSERT_NE(line, nullptr) << "a label not yet laid out keeps the whole text";

    // The user's road to the strip: the window, then "Later" on its sign-in
    // page. Once the line shows, it holds the text's start and its end, and
    // the whole of it is the tip.
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_FALSE(line->isVisible()) << "the strip waits for the sign-in page";
    clickLater();
    ASSERT_TRUE(line->isVisible());

    const auto expectFitted = [&](const char *when) {
        SCOPED_TRACE(when);
        const QString shown = line->text();
        EXPECT_NE(shown, text) << "the text is wider than the line";
        EXPECT_TRUE(shown.startsWith(QStringLiteral("The data"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("path"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->width());
        EXPECT_EQ(line->toolTip(), text);
        return shown;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->text() != text; }, 2000)) << line->text().toStdString();
    const QString atFirst = expectFitted("once shown");

    // The line's bar narrows, then takes its width back: the line follows
    // both ways, each time fitted from the whole text.
    QWidget *bar = line->parentWidget();
    const int barWidth = bar->width();
    const int firstWidth = line->width();
    bar->setFixedWidth(barWidth - 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->width() < firstWidth; }, 2000)) << line->width();
    const QString narrow = expectFitted("narrower");
    EXPECT_LT(narrow.size(), atFirst.size());

    bar->setFixedWidth(barWidth);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->width() == firstWidth; }, 2000)) << line->width();
    EXPECT_EQ(expectFitted("wide again"), atFirst);
}
