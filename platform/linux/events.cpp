// Events and scripts sent to pages.
#include "platform/linux/gtk_platform.hpp"

namespace platform::gtk {

namespace {

void run_script(WebKitWebView* view, const std::string& script) {
    // Not awaited. The script ends in `void 0`: a returned promise would be
    // reported as an error although it ran.
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace

void GtkPlatform::dispatch_event_now(const std::string& name, const std::string& payload_json) {
    const std::string script = "(function(){var b=window.__INKVEIL__;if(b&&typeof b.dispatchEvent==='function')"
                               "b.dispatchEvent(" + json_text(name) + "," + payload_json + ");})();void 0;";
    for (auto& w : windows_)
        if (w->listened.count(name)) run_script(w->view, script);
}

// Posted even on the main thread so that events keep the order in which any
// thread sent them.
Status GtkPlatform::emit_event(std::string_view name, const nlohmann::json& payload) {
    std::string payload_json = json_text(payload);
    if (!queue_.post([this, name = std::string(name), p = std::move(payload_json)] { dispatch_event_now(name, p); }))
        return fail("the application is shutting down");
    return ok();
}

Status GtkPlatform::eval_page_script(const WindowHandle& handle, std::string script) {
    if (!lookup_window(handle.label)) return fail("window not found: " + handle.label);
    bool posted = queue_.post([this, label = handle.label, s = std::move(script) + "\n;void 0;"] {
        if (Window* w = find_window(label)) run_script(w->view, s);
    });
    if (!posted) return fail("the application is shutting down");
    return ok();
}

}  // namespace platform::gtk
