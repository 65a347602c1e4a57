// Input capture against the test environment's X server, driven by xdotool.
#include "capture/InputCaptureThread.h"
#include "core/InputEventLog.h"
#include "core/InputEventRecord.h"
#include "core/Preferences.h"

#include "testsupport/TestSupport.h"

#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TestSupport::xdotool;

// "k<type>:<vk>" for key records, "m<type>@x,y" for mouse records, in file order.
std::vector<std::string> readLog(const QString &path, std::vector<InputEventRecord> *records = nullptr,
                                 QStringList *layouts = nullptr)
{
    std::vector<std::string> out;
    InputEventLog log;
    log.openForReading(path, TimeUtils::PrecisionTimeStamp());
    if (!log.isOpenForReading())
        return {"unreadable"};
    if (layouts)
        *layouts = log.layoutNames();
    while (log.hasMoreEvents()) {
        InputEventRecord record;
        log.readRecord(record);
        if (!isValidInputEventRecord(record))
            break;
        if (records)
            records->push_back(record);
        if (isKeyboardEventType(record.type()))
            out.push_back("k" + std::to_string(record.type()) + ":" + std::to_string(record.hookRecord().vkCode));
        else
            out.push_back("m" + std::to_string(record.type()) + "@" + std::to_string(record.x()) + ","
                          + std::to_string(record.y()));
    }
    return out;
}

class InputCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VIDORRA_REQUIRE_DISPLAY();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(xdotool({"mousemove", "300", "200"}));
    }

    void TearDown() override
    {
        if (thread) {
            thread->quit();
            thread->wait(10000);
        }
    }

    // Starts the thread, waits for its worker, opens the log and hooks.
    void start()
    {
        thread = std::make_unique<InputCaptureThread>(&startMutex, &startCondition);
        complete = std::make_unique<QSignalSpy>(thread.get(), &InputCaptureThread::captureComplete);
        failed = std::make_unique<QSignalSpy>(thread.get(), &InputCaptureThread::captureFailed);
        startMutex.lock();
        thread->start();
        startCondition.wait(&startMutex);
        startMutex.unlock();
        thread->initInputCapture(QDir(dir.path()));
        thread->startInputCapture();
        QTest::qWait(500); // the hooks install on the input thread
    }

    QString stop()
    {
        thread->stopInputCapture();
        if (!complete->wait(10000))
            return QString();
        EXPECT_TRUE(thread->wait(10000)); // completion ends the thread
        return complete->at(0).at(0).toString();
    }

    QTemporaryDir dir;
    QMutex startMutex;
    QWaitCondition startCondition;
    std::unique_ptr<InputCaptureThread> thread;
    std::unique_ptr<QSignalSpy> complete;
    std::unique_ptr<QSignalSpy> failed;
};

TEST_F(InputCaptureTest, KeysAndClicksArriveInOrderWithVirtualKeyCodes)
{
    Preferences().setCaptureKeyboardEvents(true);
    start();
    ASSERT_TRUE(xdotool({"key", "a", "click", "1", "key", "Return", "click", "3", "key", "F5", "click", "2"}));
    const QString path = stop();
    ASSERT_EQ(path, QDir(dir.path()).filePath("input-events.evt"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    std::vector<InputEventRecord> records;
    QStringList layouts;
    const std::vector<std::string> expected = {
        "k10:65", "k11:65", "m2@300,200", "m3@300,200", "k10:13", "k11:13",
        "m4@300,200", "m5@300,200", "k10:116", "k11:116", "m6@300,200", "m7@300,200",
    };
    EXPECT_EQ(readLog(path, &records, &layouts), expected);
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_LE(records[i - 1].time().toMicroseconds(), records[i].time().toMicroseconds()) << i;
    EXPECT_EQ(records[0].hookRecord().scanCode, 30u); // the A key
    ASSERT_EQ(layouts.size(), 1);
    EXPECT_TRUE(layouts[0].contains(QLatin1Char('/'))) << layouts[0].toStdString();
}

TEST_F(InputCaptureTest, AHeldKeyGivesOneDownAndOneUp)
{
    Preferences().setCaptureKeyboardEvents(true);
    start();
    ASSERT_TRUE(xdotool({"keydown", "b"}));
    QTest::qWait(1500); // long enough to auto-repeat
    ASSERT_TRUE(xdotool({"keyup", "b"}));
    const std::vector<std::string> expected = {"k10:66", "k11:66"};
    EXPECT_EQ(readLog(stop()), expected);
}

TEST_F(InputCaptureTest, AKeyHeldBeforeTheStartLogsOnlyItsRelease)
{
    Preferences().setCaptureKeyboardEvents(true);
    ASSERT_TRUE(xdotool({"keydown", "c"}));
    start();
    QTest::qWait(1000); // the key auto-repeats meanwhile
    ASSERT_TRUE(xdotool({"keyup", "c"}));
    const std::vector<std::string> expected = {"k11:67"};
    EXPECT_EQ(readLog(stop()), expected);
}

TEST_F(InputCaptureTest, WithoutTheKeyboardOptionOnlyTheMouseIsLogged)
{
    Preferences().setCaptureKeyboardEvents(false);
    start();
    ASSERT_TRUE(xdotool({"key", "d", "click", "1", "key", "e", "click", "4", "click", "5"}));
    const std::vector<std::string> expected = {"m2@300,200", "m3@300,200", "m8@300,200", "m9@300,200"};
    EXPECT_EQ(readLog(stop()), expected);
}

TEST_F(InputCaptureTest, StoppingWithoutALogFails)
{
    thread = std::make_unique<InputCaptureThread>(&startMutex, &startCondition);
    QSignalSpy failedSpy(thread.get(), &InputCaptureThread::captureFailed);
    startMutex.lock();
    thread->start();
    startCondition.wait(&startMutex);
    startMutex.unlock();
    thread->stopInputCapture();
    ASSERT_TRUE(failedSpy.wait(10000));
    EXPECT_TRUE(thread->wait(10000));
}

TEST_F(InputCaptureTest, ALogThatCannotBeCreatedEndsInFailure)
{
    thread = std::make_unique<InputCaptureThread>(&startMutex, &startCondition);
    QSignalSpy failedSpy(thread.get(), &InputCaptureThread::captureFailed);
    QSignalSpy completeSpy(thread.get(), &InputCaptureThread::captureComplete);
    startMutex.lock();
    thread->start();
    startCondition.wait(&startMutex);
    startMutex.unlock();
    thread->initInputCapture(QDir(dir.filePath("missing/folder")));
    thread->startInputCapture();
    thread->stopInputCapture();
    ASSERT_TRUE(failedSpy.wait(10000));
    EXPECT_TRUE(completeSpy.isEmpty());
}

TEST_F(InputCaptureTest, QuitEndsAnIdleLoopPromptly)
{
    thread = std::make_unique<InputCaptureThread>(nullptr, nullptr);
    thread->start();
    QTest::qWait(200);
    thread->quit();
    EXPECT_TRUE(thread->wait(2000));
}

} // namespace
