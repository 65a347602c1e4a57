#pragma once

#include "draftora/Export.h"
#include "draftora/Reactors.h"
#include "draftora/ResBuf.h"

#include <cstdint>
#include <memory>
#include <string>

// The runtime-extension interface: what an extension module exports, and
// the calls it makes into the host. Host's main thread.

// Messages of the entry point.
enum DrRxAppMsgCode : int {
    DrRxInitAppMsg = 1,
    DrRxUnloadAppMsg = 2,
    DrRxIdleMsg = 3,
};

// Answers of the entry point.
enum DrRxAppRetCode : int {
    DrRxRetOk = 0,
    DrRxRetError = 3,
};

// The version stamp an extension answers from dxmGetApiVersion.
constexpr std::uint32_t DrRxApiVersion = 0x00180001;

// The module's exports (extern "C").
using DxmEntryPoint = int (*)(int message, void *appId);
using DxmGetApiVersion = std::uint32_t (*)();
constexpr char DxmEntryPointName[] = "dxmEntryPoint";
constexpr char DxmGetApiVersionName[] = "dxmGetApiVersion";

// A command's function.
using DrRxFunctionPtr = void (*)();

constexpr int DrCmdModal = 0;

class DRSDK_EXPORT DrEdCommandStack
{
public:
    // False when the group already has a command of that global name.
    bool addCommand(const wchar_t *group, const wchar_t *globalName, const wchar_t *localName, int flags,
                    DrRxFunctionPtr function);
    bool removeGroup(const wchar_t *group);
    // By global or local name (exactly); null when none.
    DrRxFunctionPtr lookup(const std::wstring &name) const;
    bool hasGroup(const std::wstring &group) const;

private:
    struct Command {
        std::wstring group;
        std::wstring globalName;
        std::wstring localName;
        int flags;
        DrRxFunctionPtr function;
    };
    std::vector<Command> commands;
};

DRSDK_EXPORT DrEdCommandStack *drEdCommandStackPtr();

class DRSDK_EXPORT DrRxDynamicLinker
{
public:
    void unlockApplication(void *appId);
    void registerAppMDIAware(void *appId);
    bool isUnlocked(void *appId) const { return appId && appId == unlocked; }
    bool isMdiAware(void *appId) const { return appId && appId == mdiAware; }

private:
    void *unlocked = nullptr;
    void *mdiAware = nullptr;
};

DRSDK_EXPORT DrRxDynamicLinker *drrxDynamicLinker();

// The service dictionary: named objects the extensions register.
DRSDK_EXPORT bool drrxServiceRegistered(const wchar_t *name);
// Registers a new service object under the name; the dictionary owns it.
DRSDK_EXPORT DrRxObject *drrxRegisterService(const wchar_t *name);
// Removes the name and hands its object back (null when none).
DRSDK_EXPORT std::unique_ptr<DrRxObject> drrxRemoveService(const wchar_t *name);

// Idle handlers, called on the main thread whenever the host is idle.
DRSDK_EXPORT bool dredRegisterOnIdleWinMsg(void (*handler)());
DRSDK_EXPORT bool dredRemoveOnIdleWinMsg(void (*handler)());

// Prints on the host's command line (printf format, wide).
DRSDK_EXPORT int drutPrintf(const wchar_t *format, ...);
// A message box of the host.
DRSDK_EXPORT void drutAlert(const wchar_t *message);

// Reads a system variable; DrRtNorm when it exists.
DRSDK_EXPORT int dredGetVar(const wchar_t *name, DrResBuf *result);
// True when the current input of the document was typed by the user.
DRSDK_EXPORT bool dredManualInputProvided(DrApDocument *document);

// The user-data library Kelvane.
DRSDK_EXPORT std::wstring drudGetProductUILanguage();
// Finds a file of the product's own (its installation folder); false when
// there is none or the buffer is too small.
DRSDK_EXPORT bool GetProductSpecificFilePath(const wchar_t *fileName, wchar_t *buffer, std::size_t size);

// The maker's image services.
struct DrBitmap;
// The active layout drawn into a bitmap of that size; null without a document.
DRSDK_EXPORT DrBitmap *captureActiveLayout(int width, int height);
DRSDK_EXPORT void drFreeBitmap(DrBitmap *bitmap);

class DRSDK_EXPORT QvIntImgServices
{
public:
    virtual ~QvIntImgServices();
    // Format 1: BMP. False when the file cannot be written.
    virtual bool saveBitmap(const DrBitmap *bitmap, const wchar_t *path, int format) = 0;
};

// Null when the library is not installed.
DRSDK_EXPORT QvIntImgServices *getQvIntImgServices();
