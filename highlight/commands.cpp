// Page commands of the two pointer highlights: show/hide and colour.
#include "highlight/highlight.hpp"

namespace inkveil {

namespace {

struct Highlight {
    const char* label;
    const char* missing;
    const char* script_head;
};

constexpr Highlight kSquare{"cursor-highlight", "Cursor highlight window not found", "window.__setCursorColor?.('"};
constexpr Highlight kCircle{"cursor-circle-highlight", "Cursor circle highlight window not found",
                            "window.__setCursorCircleColor?.('"};

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The tray item's text is left alone: only the tray and shortcut handlers set it.
CommandResult toggle(const AppHandle& app, const Highlight& h, const Flag& enabled) {
    auto window = app->lookup_window(h.label);
    if (!window) return platform::fail(h.missing);
    const bool was_on = enabled->load();
    enabled->store(!was_on);
    auto done = app->send_window_op(*window, was_on ? platform::WindowOp::hide() : platform::WindowOp::show());
    if (!done) return platform::fail(done.error());
    return platform::Unit{};
}

CommandResult set_color(const AppHandle& app, const Highlight& h, const std::string& color) {
    auto window = app->lookup_window(h.label);
    if (!window) return platform::fail(h.missing);
    auto checked = validate_hex_color(color);
    if (!checked) return platform::fail(checked.error());
    auto done = app->eval_page_script(*window, h.script_head + checked.value() + "')");
    if (!done) return platform::fail(done.error());
    return platform::Unit{};
}

}  // namespace

platform::Result<std::string> validate_hex_color(const std::string& color) {
    // Only this shape ever reaches a page script, so nothing can break out of its quotes.
    bool valid = color.size() == 7 && color[0] == '#';
    for (std::size_t i = 1; valid && i < color.size(); ++i) valid = is_hex_digit(color[i]);
    if (!valid) return platform::fail("Invalid hex color: " + color);
    return color;
}

CommandResult toggle_cursor_highlight(const AppHandle& app, const CursorHighlightState& state) {
    return toggle(app, kSquare, state.enabled);
}

CommandResult toggle_cursor_circle_highlight(const AppHandle& app, const CircleHighlightState& state) {
    return toggle(app, kCircle, state.enabled);
}

CommandResult set_cursor_highlight_color(const AppHandle& app, const std::string& color) {
    return set_color(app, kSquare, color);
}

CommandResult set_cursor_circle_highlight_color(const AppHandle& app, const std::string& color) {
    return set_color(app, kCircle, color);
}

}  // namespace inkveil
