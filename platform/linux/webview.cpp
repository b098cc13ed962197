// The web context, the app's custom scheme, and the webviews with their
// navigation policy.
#include <libsoup/soup.h>

#include <string>
#include <unordered_map>

#include "platform/linux/build_hooks.hpp"
#include "platform/linux/gtk_platform.hpp"

namespace platform::gtk {

namespace {

// Takes `bytes` and `headers` (which may be null).
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, GBytes* bytes,
            SoupMessageHeaders* headers) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void finish_with_error(WebKitURISchemeRequest* request, int status, const std::string& text) {
    finish(request, status, "text/plain; charset=utf-8", g_bytes_new(text.data(), text.size()), nullptr);
}

// Runs on the main thread for every request of every window.
void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (uri_origin(uri) != kOrigin) {
        finish_with_error(request, 404, "not found");
        return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path ? raw_path : "/";
    if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.erase(cut);

    ServeResponse answer;
    try {
        if (!self->context().serve) {
            finish_with_error(request, 500, "no files to serve");
            return;
        }
        answer = self->context().serve(path);
    } catch (const std::exception& e) {
        finish_with_error(request, 500, e.what());
        return;
    }

    // The bytes move into a GBytes that frees them once WebKit has read them.
    auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (answer.content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy->c_str());
    finish(request, answer.status, answer.content_type, bytes, headers);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // default handling

    auto* nav_decision = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav_decision);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri_c = webkit_uri_request_get_uri(req);
    std::string uri = uri_c ? uri_c : "";

    // A link the user activated to leave the page: a "_blank" target (a new
    // window request) or any link with Ctrl or Shift, primary button (or the
    // keyboard), without Meta or Alt. Such links of the opener's schemes go to
    // the desktop's handler; nothing else leaves the app.
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        const guint mods = webkit_navigation_action_get_modifiers(action);
        const guint button = webkit_navigation_action_get_mouse_button(action);
        const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        const bool ctrl_or_shift = mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
        const bool meta_or_alt = mods & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK);
        if ((new_window || ctrl_or_shift) && !meta_or_alt && button <= 1 && is_opener_scheme(uri_scheme(uri))) {
            if (Window* w = self->find_window(view)) self->open_link_from_page(*w, uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // No page ever opens a second browser window.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Every frame stays in the app's origin (dropped files, stray links and
    // frames of other origins are refused here).
    if (!GtkPlatform::allowed_in_webview(uri_c)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    Window* w = self->find_window(view);
    if (!w) return;
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A new document starts with no listeners.
        w->listened.clear();
        if (w->resume == Window::Resume::asked) w->resume = Window::Resume::committed;
    }
    if (event == WEBKIT_LOAD_FINISHED) {
        if (self->exiting()) w->unloaded = true;
        // The page has read that it carries on; a later load of it is a start.
        if (w->resume == Window::Resume::committed) self->set_page_meta(*w, false);
    }
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    // While the application exits, a "leave page?" question must not hold up
    // the bounded teardown.
    if (self->exiting() && webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    return FALSE;
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    Window* w = self->find_window(view);
    if (!w) return FALSE;
    self->print_stderr("the page process of window '" + w->decl.label + "' ended (" +
                       (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or stopped") + ")\n");
    // All windows share one page process, so a crash blanks every page; load
    // them again (the drawing comes back from local storage). A process ended
    // on purpose, or while we exit, stays ended.
    // A page that brings its process down on every load is given up after a
    // few tries in a row, rather than reloaded for ever.
    static std::unordered_map<WebKitWebView*, std::pair<gint64, int>> recent;
    auto& [since, count] = recent[view];
    const gint64 now = g_get_monotonic_time();
    if (now - since > 60 * G_USEC_PER_SEC) {
        since = now;
        count = 0;
    }
    if (self->exiting() || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return FALSE;
    if (++count > 3) {
        if (count == 4)
            self->print_stderr("window '" + w->decl.label + "' stays blank: its page process keeps ending\n");
        return FALSE;
    }
    // The page carries on where it was rather than starting anew.
    self->set_page_meta(*w, true);
    // Loaded, not reloaded: WebKit starts the reload of a crashed view in a
    // process of its own, while a load starts in the process of the view it
    // is related to, so the pages share one process again.
    webkit_web_view_load_uri(view, page_uri(w->decl).c_str());
    return FALSE;
}

}  // namespace

bool GtkPlatform::allowed_in_webview(const char* uri_c) {
    if (!uri_c) return false;
    std::string uri = uri_c;
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    if (uri.rfind("blob:", 0) == 0) uri.erase(0, 5);
    return uri_origin(uri) == kOrigin;
}

std::string page_uri(const WindowDecl& decl) {
    std::string page = decl.page;
    while (!page.empty() && page.front() == '/') page.erase(0, 1);
    return std::string(kOrigin) + "/" + page;
}

void GtkPlatform::setup_web_context() {
    // One persistent store for all windows: local storage is shared by them
    // and survives restarts.
    const std::string data_dir = *do_app_data_dir();
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), context_.identifier.c_str(), nullptr);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir, nullptr);
    g_free(cache_dir);
    // The page process measures its own memory every 30 s by default, reading
    // all of /proc/self/smaps (some 40 ms of its main thread with WebKit's
    // two thousand mappings): most of what the program spends at rest. It
    // only acts on the figure beyond a third of its limit (3 GB), some ten
    // times what the pages take, so five minutes is often enough; the
    // system's own memory pressure still reaches it at once.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, 300);
    web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                   "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(manager);

    webkit_web_context_register_uri_scheme(web_context_, kScheme, serve_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    build_hooks::prepare_web_context(*this, web_context_);
}

void GtkPlatform::set_page_meta(Window& w, bool resumed) {
    if (w.meta_script) {
        webkit_user_content_manager_remove_script(w.content, w.meta_script);
        webkit_user_script_unref(w.meta_script);
    }
    const std::string script = "window.__INKVEIL__ = {label: " + json_text(w.decl.label) +
                               (resumed ? ", resumed: true" : "") + build_hooks::page_fields() + "};";
    w.meta_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.content, w.meta_script);
    w.resume = resumed ? Window::Resume::asked : Window::Resume::no;
}

WebKitWebView* GtkPlatform::create_webview(Window& w) {
    w.content = webkit_user_content_manager_new();
    set_page_meta(w, false);

    // The timer toast plays its chime without a user gesture.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    // Each view has its own content manager (the signal of a script message
    // does not name its view) and is related to the first one, so all share
    // one web process.
    GObject* obj;
    if (first_view_) {
        // A related view inherits automation from the first one; WebKit
        // refuses the property here and warns if it is given again.
        obj = static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_,
                                                 "user-content-manager", w.content, "website-policies", policies,
                                                 nullptr));
    } else {
        obj = static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                 "user-content-manager", w.content, "website-policies", policies,
                                                 "is-controlled-by-automation",
                                                 static_cast<gboolean>(build_hooks::first_view_automated()),
                                                 nullptr));
    }
    g_object_unref(policies);
    auto* view = WEBKIT_WEB_VIEW(obj);
    if (!first_view_) first_view_ = view;

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The pages never navigate: nothing is kept for going back.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // Canvases are painted with OpenGL even when WebKit paints its layers on
    // the CPU: on the CPU path they must leave OpenGL to the compositor.
    if (rendering_ == RenderingPath::cpu) webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);

    const GdkRGBA clear{0, 0, 0, 0};
    if (w.decl.transparent) webkit_web_view_set_background_color(view, &clear);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    w.view = view;
    attach_bridge(w);
    return view;
}

}  // namespace platform::gtk
