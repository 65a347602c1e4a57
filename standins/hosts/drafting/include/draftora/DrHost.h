#pragma once

#include "draftora/Extension.h"

#include <QImage>
#include <QSize>

#include <functional>

// The host's side of the SDK: what the host program sets and raises. Main
// thread.
namespace DrHost {

DRSDK_EXPORT void setPrinter(std::function<void(const std::wstring &)> printer);
DRSDK_EXPORT void setAlert(std::function<void(const std::wstring &)> alert);
DRSDK_EXPORT void setLanguage(const std::wstring &language);
DRSDK_EXPORT void setProductFolder(const std::wstring &folder);
DRSDK_EXPORT void setLayoutRenderer(std::function<QImage(const QSize &)> renderer);
DRSDK_EXPORT void setImageServicesAvailable(bool available);

DRSDK_EXPORT void setVariable(const std::wstring &name, const DrResBuf &value);
DRSDK_EXPORT void setManualInput(bool manual);

DRSDK_EXPORT DrEditor &editor();
DRSDK_EXPORT void runIdleHandlers();
DRSDK_EXPORT int idleHandlerCount();

} // namespace DrHost
