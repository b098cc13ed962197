/*
 * Shows, hides and tints the window labelled `main`, which each function looks up afresh. The two
 * page commands pass the first failure back to the page through overlay_commands, while
 * show_main_window and notify_when_not_see_through return nothing and drop errors.
 */
#include "overlay/overlay.hpp"

#include <algorithm>
#include <cmath>

namespace inkveil {

using platform::WindowOp;

std::uint8_t opacity_to_alpha(double opacity) {
    // NaN counts as 0; the product is truncated, so 0.5 gives 127.
    double clamped = std::isnan(opacity) ? 0.0 : std::min(std::max(opacity, 0.0), 1.0);
    return static_cast<std::uint8_t>(clamped * 255.0);
}

platform::Status set_window_opacity(const AppHandle& app, double opacity, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto main = app->lookup_window("main");
    if (!main) return platform::fail("Window not found");
    const platform::Rgba color{r, g, b, opacity_to_alpha(opacity)};
    // Window and page each have a background and get the same colour. If the second step fails,
    // the first is not undone.
    if (auto s = app->send_window_op(*main, WindowOp::window_background(color)); !s) return platform::propagate(s);
    if (auto s = app->send_window_op(*main, WindowOp::page_background(color)); !s) return platform::propagate(s);
    return platform::Unit{};
}

platform::Status toggle_window_visibility(const AppHandle& app) {
    auto main = app->lookup_window("main");
    if (!main) return platform::fail("Window not found");
    // Asks the window itself instead of keeping a flag here, so the toggle stays right when
    // something else has shown or hidden it.
    auto visible = app->query_window_visible(*main);
    if (!visible) return platform::propagate(visible);
    if (*visible) {
        if (auto s = app->send_window_op(*main, WindowOp::hide()); !s) return platform::propagate(s);
        return platform::Unit{};
    }
    // Shown before it is focused, as a hidden window cannot normally take the focus.
    if (auto s = app->send_window_op(*main, WindowOp::show()); !s) return platform::propagate(s);
    if (auto s = app->send_window_op(*main, WindowOp::focus()); !s) return platform::propagate(s);
    return platform::Unit{};
}

void notify_when_not_see_through(const AppHandle& app) {
    if (app->screen_composited()) return;
    (void)app->show_notification("Inkveil",
                                 "The overlay needs a compositing manager to be see-through; until one runs it "
                                 "covers the screen in black. Press Ctrl+Shift+D or use Show/Hide in the tray "
                                 "menu to hide it.",
                                 "");
}

void show_main_window(const AppHandle& app) {
    auto main = app->lookup_window("main");
    if (!main) return;
    (void)app->send_window_op(*main, WindowOp::show());
    (void)app->send_window_op(*main, WindowOp::focus());
}

CommandTable overlay_commands() {
    return {
        bind_command("set_window_opacity", &set_window_opacity, "opacity", "r", "g", "b"),
        bind_command("toggle_window_visibility", &toggle_window_visibility),
    };
}

}  // namespace inkveil
