#pragma once

#include "platform/KeyNameSource.h"

#include <QHash>

// A keyboard layout of a few keys, installed for the life of the object.
class FakeKeyNameSource : public KeyNameSource
{
public:
    explicit FakeKeyNameSource(QHash<uint32_t, QString> names)
        : names(std::move(names))
    {
    }

    QString characterKeyName(uint32_t scanCode) override { return names.value(scanCode); }

    // Installs a fake with these names as the process-wide source.
    static void install(QHash<uint32_t, QString> names)
    {
        KeyNameSource::install(std::make_unique<FakeKeyNameSource>(std::move(names)));
    }

private:
    QHash<uint32_t, QString> names;
};
