// The two pointer highlights: their switches and the page commands (show/hide and colour).
#include "highlight/highlight.hpp"

namespace inkveil {

namespace {

// What differs between the two highlights, so that flip, toggle and set_color are written once and
// take the record as a parameter. The members point at string constants and own nothing.
struct Highlight {
    const char* label;
    const char* missing;
    // Ends inside an open single-quoted argument that set_color closes: "#ff8800" gives
    // window.__setCursorColor?.('#ff8800'). The ?. makes the call do nothing while the page has
    // not defined that function.
    const char* script_head;
    std::string_view show_text;
    std::string_view hide_text;
};

constexpr Highlight kSquare{"cursor-highlight", "Cursor highlight window not found", "window.__setCursorColor?.('",
                            kShowCursorHighlight, kHideCursorHighlight};
constexpr Highlight kCircle{"cursor-circle-highlight", "Cursor circle highlight window not found",
                            "window.__setCursorCircleColor?.('", kShowCircleHighlight, kHideCircleHighlight};

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The flag and the item change even when the window is gone or will not change.
platform::Status flip(const AppHandle& app, const Highlight& h, const HighlightSwitch& s) {
    // The text and the window operation below follow this old value: true stores false, offers
    // show_text and hides the window.
    const bool was_on = s.enabled->load();
    // Stored before the notify, because a woken wait(false) reads the flag again and goes back to
    // sleep if it is still false.
    s.enabled->store(!was_on);
    s.enabled->notify_all();  // a follower waits for its highlight to come on
    if (s.toggle_item) (void)app->set_item_text(s.toggle_item, std::string(was_on ? h.show_text : h.hide_text));
    auto window = app->lookup_window(h.label);
    if (!window) return platform::fail(h.missing);
    // A failure here leaves the flag and the item flipped, so the next flip asks for the opposite
    // operation.
    return app->send_window_op(*window, was_on ? platform::WindowOp::hide() : platform::WindowOp::show());
}

// Looks the window up before flip touches the flag. A window lost between this lookup and flip's
// own still gives h.missing, but with the flag already changed.
platform::Status toggle(const AppHandle& app, const Highlight& h, const HighlightSwitch& s) {
    if (!app->lookup_window(h.label)) return platform::fail(h.missing);
    return flip(app, h, s);
}

// The window is checked first, so a bad colour for an absent window is reported as h.missing.
platform::Status set_color(const AppHandle& app, const Highlight& h, const std::string& color) {
    auto window = app->lookup_window(h.label);
    if (!window) return platform::fail(h.missing);
    auto checked = validate_hex_color(color);
    if (!checked) return platform::propagate(checked);
    auto done = app->eval_page_script(*window, h.script_head + checked.value() + "')");
    if (!done) return platform::propagate(done);
    return platform::Unit{};
}

}  // namespace

platform::Status switch_cursor_highlight(const AppHandle& app, const HighlightSwitch& highlight) {
    return flip(app, kSquare, highlight);
}

platform::Status switch_circle_highlight(const AppHandle& app, const HighlightSwitch& highlight) {
    return flip(app, kCircle, highlight);
}

platform::Result<std::string> validate_hex_color(const std::string& color) {
    // Only this shape ever reaches a page script, so nothing can break out of its quotes.
    bool valid = color.size() == 7 && color[0] == '#';
    // A wrong length skips the loop, so "#fff" is refused at once, while "#12345g" fails at i = 6.
    for (std::size_t i = 1; valid && i < color.size(); ++i) valid = is_hex_digit(color[i]);
    if (!valid) return platform::fail("Invalid hex color: " + color);
    return color;
}

platform::Status toggle_cursor_highlight(const AppHandle& app, const CursorHighlightState& state) {
    return toggle(app, kSquare, state);
}

platform::Status toggle_cursor_circle_highlight(const AppHandle& app, const CircleHighlightState& state) {
    return toggle(app, kCircle, state);
}

platform::Status set_cursor_highlight_color(const AppHandle& app, const std::string& color) {
    return set_color(app, kSquare, color);
}

platform::Status set_cursor_circle_highlight_color(const AppHandle& app, const std::string& color) {
    return set_color(app, kCircle, color);
}

CommandTable highlight_commands() {
    return {
        bind_command("toggle_cursor_highlight", &toggle_cursor_highlight, "cursorState"),
        bind_command("set_cursor_highlight_color", &set_cursor_highlight_color, "color"),
        bind_command("toggle_cursor_circle_highlight", &toggle_cursor_circle_highlight, "cursorState"),
        bind_command("set_cursor_circle_highlight_color", &set_cursor_circle_highlight_color, "color"),
    };
}

}  // namespace inkveil
