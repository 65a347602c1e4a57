#pragma once

#include "core/TimeCode.h"

#include <QString>

#include <vector>

// One row of the keystroke review: a typed word, a key combination or a run
// of keys, with its display text. A plain value.
class KeyEventGroup
{
public:
    // Indices into the key events of the list, ascending.
    std::vector<int> eventIndices;
    QString text;
    TimeUtils::TimeCode start;
    TimeUtils::TimeCode end;
    bool included = true;
    // Letters or punctuation closed by Space, Enter or Tab.
    bool isTypedText = false;
};
