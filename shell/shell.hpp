// The application shell: start-up, setup, page command dispatch, and the
// tray-menu and shortcut handlers with their contexts.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "shell/highlight_state.hpp"
#include "shell/timer_state.hpp"

namespace inkveil {

// ---------------------------------------------------------------- contexts

// Time of the last accepted press of one global shortcut.
struct ShortcutDebounce {
    std::mutex mutex;
    platform::Instant last_accepted;
};
using ShortcutDebounceRef = std::shared_ptr<ShortcutDebounce>;

struct TrayMenuContext {
    TimerState timer;
    TimerMenu timer_menu;
    TrayHandle tray;
    CursorHighlightState cursor;
    CircleHighlightState circle;
};

struct WindowShortcutContext {
    AppHandle app;
    ShortcutDebounceRef debounce;
};

struct HighlightShortcutContext {
    AppHandle app;
    ShortcutDebounceRef debounce;
    HighlightSwitch highlight;
};

// ---------------------------------------------------------------- start-up

struct RunOptions {
    // Test builds only: the context build fails on purpose.
    bool fail_context = false;
    // Test builds only: the version file's address, whose origin the pages
    // may then connect to instead of the built-in one.
    std::string update_url_override;
};

// Builds the application and runs it. Returns only when start-up failed,
// with the exit code for the process (101).
int run_application(RunOptions options = {});

platform::Status setup_application_shim(const AppHandle& app);
bool dispatch_command_shim(platform::CommandCall call);

// ---------------------------------------------------------------- setup

platform::Status setup_application(const AppHandle& app);
platform::Result<MenuItemRef> build_timer_submenu(const AppHandle& app, const std::vector<MenuItemRef>& presets);
// Ends the process when the embedded icon cannot be decoded.
IconPixels expect_tray_icon_image(platform::Result<IconPixels> decoded);

// The declarations of the three windows setup builds.
platform::WindowDecl extra_window_decl(const std::string& label, double width, double height);

// ---------------------------------------------------------------- dispatch

bool dispatch_command(platform::CommandCall call);

// ---------------------------------------------------------------- handlers

void on_tray_menu_event(const TrayMenuContext& ctx, const AppHandle& app, const std::string& id);

// The press test: true (and the time stored) when more than 300 ms passed
// since the last accepted press.
bool accept_press(const AppHandle& app, ShortcutDebounce& debounce);

void on_toggle_window_shortcut(const WindowShortcutContext& ctx, platform::ShortcutState state);
void on_cursor_highlight_shortcut(const HighlightShortcutContext& ctx, platform::ShortcutState state);
void on_circle_highlight_shortcut(const HighlightShortcutContext& ctx, platform::ShortcutState state);
void on_show_shortcuts_shortcut(const AppHandle& app, platform::ShortcutState state);
// The program was started again while running: the overlay comes up.
void on_second_start(const AppHandle& app);

}  // namespace inkveil
