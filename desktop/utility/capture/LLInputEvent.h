#pragma once

#include <QEvent>

// Posted by the hook procedures to the input worker when a ring receives its
// first entry after a drain; carries no data.
class LLInputEvent : public QEvent
{
public:
    LLInputEvent();

    // Registered once, on first use.
    static QEvent::Type eventType();
};
