// The capture-event library's settings files: its connection settings and
// the machine's product-identification settings.
#include "FuzzSupport.h"

#include "ipc/NivoSettings.h"
#include "platform/IpcSettings.h"

// Puts one input file through two readers: lookups by fixed names in IpcSettings, then
// NivoSettings, whose listed values are looked up again by name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = FuzzSupport::writeFile(QStringLiteral("settings.conf"), data, size).toStdString();
    for (const char *name : {"Port", "PipeName", "Timeout", ""})
        (void)Tessaline::IpcSettings::valueInFile(path, name);
    NivoSettings nivo;
    // These lookups depend on openFile() succeeding; the IpcSettings pass above runs either way.
    if (nivo.openFile(path)) {
        (void)nivo.findText(NivoSettings::libraryValueName);
        for (const NivoSettings::Value &value : nivo.values())
            (void)nivo.findText(value.name);
    }
    return 0;
}
