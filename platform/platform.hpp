// The platform the program runs on: windows with their webviews, the page
// bridge, events and scripts to pages, tray and menu, global shortcuts,
// notifications, the URL opener, the state registry, threads and the clock.
//
// Program code (shell/, overlay/, settings/, timer/, highlight/, manifest/)
// talks to the desktop only through this header and the records and results
// it includes. Backends: platform/linux (GTK 3 + WebKitGTK 4.1 + X11) and
// platform/fake (recording, for unit tests).
//
// Errors cross this interface as values carrying the platform's message text.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/records.hpp"
#include "platform/result.hpp"

namespace platform {

// ---------------------------------------------------------------- the platform

// The operations program code calls. Each holds its threading rule here, once:
// work the backend must do on its main thread runs in place when called
// there and is otherwise posted to the main thread, the caller waiting for
// the answer unless the operation says it does not. The backends implement
// only the bare steps (do_*), which the rules call on the right thread.
class Platform : public std::enable_shared_from_this<Platform> {
public:
    virtual ~Platform() = default;

    AppHandle handle() { return shared_from_this(); }

    // Windows -----------------------------------------------------------
    Status build_window(const WindowDecl& decl);
    std::optional<WindowHandle> lookup_window(std::string_view label);  // any thread
    // With Wait::No a caller off the main thread does not wait for the outcome.
    Status send_window_op(const WindowHandle& w, const WindowOp& op, Wait wait = Wait::Yes);
    Result<bool> query_window_visible(const WindowHandle& w);  // minimized counts as hidden
    Result<double> query_scale_factor(const WindowHandle& w);  // any thread
    // Any thread: the followers ask about sixty times a second each.
    Result<PhysicalPoint> read_cursor_position();
    Result<PhysicalRect> work_area();  // of the primary monitor
    // Whether a compositing manager runs: only then do transparent windows
    // show what is beneath them.
    bool screen_composited();

    // Pages ---------------------------------------------------------------
    // Always queued for the main thread, even from it, so that events reach
    // the pages in the order any thread sent them; never waited for.
    Status emit_event(std::string_view name, const nlohmann::json& payload);
    // Off the main thread queued and not waited for.
    Status eval_page_script(const WindowHandle& w, std::string script);

    // Tray and menu -------------------------------------------------------
    // Entries and menus are plain records until a tray shows them.
    Result<MenuItemRef> new_menu_item(std::string id, std::string text, bool enabled,
                                      std::optional<std::string> accelerator);
    Result<MenuItemRef> new_separator();
    Result<MenuItemRef> new_submenu(std::string id, std::string text, bool enabled);
    Result<MenuRef> new_menu(std::vector<MenuItemRef> entries);
    Status submenu_append(const MenuItemRef& submenu, const MenuItemRef& item);
    Status set_item_text(const MenuItemRef& item, std::string text);
    Status set_item_enabled(const MenuItemRef& item, bool enabled);
    Status set_submenu_enabled(const MenuItemRef& s, bool enabled) { return set_item_enabled(s, enabled); }

    Result<TrayRef> build_tray(TrayDecl decl);
    Status set_tray_title(const TrayRef& tray, std::optional<std::string> title);
    Status set_tray_icon(const TrayRef& tray, const IconPixels& icon);
    Result<std::optional<PhysicalRect>> tray_icon_rect(const TrayRef& tray);

    // Shortcuts, notifications, URLs --------------------------------------
    Status register_shortcut(std::string accelerator, ShortcutHandler handler);
    // Never blocks the caller, whatever the notification server does.
    Status show_notification(std::string title, std::string body, std::string sound);
    Status open_url(std::string url);

    // Per-user folder for this application's files: the user's configuration
    // folder joined with the application identifier. "unknown path" when no
    // home folder can be found.
    Result<std::string> app_config_dir() { return do_app_config_dir(); }
    // Per-user folder for this application's data: the user's data folder
    // joined with the application identifier, where the webviews keep theirs.
    Result<std::string> app_data_dir() { return do_app_data_dir(); }

    // Threads, clock, exit --------------------------------------------------
    Status start_thread(std::function<void()> body) { return do_start_thread(std::move(body)); }  // detached
    void sleep_for(std::chrono::nanoseconds d) { do_sleep_for(d); }
    Instant monotonic_now() { return do_monotonic_now(); }
    // Ends the application on the main thread; a caller on another thread
    // never comes back.
    void exit_application(int code);
    void print_stderr(std::string_view text) { do_print_stderr(text); }

    // State registry: one shared value per type ---------------------------
    template <class T>
    bool register_state(std::shared_ptr<T> value) {
        bool inserted;
        {
            std::lock_guard lock(states_mutex_);
            inserted = states_.emplace(std::type_index(typeid(T)), std::move(value)).second;
        }
        if (inserted) state_registered(std::type_index(typeid(T)));
        return inserted;
    }
    template <class T>
    std::shared_ptr<T> lookup_state() {
        std::lock_guard lock(states_mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

protected:
    // The main thread, as the backend defines it.
    virtual bool on_main_thread() const = 0;
    // Queues `job` for the main thread; false once the application is ending.
    [[nodiscard]] virtual bool post_to_main(std::function<void()> job) = 0;
    // How long a caller waits for the main thread before it reports an error
    // (a main thread stuck this long is itself the fault to report).
    virtual std::chrono::milliseconds main_answer_timeout() const { return std::chrono::seconds(10); }
    virtual void main_answer_timed_out() {}

    // A click on the entry `id` of a tray's menu, as the tray reports it: the
    // handler runs unless the entry, or a submenu above it, is disabled.
    // Returns whether it ran.
    bool activate_menu_entry(const Menu& menu, const MenuHandler& handler, const std::string& id);

    // Bare steps, called on the thread the rules above choose ---------------
    virtual Status do_build_window(const WindowDecl& decl) = 0;
    virtual std::optional<WindowHandle> do_lookup_window(std::string_view label) = 0;
    virtual Status do_send_window_op(const WindowHandle& w, const WindowOp& op, Wait wait) = 0;
    virtual Result<bool> do_query_window_visible(const WindowHandle& w) = 0;
    virtual Result<double> do_query_scale_factor(const WindowHandle& w) = 0;
    virtual Result<PhysicalPoint> do_read_cursor_position() = 0;
    virtual Result<PhysicalRect> do_work_area() = 0;
    virtual bool do_screen_composited() = 0;
    virtual void do_emit_event(const std::string& name, const nlohmann::json& payload) = 0;
    virtual Status do_eval_page_script(const WindowHandle& w, std::string script) = 0;
    // A menu record was made (any thread); a failure drops it.
    virtual Status do_new_menu_entry(const MenuItemRef&) { return Unit{}; }
    virtual Status do_new_menu(const Menu&) { return Unit{}; }
    virtual Status do_submenu_append(const MenuItemRef& submenu, const MenuItemRef& item) = 0;
    virtual Status do_set_item_text(const MenuItemRef& item, std::string text) = 0;
    virtual Status do_set_item_enabled(const MenuItemRef& item, bool enabled) = 0;
    virtual Result<TrayRef> do_build_tray(TrayDecl decl) = 0;
    virtual Status do_set_tray_title(const TrayRef& tray, std::optional<std::string> title) = 0;
    virtual Status do_set_tray_icon(const TrayRef& tray, const IconPixels& icon) = 0;
    virtual Result<std::optional<PhysicalRect>> do_tray_icon_rect(const TrayRef& tray) = 0;
    virtual Status do_register_shortcut(std::string accelerator, ShortcutHandler handler) = 0;
    virtual Status do_show_notification(std::string title, std::string body, std::string sound) = 0;
    virtual Status do_open_url(std::string url) = 0;
    virtual Result<std::string> do_app_config_dir() = 0;
    virtual Result<std::string> do_app_data_dir() = 0;
    virtual Status do_start_thread(std::function<void()> body) = 0;
    virtual void do_sleep_for(std::chrono::nanoseconds d) = 0;
    virtual Instant do_monotonic_now() = 0;
    virtual void do_exit_application(int code) = 0;
    virtual void do_print_stderr(std::string_view text) = 0;

    // Called after each new registration, outside the registry lock; the fake
    // records the order.
    virtual void state_registered(std::type_index) {}

    // Runs `step` in place on the main thread; from other threads posts it and
    // waits for its answer. The rule of most operations, and a backend's way
    // back to the main thread from a step that may run elsewhere.
    template <class T>
    Result<T> on_main(std::function<Result<T>()> step);

private:
    // Posts `job` and waits until it has run (or the wait gives up).
    Status run_on_main_and_wait(std::function<void()> job);
    Status post_or_fail(std::function<void()> job);

    std::mutex states_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

template <class T>
Result<T> Platform::on_main(std::function<Result<T>()> step) {
    if (on_main_thread()) return step();
    // On the heap: a waiter that gave up leaves a late answer a live home.
    auto answer = std::make_shared<std::optional<Result<T>>>();
    Status waited = run_on_main_and_wait([answer, step = std::move(step)] { answer->emplace(step()); });
    if (!waited) return propagate(waited);
    return std::move(**answer);
}

inline AppHandle clone_app_handle(const AppHandle& app) { return app; }
inline WindowHandle clone_window_handle(const WindowHandle& w) { return w; }
inline std::chrono::nanoseconds elapsed_between(Instant earlier, Instant later) {
    return later > earlier ? later - earlier : std::chrono::nanoseconds(0);
}

// PNG decoding into RGBA (any colour type), encoding, and a triangle-filter resize.
Result<IconPixels> decode_png(const std::uint8_t* data, std::size_t size);
Result<std::vector<std::uint8_t>> encode_png(const IconPixels& image);
IconPixels resize_image(const IconPixels& image, std::uint32_t width, std::uint32_t height);

}  // namespace platform

// ---------------------------------------------------------------- page side
//
// The protocol between a page and the platform (implemented by web/src/bridge.ts
// on the page side and by the backend):
//
// * Before any page script runs, the platform defines
//     window.__INKVEIL__ = { label: "<window label>" }
// * A call: the page dispatches on its window
//     new CustomEvent("inkveil:call", { detail: { id, text }, cancelable: true })
//   where text is JSON.stringify({ cmd, args }). The platform's forwarder, which
//   runs in a script world of its own in the window's top document only,
//   cancels the event (so the page knows it was taken) and answers with an
//   "inkveil:reply" event, detail { id, ok, text }: the reply's JSON text, or
//   the JSON text of the rejection value. In frames inside the page the platform
//   answers every call with a refusal naming the command; nothing of theirs
//   reaches the native side.
//   Linux: the forwarder posts to the script message handler "inkveil",
//   registered in that world only; the reply is
//   webkit_script_message_reply_return_value with a JS string holding the
//   JSON text (never a parsed value), and a rejection is
//   webkit_script_message_reply_return_error_message with the rejection's
//   JSON text. A message nested deeper than 128 levels is refused before it
//   is read into a tree. Only the app's origin may call. A call whose command
//   never answers is rejected with "the command gave no answer" so the
//   promise always settles.
//   Program commands use their plain names ("start_timer"). Platform services
//   use "plugin:<plugin>|<command>":
//     plugin:event|listen    { event }            -> null
//     plugin:event|unlisten  { event }            -> null
//     plugin:dialog|ask      { message, title?, kind?, okLabel?, cancelLabel? } -> bool
//     plugin:dialog|confirm  { same }             -> bool
//     plugin:dialog|message  { message, title?, kind? } -> null
//     plugin:opener|open_url { url }              -> null
//   A page's listen set belongs to its document and is bounded: an event name
//   longer than 256 characters, or a new name once the document listens to
//   1024, is refused ("plugin:event|listen: ..."); a name already listened to
//   is accepted again, and unlisten frees its place.
// * Events: for every window whose page listens to <name>, the platform runs
//     window.__INKVEIL__.dispatchEvent("<name>", <payload JSON>)
//   (the page's bridge module defines dispatchEvent).
