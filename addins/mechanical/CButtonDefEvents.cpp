/*
 * Builds a sink with one member, the execute event, which passes on the index stored at creation
 * and ignores the event's own arguments.
 */
#include "CButtonDefEvents.h"

#include "mechalon/Ids.h"

using namespace Mechalon;

ComPtr<CButtonDefEvents> CButtonDefEvents::create(IButtonDefinitionEventsHandler *owner, int commandIndex)
{
    return ComPtr<CButtonDefEvents>(new CButtonDefEvents(owner, commandIndex));
}

CButtonDefEvents::CButtonDefEvents(IButtonDefinitionEventsHandler *owner, int commandIndex)
    : owner(owner),
      commandIndex(commandIndex)
{
    addInterface(Ids::ButtonDefinitionEvents);
    addMember(Ids::ButtonDefinitionOnExecute, InvokeKind::Method, [this](Arguments &, Value *) {
        // The constructor parameter hides the member, so this-> is needed to read the current
        // owner.
        return this->owner ? this->owner->OnExecute(this->commandIndex) : S_OK;
    });
}
