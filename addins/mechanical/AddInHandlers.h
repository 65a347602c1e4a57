#pragma once

#include "mechalon/Automation.h"

// What the add-in server offers its button sink: the button was executed,
// with the sink's command index.
class IButtonDefinitionEventsHandler
{
public:
    virtual Mechalon::HResult OnExecute(int commandIndex) = 0;

protected:
    ~IButtonDefinitionEventsHandler() = default;
};

// What the add-in server offers its user-interface sink when the host
// rebuilt its interface; each answers E_NOTIMPL unless the server handles it.
class IUtilUserInterfaceEventsHandler
{
public:
    virtual Mechalon::HResult ResetEnvironments(Mechalon::IDispatch *) { return Mechalon::E_NOTIMPL; }
    virtual Mechalon::HResult ResetCommandBars(Mechalon::IDispatch *) { return Mechalon::E_NOTIMPL; }
    virtual Mechalon::HResult ResetRibbon(Mechalon::IDispatch *) { return Mechalon::E_NOTIMPL; }

protected:
    ~IUtilUserInterfaceEventsHandler() = default;
};
