/*
 * Pairs the key-down and key-up records of an input log into presses, maps them onto the edited
 * timeline and exports them as JSON. The constructor fills in only raw times, hook record and
 * layout; applyEditList adds edited times, labels and key classes, so it has to run before the
 * presses are grouped or saved.
 */
#include "core/KeyEventList.h"

#include "core/ErrorLog.h"
#include "core/InputEventLog.h"
#include "core/Json.h"
#include "core/KeyInfo.h"
#include "core/RawVideoEditList.h"

#include <QIODevice>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

using TimeUtils::PrecisionTimeStamp;
using TimeUtils::TimeCode;

namespace {

// The capture's frame rate, for a recording that left no edit list.
constexpr uint32_t CaptureFps = 10;

// Time since the recording start; a press logged before the first frame
// counts from the start rather than going negative.
PrecisionTimeStamp sinceStart(const InputEventRecord &record, PrecisionTimeStamp startTime)
{
    return std::max(record.time() - startTime, PrecisionTimeStamp());
}

} // namespace

KeyEventList::KeyEventList(InputEventLog &log, PrecisionTimeStamp startTime)
{
    // Indices of the presses still waiting for their key-up, in press order. Indices stay right
    // while keyEvents grows; pointers would not survive a reallocation.
    std::vector<size_t> pending;
    while (log.hasMoreEvents()) {
        InputEventRecord record;
        log.readRecord(record);
        if (!isKeyboardEventType(record.type()) || !isValidInputEventRecord(record))
            continue;
        if (record.type() == InputEventRecord::KeyDown) {
            KeyEvent event;
            event.downTime = sinceStart(record, startTime);
            event.hookRecord = record.hookRecord();
            event.layout = log.layoutName(record);
            keyEvents.push_back(event);
            pending.push_back(keyEvents.size() - 1);
            trace(QStringLiteral("pushing %1").arg(keyEvents.size() - 1));
            continue;
        }
        // Every keyboard record that is not a key-down is taken as a key-up.
        const uint32_t vk = record.hookRecord().vkCode;
        const auto match = std::find_if(pending.begin(), pending.end(),
                                        [&](size_t index) { return keyEvents[index].hookRecord.vkCode == vk; });
        if (match == pending.end()) {
            trace(QStringLiteral("unmatched key-up: %1").arg(keyInfoForKeyboardEvent(record.hookRecord()).label));
            continue;
        }
        keyEvents[*match].upTime = sinceStart(record, startTime);
        trace(QStringLiteral("popping %1").arg(*match));
        pending.erase(match);
    }
    // Presses that never came up; the last first, so the other indices hold.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        keyEvents.erase(keyEvents.begin() + std::ptrdiff_t(*it));
}

int KeyEventList::applyEditList(const RawVideoEditList &edits)
{
    // With 10 frames per second this gives 1000 units, one per millisecond, so key times are finer
    // than whole frames. A rate of 0 reads as CaptureFps.
    const uint32_t fps = 100 * (edits.fps() != 0 ? edits.fps() : CaptureFps);
    for (auto it = keyEvents.begin(); it != keyEvents.end();) {
        const TimeCode down(it->downTime, fps);
        const TimeCode up(it->upTime, fps);
        // Erasing shifts the indices of the presses behind, so the rows of a KeyEventGroupList are
        // to be built after this, not before.
        if (edits.isInPause(down, up)) {
            it = keyEvents.erase(it);
            continue;
        }
        // downTime and upTime stay raw, so a second call starts from the same times; presses
        // already removed do not come back.
        it->start = edits.rawToEditedTime(down);
        it->end = edits.rawToEditedTime(up);
        it->repeats = 0;
        const KeyInfo info = keyInfoForKeyboardEvent(it->hookRecord);
        it->label = info.label;
        it->keyCode = info.keyCode;
        it->keyCodeData = info.keyCodeData;
        it->rawScanCode = int(it->hookRecord.scanCode);
        ++it;
    }
    return int(keyEvents.size());
}

bool KeyEventList::saveJson(QIODevice *device) const
{
    QVariantList list;
    for (const KeyEvent &event : keyEvents) {
        if (event.excluded)
            continue;
        QVariantMap item;
        // Goes back from 100 times the rate to the frame rate: 1000 becomes 10. This relies on the
        // rate applyEditList set.
        item[QStringLiteral("StartTime")] = event.start.convertToFps(event.start.fps / 100).toString();
        item[QStringLiteral("EndTime")] = event.end.convertToFps(event.end.fps / 100).toString();
        item[QStringLiteral("Repeats")] = event.repeats;
        item[QStringLiteral("KeyLabel")] = event.label;
        item[QStringLiteral("KeyCode")] = event.keyCode;
        item[QStringLiteral("KeyCodeData")] = event.keyCodeData;
        item[QStringLiteral("RawScanCode")] = event.rawScanCode;
        item[QStringLiteral("Layout")] = event.layout;
        list.append(item);
    }
    QVariantMap document;
    document[QStringLiteral("id")] = 9;
    document[QStringLiteral("events")] = list;
    const QByteArray text = Json::serialize(document);
    // A null device gives false, as does a write error, which returns -1.
    return device && device->write(text) == text.size();
}
