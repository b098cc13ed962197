// Pointer highlights: the page commands and the follower threads.
#pragma once

#include <string>

#include "shell/state.hpp"

namespace inkveil {

using CommandResult = platform::Result<platform::Unit>;

platform::Result<std::string> validate_hex_color(const std::string& color);
CommandResult toggle_cursor_highlight(const AppHandle& app, const CursorHighlightState& state);
CommandResult toggle_cursor_circle_highlight(const AppHandle& app, const CircleHighlightState& state);
CommandResult set_cursor_highlight_color(const AppHandle& app, const std::string& color);
CommandResult set_cursor_circle_highlight_color(const AppHandle& app, const std::string& color);

[[noreturn]] void follow_cursor_highlight(FollowerContext ctx);
[[noreturn]] void follow_cursor_circle(FollowerContext ctx);

}  // namespace inkveil
