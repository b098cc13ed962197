#include "overlay/overlay.hpp"
#include "shell/shell.hpp"
#include "timer/timer.hpp"

namespace inkveil {

using platform::ShortcutState;
using platform::WindowOp;

namespace {

constexpr auto kPressWindow = std::chrono::milliseconds(300);

// Shows `main`, then emits `event` when `main` exists.
void show_main_and_emit(const AppHandle& app, const char* event) {
    show_main_window(app);
    if (app->lookup_window("main")) (void)app->emit_event(event, nullptr);
}

void toggle_highlight(const AppHandle& app, const Flag& enabled, const MenuItemRef& item, const char* label,
                      const char* show_text, const char* hide_text) {
    const bool was = enabled->load();
    enabled->store(!was);
    (void)app->set_item_text(item, was ? show_text : hide_text);
    if (auto w = app->lookup_window(label)) (void)app->send_window_op(*w, was ? WindowOp::hide() : WindowOp::show());
}

void toggle_square(const AppHandle& app, const Flag& enabled, const MenuItemRef& item) {
    toggle_highlight(app, enabled, item, "cursor-highlight", "Show Cursor Highlight", "Hide Cursor Highlight");
}

void toggle_circle(const AppHandle& app, const Flag& enabled, const MenuItemRef& item) {
    toggle_highlight(app, enabled, item, "cursor-circle-highlight", "Show Circle Highlight", "Hide Circle Highlight");
}

}  // namespace

void on_tray_menu_event(const TrayMenuContext& ctx, const AppHandle& app, const std::string& id) {
    if (auto secs = timer_preset_seconds(id)) {
        ctx.remaining_secs->store(*secs);
        ctx.running->store(true);
        ctx.paused->store(false);
        (void)app->set_submenu_enabled(ctx.start_submenu, false);
        (void)app->set_item_enabled(ctx.pause_item, true);
        (void)app->set_item_text(ctx.pause_item, "Pause Timer");
        (void)app->set_item_enabled(ctx.reset_item, true);
        ctx.tray->with([&](std::optional<TrayRef>& tray) {
            if (tray && *tray) (void)app->set_tray_title(*tray, countdown_text(*secs));
        });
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
        if (ctx.running->load()) {
            const bool now_paused = !ctx.paused->load();
            ctx.paused->store(now_paused);
            (void)app->set_item_text(ctx.pause_item, now_paused ? "Resume Timer" : "Pause Timer");
        }
    } else if (id == "timer_reset") {
        ctx.running->store(false);
        ctx.paused->store(false);
        ctx.remaining_secs->store(0);
        (void)app->set_submenu_enabled(ctx.start_submenu, true);
        (void)app->set_item_enabled(ctx.pause_item, false);
        (void)app->set_item_text(ctx.pause_item, "Pause Timer");
        (void)app->set_item_enabled(ctx.reset_item, false);
        ctx.tray->with([&](std::optional<TrayRef>& tray) {
            if (tray && *tray) clear_tray_title(app, *tray);
        });
    } else if (id == "cursor_highlight_toggle") {
        toggle_square(app, ctx.cursor_enabled, ctx.cursor_toggle_item);
    } else if (id == "cursor_circle_toggle") {
        toggle_circle(app, ctx.circle_enabled, ctx.circle_toggle_item);
    }
}

bool accept_press(const AppHandle& app, ShortcutDebounce& debounce) {
    std::lock_guard lock(debounce.mutex);
    const auto now = app->monotonic_now();
    if (platform::elapsed_between(debounce.last_accepted, now) > kPressWindow) {
        debounce.last_accepted = now;
        return true;
    }
    return false;
}

void on_toggle_window_shortcut(const WindowShortcutContext& ctx, ShortcutState state) {
    if (state != ShortcutState::Pressed) return;
    if (!accept_press(ctx.app, *ctx.debounce)) return;
    (void)toggle_window_visibility(platform::clone_app_handle(ctx.app));
}

void on_cursor_highlight_shortcut(const HighlightShortcutContext& ctx, ShortcutState state) {
    if (state != ShortcutState::Pressed) return;
    if (!accept_press(ctx.app, *ctx.debounce)) return;
    toggle_square(ctx.app, ctx.enabled, ctx.toggle_item);
}

void on_circle_highlight_shortcut(const HighlightShortcutContext& ctx, ShortcutState state) {
    if (state != ShortcutState::Pressed) return;
    if (!accept_press(ctx.app, *ctx.debounce)) return;
    toggle_circle(ctx.app, ctx.enabled, ctx.toggle_item);
}

void on_show_shortcuts_shortcut(const AppHandle& app, ShortcutState state) {
    if (state != ShortcutState::Pressed) return;
    show_main_and_emit(app, "show-shortcuts");
}

}  // namespace inkveil
