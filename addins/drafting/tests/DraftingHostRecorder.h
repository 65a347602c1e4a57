#pragma once

#include "HostRecorder.h"

// The recorder with the drafting host stand-in and its extension module.
class DraftingHostRecorder : public HostRecorder
{
public:
    DraftingHostRecorder()
        : HostRecorder(QStringLiteral(DRAFTORA_HOST))
    {
        setHostOptions({QStringLiteral("--addin"), QStringLiteral(DRTESSALINE_MODULE), QStringLiteral("--language"),
                        QStringLiteral("de-DE")});
    }
};
