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

void GtkPlatform::do_emit_event(const std::string& name, const nlohmann::json& payload) {
    const std::string script = "(function(){var b=window.__INKVEIL__;if(b&&typeof b.dispatchEvent==='function')"
                               "b.dispatchEvent(" + json_text(name) + "," + json_text(payload) + ");})();void 0;";
    for (auto& w : windows_)
        if (w->listened.contains(name)) run_script(w->view, script);
}

Status GtkPlatform::do_eval_page_script(const WindowHandle& handle, std::string script) {
    Window* w = find_window(handle.label);
    if (!w) return fail("window not found: " + handle.label);
    run_script(w->view, script + "\n;void 0;");
    return ok();
}

}  // namespace platform::gtk
