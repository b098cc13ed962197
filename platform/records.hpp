// The plain records that cross the platform interface: images and
// rectangles, window declarations and operations, menu entries, page calls,
// the application context and the builder.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace platform {

// ---------------------------------------------------------------- plain data

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// An image as RGBA bytes, rows top to bottom.
struct IconPixels {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const IconPixels&) const = default;
};

struct PhysicalPoint {
    double x = 0, y = 0;
};

// A rectangle in physical desktop pixels.
struct PhysicalRect {
    double x = 0, y = 0, width = 0, height = 0;
};

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// ---------------------------------------------------------------- windows

struct WindowDecl {
    std::string label;
    std::string page = "index.html";  // path under the app's origin
    std::string title;
    double width = 800;   // logical inner size
    double height = 600;
    bool maximized = false;
    bool visible = true;
    bool transparent = false;
    bool decorations = true;
    bool resizable = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focused = true;        // takes focus when created / shown
    bool accept_focus = true;   // can take keyboard focus at all
    bool file_drop = true;      // file drag-and-drop handled by the platform
    bool zoom_hotkeys = false;  // page zoom keys
};

// A window by label. Copies are independent handles to the same window.
struct WindowHandle {
    std::string label;
};

enum class WindowOpKind {
    Show,
    Hide,
    Move,               // to (x, y); logical unless `physical`
    Focus,
    SetClickThrough,      // flag: true ignores pointer input
    SetWindowBackground,  // what the window shows where its page is clear
    SetPageBackground,    // the webview's background
};

struct WindowOp {
    WindowOpKind kind;
    double x = 0, y = 0;
    bool physical = false;
    bool flag = false;
    Rgba color{};

    static WindowOp show() { return {WindowOpKind::Show}; }
    static WindowOp hide() { return {WindowOpKind::Hide}; }
    static WindowOp focus() { return {WindowOpKind::Focus}; }
    static WindowOp move(double x, double y, bool physical = false) {
        WindowOp op{WindowOpKind::Move};
        op.x = x;
        op.y = y;
        op.physical = physical;
        return op;
    }
    static WindowOp click_through(bool on) {
        WindowOp op{WindowOpKind::SetClickThrough};
        op.flag = on;
        return op;
    }
    static WindowOp window_background(Rgba c) {
        WindowOp op{WindowOpKind::SetWindowBackground};
        op.color = c;
        return op;
    }
    static WindowOp page_background(Rgba c) {
        WindowOp op{WindowOpKind::SetPageBackground};
        op.color = c;
        return op;
    }
};

// Whether the caller of send_window_op waits for the outcome when it is not
// on the main thread. On the main thread the op always runs in place.
enum class Wait { Yes, No };

// ---------------------------------------------------------------- menus, tray

enum class MenuKind { Item, Separator, Submenu };

// One entry of the tray menu. Fields are read by the backend and by tests;
// change them only through Platform::set_item_text / set_item_enabled.
struct MenuEntry {
    MenuKind kind = MenuKind::Item;
    std::string id;
    std::string text;
    std::optional<std::string> accelerator;  // display text only
    bool enabled = true;
    std::vector<std::shared_ptr<MenuEntry>> children;  // submenus
};
using MenuItemRef = std::shared_ptr<MenuEntry>;

struct Menu {
    std::vector<MenuItemRef> entries;
};
using MenuRef = std::shared_ptr<Menu>;

class Platform;
using AppHandle = std::shared_ptr<Platform>;

using MenuHandler = std::function<void(const AppHandle&, const std::string& id)>;

struct TrayDecl {
    IconPixels icon;
    MenuRef menu;
    MenuHandler on_menu;
};

struct TrayIcon;  // backend-owned
using TrayRef = std::shared_ptr<TrayIcon>;

// ---------------------------------------------------------------- shortcuts

enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(const AppHandle&, ShortcutState)>;

// ---------------------------------------------------------------- page bridge

// What the page sent as the arguments of one call.
using CommandArgs = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// One answer to a page call: a JSON text to resolve with, or a JSON value to
// reject with.
struct Reply {
    bool ok = true;
    std::string json_text;        // when ok
    nlohmann::json rejection;     // when not ok
    static Reply success(std::string text) { return {true, std::move(text), {}}; }
    static Reply reject(nlohmann::json v) { return {false, {}, std::move(v)}; }
};

struct CommandCall {
    std::string name;
    CommandArgs args;
    std::string window_label;  // the calling webview's window
    AppHandle app;
    std::function<void(Reply)> reply;  // exactly one call
};

// Served file for a request under the app's origin.
struct ServeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::uint8_t> body;
    std::optional<std::string> content_security_policy;
};

// A platform service asked for by a page (events, dialogs, URL opener).
struct PluginCall {
    std::string plugin;   // "event", "dialog", "opener", "notification", "core"
    std::string command;  // "listen", "unlisten", "ask", "confirm", "message", "open_url", ...
    std::string window_label;
    std::string origin;   // of the calling page, e.g. "inkveil://localhost"
    std::optional<std::string> url;  // for the opener
};

// ---------------------------------------------------------------- context

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
};

// The compiled configuration the platform is started with (built once,
// read-only).
struct AppContext {
    std::string product_name;
    std::string identifier;  // reverse-domain, names the per-user folders
    SemVer package_version;
    std::vector<WindowDecl> windows;  // created by the platform before setup
    std::string content_security_policy;
    const std::uint8_t* default_icon_rgba = nullptr;  // 32 x 32, lent
    std::uint32_t default_icon_size = 0;
    // Answers one request of a page of the app's origin (path without query).
    std::function<ServeResponse(std::string_view path)> serve;
    // Checks a platform service call of a page; an error text refuses it.
    std::function<Status(const PluginCall&)> check_plugin_call;
};

// ---------------------------------------------------------------- builder

enum class Plugin { Opener, GlobalShortcut, Dialog, Notification };

using SetupFn = Status (*)(const AppHandle&);
using DispatchFn = bool (*)(CommandCall);
using ReopenFn = void (*)(const AppHandle&);

struct AppBuilder {
    std::vector<Plugin> plugins;
    SetupFn setup = nullptr;
    DispatchFn dispatch = nullptr;
    // The program was started again in the same session: the second start
    // hands over to the running one, which runs this on its main thread.
    ReopenFn reopen = nullptr;
};

inline AppBuilder new_app_builder() { return {}; }
inline void add_plugin(AppBuilder& b, Plugin p) { b.plugins.push_back(p); }

// Builds the application (creates the declared windows, runs setup once on the
// main thread, then the event loop). Returns only on failure; the process
// exits with the code given to exit_application otherwise. One instance runs
// per user session: a second start hands over to the first (see `reopen`),
// says so on standard error and exits with 0. SIGTERM, SIGHUP and SIGINT end
// the program as exit_application(0) does.
Status build_and_run_app(AppBuilder builder, AppContext context);

}  // namespace platform
