// The two pointer highlights' shared state and the follower threads' context.
#pragma once

#include "shell/cells.hpp"

namespace inkveil {

// A highlight's on/off flag and its tray item, which offers the opposite.
struct HighlightSwitch {
    Flag enabled = make_flag(false);
    MenuItemRef toggle_item;  // set by setup once the tray menu exists
};

// Registered under their own types, one per highlight.
struct CursorHighlightState : HighlightSwitch {};
struct CircleHighlightState : HighlightSwitch {};

struct FollowerContext {
    AppHandle app;
    WindowHandle window;
    Flag enabled;
};

}  // namespace inkveil
