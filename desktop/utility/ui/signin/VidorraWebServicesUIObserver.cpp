/*
 * Passes login callbacks from the library on as a Qt signal. Notify1 and Notify2 share one helper,
 * which looks the emitter up anew on every call.
 */
#include "ui/signin/VidorraWebServicesUIObserver.h"

#include "ui/signin/LoginStateEmitter.h"

namespace {

void emitLoginStateChanged()
{
    if (LoginStateEmitter *emitter = LoginStateEmitter::instance())
        emit emitter->loginStateChanged(1);
}

} // namespace

void VidorraWebServicesUIObserver::Notify1()
{
    emitLoginStateChanged();
}

void VidorraWebServicesUIObserver::Notify2()
{
    emitLoginStateChanged();
}

void VidorraWebServicesUIObserver::Notify3()
{
}

void VidorraWebServicesUIObserver::Notify4()
{
}

VidorraWebServicesUIObserver::~VidorraWebServicesUIObserver() = default;
