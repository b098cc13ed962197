// The Linux backend: GTK 3 + WebKitGTK 4.1 on X11. Internal to platform/linux.
//
// Threading: every GTK, WebKit and X call happens on the main thread, except
// the pointer query, which has an X connection of its own; the interface's
// operations bring the steps there (MainQueue). Window records, tray
// widgets and listen sets are touched on the main thread only; the window
// labels with their scale factors are kept separately under a lock, so that
// lookup_window and query_scale_factor (asked by the pointer followers every
// pass) answer without a trip to the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/listened_events.hpp"
#include "platform/linux/main_queue.hpp"
#include "platform/linux/rendering_path.hpp"
#include "platform/platform.hpp"

struct _XDisplay;

namespace platform::gtk {

inline constexpr const char* kScheme = "inkveil";
inline constexpr const char* kOrigin = "inkveil://localhost";

struct Window {
    WindowDecl decl;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    ListenedEvents listened;  // event names the page listens to
    bool click_through = false;
    std::vector<gulong> quieted;  // configure-event handlers blocked while click-through
    std::optional<std::pair<int, int>> last_move;
    // Teardown on exit: set when the blank page has finished loading.
    bool unloaded = false;
    // The script that gives the page window.__INKVEIL__.
    WebKitUserScript* meta_script = nullptr;
    // A load after the page process ended: asked for, then committed; the
    // page is told so until that load has finished.
    enum class Resume { no, asked, committed } resume = Resume::no;
};

class GtkPlatform final : public Platform {
public:
    GtkPlatform(AppBuilder builder, AppContext context, RenderingPath rendering);
    ~GtkPlatform() override;

    // Start-up, on the main thread (app.cpp).
    Status start();
    // Answers later starts of the program (held by `unique`, when there is
    // one) and the end-of-session signals.
    void watch_session(GApplication* unique);

    // Shared inside the backend ----------------------------------------------
    MainQueue& queue() { return queue_; }
    const AppContext& context() const { return context_; }
    const AppBuilder& builder() const { return builder_; }
    bool exiting() const { return exiting_.load(); }
    Window* find_window(std::string_view label);  // main thread
    Window* find_window(WebKitWebView* view);     // main thread
    Window* find_window(WebKitUserContentManager* content);  // main thread

    // windows.cpp
    Status create_window(const WindowDecl& decl);  // main thread
    Status apply_window_op(Window& w, const WindowOp& op);  // main thread
    void raise_popups();

    // pointer.cpp
    void open_pointer_connection();  // main thread

    // While one lives, the main thread handles the user's input made at X
    // time `time` (a shortcut's key press, a menu click; 0 when unknown): a
    // window shown or focused meanwhile is activated with that time, else
    // with the X server's current time. Window managers refuse or complain
    // about an activation without a time.
    class UserInput {
    public:
        UserInput(GtkPlatform& app, guint32 time) : app_(app), outer_(app.user_time_) { app.user_time_ = time; }
        ~UserInput() { app_.user_time_ = outer_; }
        UserInput(const UserInput&) = delete;
        UserInput& operator=(const UserInput&) = delete;

    private:
        GtkPlatform& app_;
        guint32 outer_;
    };

    // webview.cpp
    void setup_web_context();
    WebKitWebView* create_webview(Window& w);
    // Gives the window's pages their window.__INKVEIL__; `resumed` tells them
    // they are loaded again after their process ended.
    void set_page_meta(Window& w, bool resumed);
    // Whether a page of this URI may be shown in a webview (our origin only).
    static bool allowed_in_webview(const char* uri);

    // bridge.cpp
    void attach_bridge(Window& w);

    // tray.cpp: a click on a menu entry of `tray`, as the indicator reports it.
    void menu_entry_clicked(const TrayIcon& tray, const std::string& id);

    // dialogs.cpp: answers `done` with the JSON reply text or a rejection.
    void show_dialog(Window* parent, const std::string& command, const nlohmann::json& args,
                     std::function<void(Reply)> done);

    // opener.cpp: scheme check and GIO launch, no permission check.
    Status open_url_checked(const std::string& url);
    // Link activation through the webview (decide-policy), as the opener does it.
    void open_link_from_page(Window& w, const std::string& url);

protected:
    bool on_main_thread() const override { return queue_.on_main(); }
    bool post_to_main(std::function<void()> job) override { return queue_.post(std::move(job)); }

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
    AppBuilder builder_;
    AppContext context_;
    MainQueue queue_;
    std::atomic<bool> exiting_{false};

    std::mutex labels_mutex_;
    std::map<std::string, int, std::less<>> scales_;  // by window label

    std::mutex pointer_mutex_;
    _XDisplay* pointer_display_ = nullptr;  // for read_cursor_position on any thread

    std::vector<std::unique_ptr<Window>> windows_;
    guint32 user_time_ = 0;  // main thread, see UserInput
    WebKitWebContext* web_context_ = nullptr;
    WebKitWebView* first_view_ = nullptr;
    RenderingPath rendering_;

    void present(Window& w);  // main thread
};

// Makes this process the session's one instance of the application. When
// another one already runs, asks it to show itself and ends this process with
// 0. Null when the identifier cannot name an application.
GApplication* claim_session(const AppContext& context);

// Small helpers shared by the files of this backend.
std::string json_text(const nlohmann::json& v);  // ASCII-only, never throws
std::string uri_origin(const std::string& uri);  // "scheme://host[:port]" or ""
std::string uri_scheme(const std::string& uri);  // lower case, without ':'
std::string page_uri(const WindowDecl& decl);    // the address of the window's page
// args[name] when args is an object and it is a string.
std::optional<std::string> string_arg(const nlohmann::json& args, const char* name);
// The schemes the desktop's URL handler is asked to open.
bool is_opener_scheme(const std::string& scheme);

}  // namespace platform::gtk
