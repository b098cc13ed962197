/*
 * Builds everything the running program needs, in an order that later steps rely on: hidden extra
 * windows, tray menu, shared cells, tray icon, worker threads, registered states and global
 * shortcuts. The cells are shared pointers inside small structs, so a struct copied into a
 * callback, a thread or the state registry still refers to the same flags and counters. Most
 * failures come back as a Status and stop setup where it stands, without undoing earlier steps. An
 * undecodable icon or a thread that cannot start aborts the process, while a refused shortcut is
 * just reported.
 */
#include <cstdio>
#include <cstdlib>

#include "highlight/follower.hpp"
#include "highlight/highlight.hpp"
#include "manifest/context.hpp"
#include "overlay/overlay.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"
#include "timer/countdown.hpp"
#include "timer/timer.hpp"

namespace inkveil {

using platform::Status;
using platform::WindowOp;

namespace {

// Flushes before aborting, since abort runs no destructors or exit handlers and need not flush
// streams.
[[noreturn]] void die(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

// The body runs after setup has returned, so it must own what it uses; the callers below capture
// their contexts by value.
void start_detached(const AppHandle& app, std::function<void()> body) {
    if (!app->start_thread(std::move(body))) die("failed to spawn thread");
}

// Builds a window and returns its handle.
platform::Result<WindowHandle> build_extra_window(const AppHandle& app, const platform::WindowDecl& decl) {
    // Building reports just a status, so the handle is fetched by label afterwards. A label that
    // cannot be found becomes an error here instead of an empty handle later.
    if (auto s = app->build_window(decl); !s) return platform::propagate(s);
    auto w = app->lookup_window(decl.label);
    if (!w) return platform::fail("window `" + decl.label + "` missing right after it was built");
    return *w;
}

ShortcutDebounceRef new_debounce(const AppHandle& app) {
    auto d = std::make_shared<ShortcutDebounce>();
    // Dated one second back so that the first press counts even right after start-up: a press 5 ms
    // later is 1005 ms after this time, well over the 300 ms that accept_press asks for.
    d->last_accepted = app->monotonic_now() - std::chrono::seconds(1);
    return d;
}

// Takes the key twice because the registered name and the one users read can differ, as with
// Control+Shift+Slash and Ctrl+Shift+?. A failure is printed and not returned, so setup carries on
// with the next shortcut.
void register_or_report(const AppHandle& app, const char* accelerator, const char* shown,
                        platform::ShortcutHandler handler) {
    auto s = app->register_shortcut(accelerator, std::move(handler));
    if (!s)
        app->print_stderr(std::string("Failed to register global shortcut ") + shown + ": " + s.error() +
                          ". You can still use the tray icon.\n");
}

}  // namespace

// The windows differ in label and size alone. They start hidden, so building them during setup
// puts nothing on the screen.
platform::WindowDecl extra_window_decl(const std::string& label, double width, double height) {
    platform::WindowDecl d;
    d.label = label;
    d.page = "index.html";
    d.width = width;
    d.height = height;
    d.visible = false;
    d.transparent = true;
    d.decorations = false;
    d.resizable = false;
    d.always_on_top = true;
    d.skip_taskbar = true;
    // Showing a highlight or the toast must never take focus from what is
    // being presented.
    d.focused = false;
    d.accept_focus = false;
    return d;
}

// Entries appear in the order of the vector. The first failing call ends the build with its error,
// so a caller does not receive a half-filled submenu.
platform::Result<MenuItemRef> build_timer_submenu(const AppHandle& app, const std::vector<MenuItemRef>& presets) {
    auto submenu = app->new_submenu("start_timer", "Start Timer", true);
    if (!submenu) return platform::propagate(submenu);
    for (const auto& item : presets)
        if (auto s = app->submenu_append(*submenu, item); !s) return platform::propagate(s);
    return *submenu;
}

IconPixels expect_tray_icon_image(platform::Result<IconPixels> decoded) {
    if (!decoded) die("icons/32x32.png: " + decoded.error());
    return std::move(*decoded);
}

Status setup_application(const AppHandle& app) {
    // 1. Start hidden when the settings say so.
    if (load_start_minimized(app)) {
        // A missing main window or a failed hide is ignored: the program then starts visible,
        // which is no reason to stop setup.
        if (auto main = app->lookup_window("main")) (void)app->send_window_op(*main, WindowOp::hide());
    }

    // 2-5. The extra windows.
    auto square = build_extra_window(app, extra_window_decl("cursor-highlight", kSquareSide, kSquareSide));
    // For both highlights a failed click-through ends setup, since such a window would catch the
    // clicks meant for whatever lies under it.
    if (!square) return platform::propagate(square);
    if (auto s = app->send_window_op(*square, WindowOp::click_through(true)); !s) return s;
    auto cursor_state = std::make_shared<CursorHighlightState>();
    app->register_state(cursor_state);

    auto circle = build_extra_window(app, extra_window_decl("cursor-circle-highlight", kCircleSide, kCircleSide));
    if (!circle) return platform::propagate(circle);
    if (auto s = app->send_window_op(*circle, WindowOp::click_through(true)); !s) return s;

    // The toast does take clicks, and the result of asking for that is dropped, unlike the
    // highlights' request.
    auto toast = build_extra_window(app, extra_window_decl("timer-toast", kToastWidth, kToastHeight));
    if (!toast) return platform::propagate(toast);
    (void)app->send_window_op(*toast, WindowOp::click_through(false));

    auto circle_state = std::make_shared<CircleHighlightState>();
    app->register_state(circle_state);

    // 6. Tray menu.
    struct Spec {
        std::string_view id;
        std::string_view text;
        bool enabled;
        const char* accelerator;
    };
    // A null accelerator turns into an empty optional, meaning that the entry shows no key.
    auto item = [&](const Spec& s) -> platform::Result<MenuItemRef> {
        std::optional<std::string> accel;
        if (s.accelerator) accel = s.accelerator;
        return app->new_menu_item(std::string(s.id), std::string(s.text), s.enabled, accel);
    };
// Expands to several statements, not a block, because the item it declares must stay visible to
// the rest of setup. Its return leaves setup_application itself on the first error, and each var
// may be used once per scope.
#define INKVEIL_TRY_ITEM(var, expr)                              \
    auto var##_r = (expr);                                       \
    if (!var##_r) return platform::propagate(var##_r);           \
    MenuItemRef var = *var##_r;

    // Pause and reset start disabled because no timer is running yet. The accelerators given here
    // belong to the menu entries; the global keys are registered separately in step 11.
    INKVEIL_TRY_ITEM(pause_item, item({"timer_pause", kPauseTimerText, false, nullptr}))
    INKVEIL_TRY_ITEM(reset_item, item({"timer_reset", "Reset Timer", false, nullptr}))
    INKVEIL_TRY_ITEM(sep1, app->new_separator())
    INKVEIL_TRY_ITEM(cursor_item, item({"cursor_highlight_toggle", kShowCursorHighlight, true, "Ctrl+Shift+C"}))
    INKVEIL_TRY_ITEM(sep2, app->new_separator())
    INKVEIL_TRY_ITEM(circle_item, item({"cursor_circle_toggle", kShowCircleHighlight, true, "Ctrl+Shift+X"}))
    INKVEIL_TRY_ITEM(sep3, app->new_separator())
    INKVEIL_TRY_ITEM(toggle_item, item({"toggle", "Show/Hide", true, "Ctrl+Shift+D"}))
    INKVEIL_TRY_ITEM(shortcuts_item, item({"shortcuts", "Show Shortcuts", true, "Ctrl+Shift+/"}))
    INKVEIL_TRY_ITEM(instruction_item, item({"instruction", "Show Instruction", true, nullptr}))
    INKVEIL_TRY_ITEM(settings_item, item({"settings", "Settings", true, nullptr}))
    INKVEIL_TRY_ITEM(quit_item, item({"quit", "Quit", true, nullptr}))
#undef INKVEIL_TRY_ITEM

    std::vector<MenuItemRef> presets;
    for (const auto& p : kTimerPresets) {
        auto r = item({p.id, p.label, true, nullptr});
        if (!r) return platform::propagate(r);
        presets.push_back(*r);
    }
    auto submenu_r = build_timer_submenu(app, presets);
    if (!submenu_r) return platform::propagate(submenu_r);
    MenuItemRef start_submenu = *submenu_r;

    auto menu = app->new_menu({start_submenu, pause_item, reset_item, sep1, cursor_item, sep2, circle_item, sep3,
                               toggle_item, shortcuts_item, instruction_item, settings_item, quit_item});
    if (!menu) return platform::propagate(menu);
    // The registered states are the ones the page commands get: they now know their items.
    cursor_state->toggle_item = cursor_item;
    // Both items must be set before the tray and shortcut contexts below copy these states. The
    // flag is shared between copies, but an item assigned later would not reach a copy already
    // made.
    circle_state->toggle_item = circle_item;

    // 7. Timer cells, the tray handle and the sound slot.
    TimerState timer_state;
    // Copies of these structs share their cells, so a value written through one is seen through
    // the others.
    TrayHandle tray_handle;
    SoundState sound_state;
    TimerMenu timer_menu{pause_item, reset_item, start_submenu};

    // 8. Tray icon and HeartbeatState.
    const auto png = ::tray_icon_png();
    IconPixels icon = expect_tray_icon_image(platform::decode_png(png.data(), png.size()));
    std::shared_ptr<const PulseIcons> pulse;
    // Without pulse frames the pointer stays null, which CountdownContext permits, and setup
    // continues.
    if (auto p = make_pulse_icons(icon)) pulse = std::make_shared<const PulseIcons>(std::move(*p));
    HeartbeatState heartbeat{icon, make_flag(false)};

    TrayMenuContext tray_ctx{timer_state, timer_menu, tray_handle, *cursor_state, *circle_state};
    platform::TrayDecl tray_decl;
    tray_decl.icon = icon;
    tray_decl.menu = *menu;
    // Captured by value because the callback outlives this function. The tray cell inside is still
    // empty at this point, but the handler shares it and so sees the icon stored just below.
    tray_decl.on_menu = [tray_ctx](const AppHandle& a, const std::string& id) { on_tray_menu_event(tray_ctx, a, id); };
    auto tray = app->build_tray(std::move(tray_decl));
    if (!tray) return platform::propagate(tray);
    tray_handle.tray->with([&](std::optional<TrayRef>& slot) { slot = *tray; });

    // 9. Threads.
    FollowerContext square_ctx{platform::clone_app_handle(app), platform::clone_window_handle(*square),
                               cursor_state->enabled};
    // The threads start before step 10 registers the timer states, so a body looking those up
    // through the app might not find them. The contexts hand over the cells directly instead.
    start_detached(app, [square_ctx] { follow_cursor_highlight(square_ctx); });
    FollowerContext circle_ctx{platform::clone_app_handle(app), platform::clone_window_handle(*circle),
                               circle_state->enabled};
    start_detached(app, [circle_ctx] { follow_cursor_circle(circle_ctx); });
    CountdownContext countdown_ctx{platform::clone_app_handle(app), icon, timer_state, timer_menu, tray_handle,
                                   heartbeat.stop, pulse};
    start_detached(app, [countdown_ctx] { run_countdown_timer(countdown_ctx); });

    // 10. The remaining states.
    app->register_state(std::make_shared<TimerState>(timer_state));
    app->register_state(std::make_shared<TrayHandle>(tray_handle));
    app->register_state(std::make_shared<SoundState>(sound_state));
    // Moving is fine this late because countdown_ctx has already copied the stop flag. Moved any
    // earlier, heartbeat would have given that context a null flag.
    app->register_state(std::make_shared<HeartbeatState>(std::move(heartbeat)));
    app->register_state(std::make_shared<TimerMenu>(timer_menu));

    // 11. Global shortcuts; a failure costs only that shortcut.
    WindowShortcutContext window_ctx{platform::clone_app_handle(app), new_debounce(app)};
    // Every debounced shortcut gets its own debounce, so a press of one does not hold back
    // another. The help shortcut further down has none.
    register_or_report(app, "Control+Shift+D", "Ctrl+Shift+D",
                       [window_ctx](const AppHandle&, platform::ShortcutState s) { on_toggle_window_shortcut(window_ctx, s); });
    // Copies just the HighlightSwitch base out of the registered state. Nothing is lost, as the
    // derived type adds no members, and the copied flag is the same cell the follower thread
    // reads.
    HighlightShortcutContext square_key{platform::clone_app_handle(app), new_debounce(app), *cursor_state};
    register_or_report(app, "Control+Shift+C", "Ctrl+Shift+C",
                       [square_key](const AppHandle&, platform::ShortcutState s) { on_cursor_highlight_shortcut(square_key, s); });
    HighlightShortcutContext circle_key{platform::clone_app_handle(app), new_debounce(app), *circle_state};
    register_or_report(app, "Control+Shift+X", "Ctrl+Shift+X",
                       [circle_key](const AppHandle&, platform::ShortcutState s) { on_circle_highlight_shortcut(circle_key, s); });
    AppHandle help_app = platform::clone_app_handle(app);
    register_or_report(app, "Control+Shift+Slash", "Ctrl+Shift+?",
                       [help_app](const AppHandle&, platform::ShortcutState s) { on_show_shortcuts_shortcut(help_app, s); });

    // 12. Where the overlay cannot be see-through, the user is told how to hide it.
    notify_when_not_see_through(app);
    return platform::ok();
}

Status setup_application_shim(const AppHandle& app) { return setup_application(app); }

}  // namespace inkveil
