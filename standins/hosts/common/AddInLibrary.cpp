/*
 * Holds at most one shared object at a time: open() closes the previous one first, symbol()
 * searches the current one, and the destructor closes what is left. Callers may pass a null error
 * pointer when they don't need the message.
 */
#include "AddInLibrary.h"

#include <dlfcn.h>

namespace HostKit {

namespace {

// dlerror clears the message it returns, so this gives the text once per failure.
QString loaderError()
{
    const char *message = dlerror();
    return message ? QString::fromLocal8Bit(message) : QStringLiteral("unknown loader error");
}

} // namespace

AddInLibrary::~AddInLibrary()
{
    close();
}

bool AddInLibrary::open(const QString &path, QString *error)
{
    close();
    dlerror();
    handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error)
            *error = QStringLiteral("cannot load add-in %1: %2").arg(path, loaderError());
        return false;
    }
    libraryPath = path;
    return true;
}

void *AddInLibrary::symbol(const char *name, QString *error) const
{
    if (!handle) {
        if (error)
            *error = QStringLiteral("no add-in loaded");
        return nullptr;
    }
    dlerror();
    void *address = dlsym(handle, name);
    if (!address && error)
        *error = QStringLiteral("add-in %1 has no entry %2: %3").arg(libraryPath, QString::fromLatin1(name), loaderError());
    return address;
}

bool AddInLibrary::close(QString *error)
{
    if (!handle)
        return true;
    // The handle is forgotten before dlclose runs, so even after a failure it is not closed a
    // second time.
    void *closing = handle;
    handle = nullptr;
    libraryPath.clear();
    if (dlclose(closing) != 0) {
        if (error)
            *error = loaderError();
        return false;
    }
    return true;
}

} // namespace HostKit
