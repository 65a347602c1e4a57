#pragma once

#include <string>

namespace BildaraVidorra {

// The full path of this add-in's shared object; empty when unknown.
std::string ModulePath();

} // namespace BildaraVidorra
