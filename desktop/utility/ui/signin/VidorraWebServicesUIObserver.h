#pragma once

#include <qvwebservicesui/WebServicesUIManager.h>

// The recorder's observer of the web-services UI library: every change of the
// login state that the library reports (its first two callbacks) becomes one
// LoginStateEmitter::loginStateChanged(1) while an emitter exists; the other
// callbacks do nothing.
//
// The library keeps a plain pointer to its observers. The main window
// unregisters this one before deleting it, so that a late callback never
// reaches a deleted object; a callback that comes after the emitter is gone
// does nothing. Called on the library's thread (the GUI thread here).
class VidorraWebServicesUIObserver : public Quorvane::WebServicesUI::IWebServicesUIObserver
{
public:
    void Notify1() override;
    void Notify2() override;
    void Notify3() override;
    void Notify4() override;
    virtual ~VidorraWebServicesUIObserver();
};
