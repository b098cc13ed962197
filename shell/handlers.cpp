/*
 * Turns tray menu choices, global shortcuts and a second start of the program into calls on the
 * timer, overlay and highlight features. Handlers get the shared state through their context and
 * discard the results of the actions, as there is no caller to report to. The toggling shortcuts
 * first pass accept_press(), which drops presses that follow an accepted one too closely; menu
 * choices are not held back.
 */
#include "highlight/highlight.hpp"
#include "overlay/overlay.hpp"
#include "shell/shell.hpp"
#include "timer/timer.hpp"

namespace inkveil {

using platform::ShortcutState;

namespace {

constexpr auto kPressWindow = std::chrono::milliseconds(300);

// Shows `main`, then emits `event` when `main` exists.
void show_main_and_emit(const AppHandle& app, const char* event) {
    show_main_window(app);
    if (app->lookup_window("main")) (void)app->emit_event(event, nullptr);
}

}  // namespace

// Preset ids are tried before the fixed ones, and an id that matches nothing is ignored.
void on_tray_menu_event(const TrayMenuContext& ctx, const AppHandle& app, const std::string& id) {
    // Every preset is positive, and pausing while idle does nothing: the errors say nothing new.
    if (auto secs = timer_preset_seconds(id)) {
        (void)start_timer(app, *secs, ctx.timer, ctx.timer_menu, ctx.tray);
    } else if (id == "quit") {
        app->exit_application(0);
    } else if (id == "toggle") {
        (void)toggle_window_visibility(platform::clone_app_handle(app));
    } else if (id == "settings") {
        show_main_and_emit(app, "show-settings");
    } else if (id == "shortcuts") {
        show_main_and_emit(app, "show-shortcuts");
    } else if (id == "instruction") {
        show_main_and_emit(app, "show-tutorial");
    } else if (id == "timer_pause") {
        (void)pause_timer(app, ctx.timer, ctx.timer_menu, ctx.tray);
    } else if (id == "timer_reset") {
        reset_timer(app, ctx.timer, ctx.timer_menu, ctx.tray);
    } else if (id == "cursor_highlight_toggle") {
        (void)switch_cursor_highlight(app, ctx.cursor);
    } else if (id == "cursor_circle_toggle") {
        (void)switch_circle_highlight(app, ctx.circle);
    }
}

bool accept_press(const AppHandle& app, ShortcutDebounce& debounce) {
    // The lock covers both the comparison and the update, so two presses arriving together cannot
    // both be accepted.
    std::lock_guard lock(debounce.mutex);
    const auto now = app->monotonic_now();
    // Time counts from the last accepted press, and a refused one does not extend the wait: with
    // presses at 0, 200 and 400 ms, the one at 200 is dropped and the one at 400 passes. A gap of
    // exactly 300 ms is still refused.
    if (platform::elapsed_between(debounce.last_accepted, now) > kPressWindow) {
        debounce.last_accepted = now;
        return true;
    }
    return false;
}

void on_toggle_window_shortcut(const WindowShortcutContext& ctx, ShortcutState state) {
    // Releasing the keys also reports a state; acting on it would toggle twice per keystroke.
    if (state != ShortcutState::Pressed) return;
    if (!accept_press(ctx.app, *ctx.debounce)) return;
    (void)toggle_window_visibility(platform::clone_app_handle(ctx.app));
}

void on_cursor_highlight_shortcut(const HighlightShortcutContext& ctx, ShortcutState state) {
    if (state != ShortcutState::Pressed) return;
    // The wait belongs to the debounce object, so shortcuts hold each other back only if their
    // contexts share one.
    if (!accept_press(ctx.app, *ctx.debounce)) return;
    (void)switch_cursor_highlight(ctx.app, ctx.highlight);
}

void on_circle_highlight_shortcut(const HighlightShortcutContext& ctx, ShortcutState state) {
    if (state != ShortcutState::Pressed) return;
    if (!accept_press(ctx.app, *ctx.debounce)) return;
    (void)switch_circle_highlight(ctx.app, ctx.highlight);
}

void on_show_shortcuts_shortcut(const AppHandle& app, ShortcutState state) {
    if (state != ShortcutState::Pressed) return;
    // Not debounced: showing the window again does not undo the first press as a toggle would.
    show_main_and_emit(app, "show-shortcuts");
}

void on_second_start(const AppHandle& app) { show_main_window(app); }

}  // namespace inkveil
