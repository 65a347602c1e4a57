/*
 * Keeps the state of the simulated host in one process-wide object and serves it from two sides:
 * the host program fills it through the DrHost functions, and an extension reads it or registers
 * itself through the SDK calls. Commands, the linker and the editor live in statics of their own,
 * created at first use. Printing, alerts and layout images are passed on to callbacks the host has
 * set, and without a callback the text is dropped or the image is null. Nothing is locked, so all
 * calls belong on the main thread.
 */
#include "draftora/DrHost.h"
#include "draftora/Extension.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <map>

// The public header merely declares this type, so extensions handle a pointer and need neither Qt
// nor the layout of the struct.
struct DrBitmap {
    QImage image;
};

namespace {

// Defaults hold until the host sets something: English, no product folder, image services present,
// no variables. The dictionary owns its service objects; idle handlers are plain function
// pointers, told apart by address.
struct HostState {
    std::function<void(const std::wstring &)> printer;
    std::function<void(const std::wstring &)> alert;
    std::wstring language = L"en-US";
    std::wstring productFolder;
    std::function<QImage(const QSize &)> layout;
    bool imageServices = true;
    std::map<std::wstring, DrResBuf> variables;
    bool manualInput = false;
    std::vector<void (*)()> idleHandlers;
    std::map<std::wstring, std::unique_ptr<DrRxObject>> services;
};

HostState &state()
{
    // Created at the first call, so it does not depend on the order in which static objects of
    // other source files are initialised.
    static HostState host;
    return host;
}

class BmpImageServices : public QvIntImgServices
{
public:
    bool saveBitmap(const DrBitmap *bitmap, const wchar_t *path, int format) override
    {
        // Formats other than 1 are refused instead of being written as something else.
        if (!bitmap || !path || format != 1)
            return false;
        // The format is named outright, so the file is a BMP whatever extension its path has.
        return bitmap->image.save(QString::fromWCharArray(path), "BMP");
    }
};

} // namespace

QvIntImgServices::~QvIntImgServices() = default;

bool DrEdCommandStack::addCommand(const wchar_t *group, const wchar_t *globalName, const wchar_t *localName, int flags,
                                  DrRxFunctionPtr function)
{
    if (!group || !globalName || !function)
        return false;
    // A duplicate is the same global name in the same group. Two groups may share a name, and
    // lookup then finds the one added first.
    for (const Command &each : commands)
        if (each.group == group && each.globalName == globalName)
            return false;
    // Without a local name the global one takes its place, so lookup works by either.
    commands.push_back({group, globalName, localName ? localName : globalName, flags, function});
    return true;
}

bool DrEdCommandStack::removeGroup(const wchar_t *group)
{
    // Comparing the sizes tells whether the group had any command at all; removing an unknown
    // group changes nothing and answers false.
    const auto before = commands.size();
    commands.erase(std::remove_if(commands.begin(), commands.end(), [&](const Command &each) { return each.group == group; }),
                   commands.end());
    return commands.size() != before;
}

DrRxFunctionPtr DrEdCommandStack::lookup(const std::wstring &name) const
{
    for (const Command &each : commands)
        if (each.globalName == name || each.localName == name)
            return each.function;
    return nullptr;
}

bool DrEdCommandStack::hasGroup(const std::wstring &group) const
{
    return std::any_of(commands.begin(), commands.end(), [&](const Command &each) { return each.group == group; });
}

DrEdCommandStack *drEdCommandStackPtr()
{
    static DrEdCommandStack stack;
    return &stack;
}

void DrRxDynamicLinker::unlockApplication(void *appId)
{
    unlocked = appId;
}

void DrRxDynamicLinker::registerAppMDIAware(void *appId)
{
    mdiAware = appId;
}

DrRxDynamicLinker *drrxDynamicLinker()
{
    static DrRxDynamicLinker linker;
    return &linker;
}

bool drrxServiceRegistered(const wchar_t *name)
{
    return name && state().services.count(name) != 0;
}

DrRxObject *drrxRegisterService(const wchar_t *name)
{
    // A name already taken gives null and leaves the existing object alone. The returned pointer
    // is borrowed: it lives until drrxRemoveService takes the entry out.
    if (!name || drrxServiceRegistered(name))
        return nullptr;
    auto &slot = state().services[name];
    slot = std::make_unique<DrRxObject>();
    return slot.get();
}

std::unique_ptr<DrRxObject> drrxRemoveService(const wchar_t *name)
{
    if (!drrxServiceRegistered(name))
        return nullptr;
    auto found = state().services.find(name);
    // Moved out before the erase, which would otherwise destroy the object with its entry. The
    // caller now owns it.
    std::unique_ptr<DrRxObject> object = std::move(found->second);
    state().services.erase(found);
    return object;
}

bool dredRegisterOnIdleWinMsg(void (*handler)())
{
    auto &handlers = state().idleHandlers;
    // Each handler is registered at most once, so a single removal is enough to stop it.
    if (!handler || std::find(handlers.begin(), handlers.end(), handler) != handlers.end())
        return false;
    handlers.push_back(handler);
    return true;
}

bool dredRemoveOnIdleWinMsg(void (*handler)())
{
    auto &handlers = state().idleHandlers;
    const auto found = std::find(handlers.begin(), handlers.end(), handler);
    if (found == handlers.end())
        return false;
    handlers.erase(found);
    return true;
}

int drutPrintf(const wchar_t *format, ...)
{
    wchar_t buffer[2048];
    va_list arguments;
    va_start(arguments, format);
    // The buffer holds 2047 characters and the terminator. Longer output makes vswprintf answer a
    // negative number, which is returned without printing anything.
    const int written = std::vswprintf(buffer, sizeof buffer / sizeof *buffer, format, arguments);
    va_end(arguments);
    if (written < 0)
        return written;
    if (state().printer)
        state().printer(buffer);
    return written;
}

void drutAlert(const wchar_t *message)
{
    if (state().alert && message)
        state().alert(message);
}

int dredGetVar(const wchar_t *name, DrResBuf *result)
{
    // On either failure the caller's buffer is left as it was.
    if (!name || !result)
        return DrRtError;
    const auto found = state().variables.find(name);
    if (found == state().variables.end())
        return DrRtError;
    *result = found->second;
    return DrRtNorm;
}

bool dredManualInputProvided(DrApDocument *)
{
    // One flag serves the whole host, so the answer is the same for every document.
    return state().manualInput;
}

std::wstring drudGetProductUILanguage()
{
    return state().language;
}

bool GetProductSpecificFilePath(const wchar_t *fileName, wchar_t *buffer, std::size_t size)
{
    if (!fileName || !buffer || state().productFolder.empty())
        return false;
    const std::wstring path = state().productFolder + L"/" + fileName;
    // The extra 1 is for the terminator: a path of 20 characters needs a buffer of 21. Checking
    // this first means the copy below is complete and terminated.
    if (!QFileInfo::exists(QString::fromStdWString(path)) || path.size() + 1 > size)
        return false;
    std::wcsncpy(buffer, path.c_str(), size);
    return true;
}

DrBitmap *captureActiveLayout(int width, int height)
{
    if (!state().layout || width <= 0 || height <= 0)
        return nullptr;
    QImage image = state().layout(QSize(width, height));
    if (image.isNull())
        return nullptr;
    // The caller gets ownership and gives the bitmap back through drFreeBitmap.
    return new DrBitmap{std::move(image)};
}

void drFreeBitmap(DrBitmap *bitmap)
{
    delete bitmap;
}

QvIntImgServices *getQvIntImgServices()
{
    static BmpImageServices services;
    return state().imageServices ? &services : nullptr;
}

namespace DrHost {

void setPrinter(std::function<void(const std::wstring &)> printer)
{
    state().printer = std::move(printer);
}

void setAlert(std::function<void(const std::wstring &)> alert)
{
    state().alert = std::move(alert);
}

void setLanguage(const std::wstring &language)
{
    state().language = language;
}

void setProductFolder(const std::wstring &folder)
{
    state().productFolder = folder;
}

void setLayoutRenderer(std::function<QImage(const QSize &)> renderer)
{
    state().layout = std::move(renderer);
}

void setImageServicesAvailable(bool available)
{
    state().imageServices = available;
}

void setVariable(const std::wstring &name, const DrResBuf &value)
{
    state().variables[name] = value;
}

void setManualInput(bool manual)
{
    state().manualInput = manual;
}

DrEditor &editor()
{
    static DrEditor theEditor;
    return theEditor;
}

void runIdleHandlers()
{
    // A handler may remove itself while it runs.
    const std::vector<void (*)()> handlers = state().idleHandlers;
    // Runs over the copy, so a handler registered during this round waits for the next idle
    // signal.
    for (void (*handler)() : handlers)
        handler();
}

int idleHandlerCount()
{
    return int(state().idleHandlers.size());
}

} // namespace DrHost
