#pragma once

#include "core/KeyEvent.h"

#include <vector>

class InputEventLog;
class QIODevice;
class RawVideoEditList;

// The key presses of a recording, paired from the input event log and mapped
// onto the edited timeline, and their export "keyboard_events.json".
// Owned and used by one thread (the preview's).
class KeyEventList
{
public:
    // Reads every record of a log open for reading and pairs key-downs with
    // the key-ups of the same virtual-key code, oldest first. Presses that
    // never came up are dropped; presses from before the start count from it.
    KeyEventList(InputEventLog &log, TimeUtils::PrecisionTimeStamp startTime);

    // Removes the presses that touch a pause, names and classifies the rest
    // and sets their times on the edited timeline, at 100 times the list's
    // rate. Returns how many presses are left.
    int applyEditList(const RawVideoEditList &edits);

    // Writes {"events":[...],"id":9} with the presses not excluded; false
    // when the device took less than all of it.
    bool saveJson(QIODevice *device) const;

    std::vector<KeyEvent> &events() { return keyEvents; }
    const std::vector<KeyEvent> &events() const { return keyEvents; }
    // The review has applied its choices at least once.
    bool isEdited() const { return edited; }
    void setEdited(bool value) { edited = value; }

private:
    std::vector<KeyEvent> keyEvents;
    bool edited = false;
};
