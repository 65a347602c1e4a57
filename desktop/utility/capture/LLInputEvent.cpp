#include "capture/LLInputEvent.h"

LLInputEvent::LLInputEvent() : QEvent(eventType())
{
}

QEvent::Type LLInputEvent::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}
