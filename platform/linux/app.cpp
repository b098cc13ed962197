// Start-up, the run loop, exit, and the small services with no GTK state
// (threads, clock, standard error).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/linux/build_hooks.hpp"
#include "platform/linux/gtk_platform.hpp"

namespace platform {

Status build_and_run_app(AppBuilder builder, AppContext context) {
    gtk::build_hooks::before_webkit();
    // Before GTK starts any thread: the choice is passed on in the environment.
    const gtk::RenderingPath rendering = gtk::apply_rendering_path(gtk::read_rendering_facts());
    // The page process's script collector, set in the environment too. By
    // default it lets the heap grow by some three times what survived before
    // it collects again, and no timer collects the whole heap at rest: what
    // page switches dropped stayed, up to some 100 MB, until the heap had
    // grown that far. Growing by half of what survived keeps that garbage near
    // 10 MB, at a few more short collections while the page works. A value
    // the user set is kept.
    setenv("JSC_heapGrowthMaxIncrease", "0.5", 0);
    // Global keys and window placement need X11 (XWayland on Wayland).
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open the X display (is DISPLAY set?)");

    GApplication* unique = gtk::claim_session(context);
    auto app = std::make_shared<gtk::GtkPlatform>(std::move(builder), std::move(context), rendering);
    app->watch_session(unique);
    if (auto st = app->start(); !st) return st;

    // Setup runs once, before the loop handles any event.
    if (app->builder().setup) {
        Status st = app->builder().setup(app);
        if (!st) {
            app->print_stderr("error while running the application setup: " + st.error() + "\n");
            std::fflush(nullptr);
            _exit(101);
        }
    }
    gtk_main();
    return fail("the event loop ended unexpectedly");
}

namespace gtk {

GtkPlatform::GtkPlatform(AppBuilder builder, AppContext context, RenderingPath rendering)
    : builder_(std::move(builder)), context_(std::move(context)), rendering_(rendering) {}

GtkPlatform::~GtkPlatform() = default;

Status GtkPlatform::start() {
    queue_.start();

    GdkScreen* screen = gdk_screen_get_default();
    if (screen && !gdk_screen_is_composited(screen))
        print_stderr(
            "warning: no compositing manager is running; transparent windows will show black "
            "where they should be clear\n");

    if (context_.default_icon_rgba && context_.default_icon_size > 0) {
        const int n = static_cast<int>(context_.default_icon_size);
        GBytes* bytes = g_bytes_new(context_.default_icon_rgba, static_cast<gsize>(n) * n * 4);
        GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4);
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }

    open_pointer_connection();
    setup_web_context();
    for (const WindowDecl& decl : context_.windows) {
        if (auto st = create_window(decl); !st) return st;
    }
    return ok();
}

bool GtkPlatform::do_screen_composited() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && gdk_screen_is_composited(screen);
}

GApplication* claim_session(const AppContext& context) {
    if (!g_application_id_is_valid(context.identifier.c_str())) return nullptr;
    GApplication* unique = g_application_new(context.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(unique, nullptr, &error)) {
        // Without a session bus each start runs on its own.
        const std::string text = std::string("warning: cannot tell whether ") + context.product_name +
                                 " already runs: " + (error ? error->message : "no session bus") + "\n";
        (void)!::write(2, text.data(), text.size());
        g_clear_error(&error);
        return unique;
    }
    if (!g_application_get_is_remote(unique)) return unique;

    // Another start of this session holds the name: bring its overlay up and leave.
    g_application_activate(unique);
    if (GDBusConnection* bus = g_application_get_dbus_connection(unique)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    const std::string text = context.product_name + " is already running; its overlay is shown.\n";
    (void)!::write(2, text.data(), text.size());
    _exit(0);
}

void GtkPlatform::watch_session(GApplication* unique) {
    if (unique)
        g_signal_connect(unique, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                             auto* self = static_cast<GtkPlatform*>(data);
                             if (!self->exiting() && self->builder().reopen) self->builder().reopen(self->handle());
                         }),
                         this);
    // Logout, shutdown and Ctrl+C end the program the way Quit does, so the
    // pages unload and keep what they hold.
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        g_unix_signal_add(signal, +[](gpointer data) -> gboolean {
            static_cast<GtkPlatform*>(data)->exit_application(0);
            return G_SOURCE_CONTINUE;
        }, this);
}

Window* GtkPlatform::find_window(std::string_view label) {
    for (auto& w : windows_)
        if (w->decl.label == label) return w.get();
    return nullptr;
}

Window* GtkPlatform::find_window(WebKitWebView* view) {
    for (auto& w : windows_)
        if (w->view == view) return w.get();
    return nullptr;
}

Window* GtkPlatform::find_window(WebKitUserContentManager* content) {
    for (auto& w : windows_)
        if (w->content == content) return w.get();
    return nullptr;
}

Status GtkPlatform::do_start_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return ok();
}

void GtkPlatform::do_sleep_for(std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }

Instant GtkPlatform::do_monotonic_now() { return Clock::now(); }

void GtkPlatform::do_print_stderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(2, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Lets every page run its unload handlers (by loading a blank page, which
// runs them), then ends the process. The handlers save what the pages hold,
// and on a busy machine unloading takes seconds: the wait ends early only
// when a page's process stops answering, and at the latest after ten seconds.
void GtkPlatform::do_exit_application(int code) {
    if (exiting_.exchange(true)) return;
    for (auto& w : windows_) {
        w->unloaded = false;
        webkit_web_view_load_uri(w->view, "about:blank");
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    auto waiting = [&] {
        bool unloaded = true;
        for (auto& w : windows_) {
            if (w->unloaded) continue;
            if (!webkit_web_view_get_is_web_process_responsive(w->view)) return false;
            unloaded = false;
        }
        return !unloaded;
    };
    while (waiting() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    queue_.close();
    std::fflush(nullptr);
    // _exit, not exit: the program's detached threads still run, and static
    // destructors would pull objects out from under them (a crash at exit
    // would replace the requested exit code).
    _exit(code);
}

// ---------------------------------------------------------------- helpers

std::string json_text(const nlohmann::json& v) {
    return v.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> string_arg(const nlohmann::json& args, const char* name) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string uri_scheme(const std::string& uri) {
    auto colon = uri.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string s = uri.substr(0, colon);
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string uri_origin(const std::string& uri) {
    std::string scheme = uri_scheme(uri);
    if (scheme.empty() || uri.compare(scheme.size(), 3, "://") != 0) return {};
    std::size_t start = scheme.size() + 3;
    std::size_t end = uri.find_first_of("/?#", start);
    std::string host = uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (host.empty()) return {};
    return scheme + "://" + host;
}

}  // namespace gtk
}  // namespace platform
