#include "platform/KeyNameSource.h"

#include "platform/X11KeyNameSource.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex sourceMutex;
std::unique_ptr<KeyNameSource> installedSource;

} // namespace

KeyNameSource::~KeyNameSource() = default;

KeyNameSource *KeyNameSource::current()
{
    QMutexLocker lock(&sourceMutex);
    if (!installedSource)
        installedSource = std::make_unique<X11KeyNameSource>();
    return installedSource.get();
}

void KeyNameSource::install(std::unique_ptr<KeyNameSource> source)
{
    QMutexLocker lock(&sourceMutex);
    installedSource = std::move(source);
}
