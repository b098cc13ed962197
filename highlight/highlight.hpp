// Pointer highlights: the switches, the page commands and the follower threads.
#pragma once

#include <string>
#include <string_view>

#include "shell/command.hpp"
#include "shell/highlight_state.hpp"

namespace inkveil {

// The tray items' texts: what a click on them will do.
inline constexpr std::string_view kShowCursorHighlight = "Show Cursor Highlight";
inline constexpr std::string_view kHideCursorHighlight = "Hide Cursor Highlight";
inline constexpr std::string_view kShowCircleHighlight = "Show Circle Highlight";
inline constexpr std::string_view kHideCircleHighlight = "Hide Circle Highlight";

// The one switch of each highlight, for the tray, the shortcuts and the page
// commands: flips the flag, sets the tray item's offer, then shows or hides
// the window. Fails when the window is absent or will not change.
platform::Status switch_cursor_highlight(const AppHandle& app, const HighlightSwitch& highlight);
platform::Status switch_circle_highlight(const AppHandle& app, const HighlightSwitch& highlight);

platform::Result<std::string> validate_hex_color(const std::string& color);
// The page's toggles: as the switches, but an absent window changes nothing.
platform::Status toggle_cursor_highlight(const AppHandle& app, const CursorHighlightState& state);
platform::Status toggle_cursor_circle_highlight(const AppHandle& app, const CircleHighlightState& state);
platform::Status set_cursor_highlight_color(const AppHandle& app, const std::string& color);
platform::Status set_cursor_circle_highlight_color(const AppHandle& app, const std::string& color);

// The page commands above.
CommandTable highlight_commands();

[[noreturn]] void follow_cursor_highlight(FollowerContext ctx);
[[noreturn]] void follow_cursor_circle(FollowerContext ctx);

}  // namespace inkveil
