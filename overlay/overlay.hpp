// Commands on the overlay window `main`.
#pragma once

#include <cstdint>

#include "shell/state.hpp"

namespace inkveil {

using CommandResult = platform::Result<platform::Unit>;

std::uint8_t opacity_to_alpha(double opacity);
CommandResult set_window_opacity(const AppHandle& app, double opacity, std::uint8_t r, std::uint8_t g, std::uint8_t b);
CommandResult toggle_window_visibility(const AppHandle& app);
void show_main_window(const AppHandle& app);

}  // namespace inkveil
