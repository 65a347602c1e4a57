/*
 * Writes a recording session into a temporary directory and fills an upload package with its
 * paths. The session must be fully described before it is written; the event log comes from the
 * fixture without typed keys, and from the writer here with them.
 */
#include "ui/tests/support/PreviewSession.h"

#include "core/InputEventLog.h"
#include "core/InputEventRecord.h"
#include "core/TimeUtils.h"

#include <QDir>

namespace {

void writeTypedKeys(const QString &file)
{
    InputEventLog log;
    log.openForWriting(file);
    const int64_t ticksPerMs = TimeUtils::ticksPerSecond() / 1000;
    const int64_t startMs = SessionFixture::startTimeUs / 1000;
    // Times are milliseconds after the session's start, turned into counter ticks: at 1,000,000
    // ticks a second, ms 1000 becomes (startMs + 1000) * 1000.
    const auto event = [&](uint32_t type, uint32_t virtualKey, int64_t ms) {
        KeyboardHookRecord hook;
        hook.vkCode = virtualKey;
        hook.scanCode = virtualKey & 0x7f;
        log.appendKeyEvent(type, (startMs + ms) * ticksPerMs, hook, QStringLiteral("us"));
    };
    const auto press = [&](uint32_t virtualKey, int64_t downMs, int64_t upMs) {
        event(InputEventRecord::KeyDown, virtualKey, downMs);
        event(InputEventRecord::KeyUp, virtualKey, upMs);
    };
    press('H', 1000, 1080);
    press('I', 1150, 1230);
    press(13, 1300, 1380);
    press('X', 3400, 3500);
    // Key 162 is held from 5500 to 5700 ms, around the whole press of C.
    event(InputEventRecord::KeyDown, 162, 5500);
    press('C', 5550, 5650);
    event(InputEventRecord::KeyUp, 162, 5700);
    log.close();
}

} // namespace

PreviewSession::PreviewSession(Keys keys)
{
    session.frameSize = QSize(320, 200);
    session.frameCount = 80;
    // Thirty frames of 100 ms end at 3 s, so the one-second pause after frame 29 must match the
    // edit from 3000000 to 4000000 below.
    session.pauseAfterFrame = {{29, 1000000}};
    session.edits = {{3000000, 4000000, true}};
    session.audioBlocks = SessionFixture::toneBlocks(80, 5);
    session.writeEventLog = keys == NoKeys;
    rawPath = SessionFixture::write(dir.path(), session);
    if (keys == TypedKeys)
        writeTypedKeys(SessionFixture::eventLogFile(dir.path()));
    package.setDirectoryPath(dir.path());
    package.setRawVideoPath(rawPath);
    package.setRawAudioPath(SessionFixture::audioFile(dir.path()));
    package.setRawVideoEditsPath(QDir(dir.path()).filePath(QStringLiteral("raw_video_edits.txt")));
    package.setRawEventLogPath(SessionFixture::eventLogFile(dir.path()));
    package.setRawStartTime(SessionFixture::startTimeUs);
}

QString PreviewSession::keyEventsFile() const
{
    return QDir(dir.path()).filePath(QStringLiteral("keyboard_events.json"));
}
