#pragma once

#include <QString>

namespace HostKit {

// An add-in shared object opened with dlopen. Opening runs no add-in code
// beyond the loader's own work: hosts call the add-in's explicit load and
// unload entries themselves. Owned by the host's main thread.
class AddInLibrary
{
public:
    AddInLibrary() = default;
    ~AddInLibrary();

    AddInLibrary(const AddInLibrary &) = delete;
    AddInLibrary &operator=(const AddInLibrary &) = delete;

    // Local binding (RTLD_LOCAL), all symbols resolved now, so that a missing
    // dependency is reported here and not at the first call.
    bool open(const QString &path, QString *error);
    bool isOpen() const { return handle != nullptr; }
    QString path() const { return libraryPath; }

    // Null with the loader's message when the symbol is missing.
    void *symbol(const char *name, QString *error) const;

    template <typename Function> Function entry(const char *name, QString *error) const
    {
        return reinterpret_cast<Function>(symbol(name, error));
    }

    // False with the loader's message when dlclose fails.
    bool close(QString *error = nullptr);

private:
    void *handle = nullptr;
    QString libraryPath;
};

} // namespace HostKit
