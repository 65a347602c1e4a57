#pragma once

#include "core/KeyboardHookRecord.h"
#include "core/PrecisionTimeStamp.h"
#include "core/TimeCode.h"

#include <QString>

// One key press: a key-down paired with its key-up. downTime and upTime are
// relative to the recording start (raw timeline); start and end are the same
// moments on the edited timeline once the edit list has been applied.
// A plain value.
class KeyEvent
{
public:
    bool excluded = false;
    TimeUtils::TimeCode start;
    TimeUtils::TimeCode end;
    int repeats = 0;
    QString label;
    int keyCode = 0;
    int keyCodeData = 0;
    int rawScanCode = 0;
    // The keyboard layout the key was pressed in, as the log names it.
    QString layout;
    KeyboardHookRecord hookRecord;
    TimeUtils::PrecisionTimeStamp downTime;
    TimeUtils::PrecisionTimeStamp upTime;
};
