#pragma once

#include "mechalon/Automation.h"

#include <memory>

// The launch button's pictures, drawn here: a recording dot in a frame,
// 16 by 16 (small) and 32 by 32 (large) pixels.
namespace LaunchIcons {
std::shared_ptr<const Mechalon::Picture> small();
std::shared_ptr<const Mechalon::Picture> large();
}
