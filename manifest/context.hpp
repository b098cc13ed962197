// The generated application context and the embedded tray icon.
#pragma once

#include <cstdint>
#include <span>

#include "platform/platform.hpp"

namespace inkveil {

// Builds the application context (run on the context thread by the shell).
platform::Result<platform::AppContext> run_context_builder();

// The embedded 32 x 32 RGBA PNG of the tray icon (icons/32x32.png).
std::span<const std::uint8_t> tray_icon_png();

}  // namespace inkveil
