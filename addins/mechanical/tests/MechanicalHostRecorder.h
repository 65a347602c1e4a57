#pragma once

#include "HostRecorder.h"

// The recorder with the mechanical host stand-in and its add-in server.
class MechanicalHostRecorder : public HostRecorder
{
public:
    MechanicalHostRecorder()
        : HostRecorder(QStringLiteral(MECHALON_HOST))
    {
        setHostOptions({QStringLiteral("--addin"), QStringLiteral(MCLTESSALINE_MODULE), QStringLiteral("--class-id"),
                        QStringLiteral("{C31D818B-2578-4EB8-8787-59308D41F8BE}"), QStringLiteral("--install-path"),
                        folder(QStringLiteral("install"))});
    }
};
