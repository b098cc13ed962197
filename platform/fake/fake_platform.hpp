// A recording platform for unit tests: every call is logged, windows, menus
// and the tray are plain records, the clock is manual, and any operation can
// be made to fail. Until a test asks for a main thread (use_main_queue) every
// thread counts as the main thread and everything runs in place; the
// recording is guarded by one mutex so threads started for real may use it.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace platform {

// The fake's tray icon (the backend-owned type of the interface).
struct TrayIcon {
    TrayDecl decl;
    std::optional<std::string> title;
    IconPixels icon;
    std::vector<std::optional<std::string>> title_history;
    std::vector<IconPixels> icon_history;
};

}  // namespace platform

namespace platform::fake {

struct FakeWindow {
    WindowDecl decl;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool click_through = false;
    Rgba window_background{};
    Rgba page_background{};
    double x = 0, y = 0;
};

struct RecordedOp {
    std::string label;
    WindowOp op;
    Wait wait = Wait::Yes;
};

struct RecordedEvent {
    std::string name;
    nlohmann::json payload;
};

struct RecordedScript {
    std::string label;
    std::string script;
};

struct RecordedNotification {
    std::string title, body, sound;
};

struct RecordedShortcut {
    std::string accelerator;
    ShortcutHandler handler;
};

// Thrown by a sleep hook to leave a thread body that never returns.
struct StopThread {};

enum class ThreadMode {
    Record,     // keep the bodies, never run them
    RunInline,  // run each body at once on the calling thread
    RunReal,    // start a detached std::thread (StopThread ends it quietly)
};

std::string op_kind_name(WindowOpKind kind);

class FakePlatform : public Platform {
public:
    static std::shared_ptr<FakePlatform> create();
    ~FakePlatform() override;

    // ---- setting the scene --------------------------------------------
    // Makes operations fail with `message`. The key is "op" or
    // "op:qualifier[:qualifier]" (see the .cpp for each op's qualifiers, e.g.
    // "build_window:timer-toast", "window_op:main:show",
    // "register_shortcut:Control+Shift+D"). `times` < 0 fails for ever.
    void set_failure(const std::string& key, std::string message, int times = -1);
    void clear_failures();
    // Adds a window as the platform would from a declaration (no log entry).
    void add_window(WindowDecl decl);
    void remove_window(const std::string& label);
    void set_minimized(const std::string& label, bool minimized);
    // nullopt makes app_config_dir fail with "unknown path".
    void set_config_dir(std::optional<std::string> dir);
    // nullopt makes app_data_dir fail with "unknown path".
    void set_data_dir(std::optional<std::string> dir);
    void advance(std::chrono::nanoseconds d);
    void set_cursor(PhysicalPoint p);
    void set_scale_factor(double s);
    void set_work_area(PhysicalRect r);
    void set_composited(bool composited);
    void set_tray_rect(std::optional<PhysicalRect> r);
    void set_thread_mode(ThreadMode m);
    // Called by sleep_for after the clock moved; may throw StopThread.
    void set_sleep_hook(std::function<void(std::chrono::nanoseconds)> hook);

    // ---- a main thread, as the real backend has (threaded tests) -------
    // Makes the calling thread the main thread. From then on the work the
    // interface runs on the main thread, when asked for on another thread
    // (and events from any thread), is queued in order and run by
    // drain_main_queue() on the main thread; a waiting caller gives up after
    // `answer_timeout` with an error.
    void use_main_queue(std::chrono::milliseconds answer_timeout = std::chrono::seconds(10));
    // On the main thread: runs what is queued now, returns how many ran.
    std::size_t drain_main_queue();
    // Queued calls run so far, and waits that gave up.
    std::size_t main_queue_runs() const;
    std::size_t main_queue_timeouts() const;
    // Calls queued and not yet run.
    std::size_t main_queue_waiting() const;
    // Threads started in RunReal mode whose bodies have not yet returned.
    std::size_t live_threads() const;

    // ---- acting as the user ---------------------------------------------
    // Activates a tray menu item as the tray would (disabled items do nothing).
    bool click_menu(const std::string& id);
    // Calls the handler of a registered shortcut; false when none.
    bool fire_shortcut(const std::string& accelerator, ShortcutState state);
    // Drops handlers, thread bodies and the tray, which hold the app handle.
    void release_handlers();

    // ---- reading what happened (copies, safe from any thread) -----------
    std::vector<std::string> log() const;
    std::vector<RecordedOp> window_ops() const;
    std::vector<RecordedOp> window_ops(const std::string& label) const;
    std::vector<RecordedEvent> events() const;
    std::vector<RecordedScript> scripts() const;
    std::vector<RecordedNotification> notifications() const;
    std::vector<std::string> shortcut_accelerators() const;
    std::vector<std::type_index> registered_states() const;
    std::vector<WindowDecl> built_windows() const;
    std::optional<FakeWindow> window(const std::string& label) const;
    std::string stderr_text() const;
    std::optional<int> exit_code() const;
    std::size_t thread_count() const;
    std::vector<std::chrono::nanoseconds> sleeps() const;
    TrayRef tray() const;          // the last built tray, or empty
    MenuRef tray_menu() const;     // its menu, or empty
    MenuItemRef menu_item(const std::string& id) const;  // any item made, by id
    std::string config_root() const { return config_root_; }

protected:
    FakePlatform();
    void state_registered(std::type_index type) override;

    bool on_main_thread() const override;
    bool post_to_main(std::function<void()> job) override;
    std::chrono::milliseconds main_answer_timeout() const override;
    void main_answer_timed_out() override;

    Status do_build_window(const WindowDecl& decl) override;
    std::optional<WindowHandle> do_lookup_window(std::string_view label) override;
    Status do_send_window_op(const WindowHandle& w, const WindowOp& op, Wait wait) override;
    Result<bool> do_query_window_visible(const WindowHandle& w) override;
    Result<double> do_query_scale_factor(const WindowHandle& w) override;
    Result<PhysicalPoint> do_read_cursor_position() override;
    Result<PhysicalRect> do_work_area() override;
    bool do_screen_composited() override;
    void do_emit_event(const std::string& name, const nlohmann::json& payload) override;
    Status do_eval_page_script(const WindowHandle& w, std::string script) override;
    Status do_new_menu_entry(const MenuItemRef& entry) override;
    Status do_new_menu(const Menu& menu) override;
    Status do_submenu_append(const MenuItemRef& submenu, const MenuItemRef& item) override;
    Status do_set_item_text(const MenuItemRef& item, std::string text) override;
    Status do_set_item_enabled(const MenuItemRef& item, bool enabled) override;
    Result<TrayRef> do_build_tray(TrayDecl decl) override;
    Status do_set_tray_title(const TrayRef& tray, std::optional<std::string> title) override;
    Status do_set_tray_icon(const TrayRef& tray, const IconPixels& icon) override;
    Result<std::optional<PhysicalRect>> do_tray_icon_rect(const TrayRef& tray) override;
    Status do_register_shortcut(std::string accelerator, ShortcutHandler handler) override;
    Status do_show_notification(std::string title, std::string body, std::string sound) override;
    Status do_open_url(std::string url) override;
    Result<std::string> do_app_config_dir() override;
    Result<std::string> do_app_data_dir() override;
    Status do_start_thread(std::function<void()> body) override;
    void do_sleep_for(std::chrono::nanoseconds d) override;
    Instant do_monotonic_now() override;
    void do_exit_application(int code) override;
    void do_print_stderr(std::string_view text) override;

private:
    // Every recorded step: under the lock, the injected failure for `key` (the
    // most specific one) or else `body`'s answer.
    template <class F>
    auto step(const std::vector<std::string>& key, F&& body) -> decltype(body()) {
        std::lock_guard l(mu_);
        if (auto e = failure_locked(key)) return *e;
        return body();
    }

    struct Failure {
        std::string message;
        int times;
    };
    // Under mu_: the failure for the call, if any, consuming one use.
    std::optional<Error> failure_locked(const std::vector<std::string>& parts);
    void log_locked(std::string line) { log_.push_back(std::move(line)); }

    mutable std::mutex mu_;
    std::map<std::string, Failure> failures_;
    std::vector<std::string> log_;
    std::map<std::string, FakeWindow> windows_;
    std::vector<WindowDecl> built_;
    std::vector<RecordedOp> ops_;
    std::vector<RecordedEvent> events_;
    std::vector<RecordedScript> scripts_;
    std::vector<RecordedNotification> notifications_;
    std::vector<RecordedShortcut> shortcuts_;
    std::vector<std::type_index> states_;
    std::vector<std::function<void()>> threads_;
    std::vector<MenuItemRef> items_;
    std::vector<TrayRef> trays_;
    std::vector<std::chrono::nanoseconds> sleeps_;
    std::string stderr_;
    std::optional<int> exit_code_;
    Instant now_;
    PhysicalPoint cursor_{};
    double scale_ = 1.0;
    PhysicalRect work_area_{0, 0, 1920, 1040};
    bool composited_ = true;
    std::optional<PhysicalRect> tray_rect_;
    ThreadMode thread_mode_ = ThreadMode::Record;
    std::function<void(std::chrono::nanoseconds)> sleep_hook_;
    std::string config_root_;
    std::optional<std::string> config_dir_;
    std::optional<std::string> data_dir_;

    struct MainQueue;
    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<std::atomic<std::size_t>> live_threads_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// What the fake build_and_run_app saw last (for start-up tests).
struct LastRun {
    std::vector<Plugin> plugins;
    bool had_setup = false;
    bool had_dispatch = false;
    std::vector<std::string> window_labels;
    std::shared_ptr<FakePlatform> app;
};
LastRun last_run();

}  // namespace platform::fake
