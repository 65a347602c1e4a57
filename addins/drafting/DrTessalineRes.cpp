#include "DrTessalineRes.h"

#include "draftora/Extension.h"

#include <dlfcn.h>

namespace {

using ResourceString = const wchar_t *(*)(int id);
const char StringEntry[] = "DrTessalineResString";

void *byName = nullptr;
void *bundle = nullptr;

std::string ownPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&DrTessalineRes::attach), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::string narrow(const std::wstring &text)
{
    std::string result;
    for (wchar_t each : text)
        if (each > 0 && each < 0x80)
            result += char(each);
    return result;
}

// The module's own folder, where the library is found by name (the
// loader's search would not look there).
std::string besideModule()
{
    const std::string path = ownPath();
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + DrTessalineRes::FileName;
}

// By name first; else from the bundle the module lies in, in the host's
// language or else in English.
void *locateBundle()
{
    if (void *found = dlopen(besideModule().c_str(), RTLD_LAZY | RTLD_LOCAL))
        return found;
    const std::string path = ownPath();
    const std::string marker = ".bundle/";
    const std::size_t at = path.find(marker);
    if (at == std::string::npos)
        return nullptr;
    const std::string base = path.substr(0, at + marker.size()) + "Contents/Resources/";
    const std::string language = narrow(drudGetProductUILanguage());
    // The language is the host's, but a separator in it must not lead elsewhere.
    if (!language.empty() && language.find('/') == std::string::npos && language != "." && language != "..")
        if (void *found = dlopen((base + language + "/" + DrTessalineRes::FileName).c_str(), RTLD_LAZY | RTLD_LOCAL))
            return found;
    return dlopen((base + "en-US/" + DrTessalineRes::FileName).c_str(), RTLD_LAZY | RTLD_LOCAL);
}

} // namespace

bool DrTessalineRes::attach()
{
    if (!byName)
        byName = dlopen(besideModule().c_str(), RTLD_NOW | RTLD_LOCAL);
    return byName != nullptr;
}

void DrTessalineRes::detach()
{
    if (byName)
        dlclose(byName);
    byName = nullptr;
}

bool DrTessalineRes::attached()
{
    return byName != nullptr;
}

std::wstring DrTessalineRes::string(int id)
{
    if (!bundle)
        bundle = locateBundle();
    if (!bundle)
        return {};
    const auto entry = reinterpret_cast<ResourceString>(dlsym(bundle, StringEntry));
    const wchar_t *text = entry ? entry(id) : nullptr;
    return text ? text : L"";
}

void DrTessalineRes::freeBundle()
{
    if (bundle)
        dlclose(bundle);
    bundle = nullptr;
}
