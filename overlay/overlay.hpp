// Commands on the overlay window `main`.
#pragma once

#include <cstdint>

#include "shell/cells.hpp"
#include "shell/command.hpp"

namespace inkveil {

std::uint8_t opacity_to_alpha(double opacity);
platform::Status set_window_opacity(const AppHandle& app, double opacity, std::uint8_t r, std::uint8_t g, std::uint8_t b);
platform::Status toggle_window_visibility(const AppHandle& app);
void show_main_window(const AppHandle& app);
// Without a compositing manager the overlay covers the screen in black: a
// desktop notification tells the user why and how to hide it.
void notify_when_not_see_through(const AppHandle& app);

// The page commands set_window_opacity and toggle_window_visibility.
CommandTable overlay_commands();

}  // namespace inkveil
