// Opening URLs in the desktop's default handler: GIO only, never a shell
// (xdg-open would also block until the browser exits).
#include <gio/gio.h>

#include "platform/linux/gtk_platform.hpp"

namespace platform::gtk {

bool is_opener_scheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Status GtkPlatform::open_url_checked(const std::string& url) {
    const std::string scheme = uri_scheme(url);
    if (!is_opener_scheme(scheme))
        return fail("URL not allowed (only http, https, mailto and tel can be opened): " + url);
    if (url.size() <= scheme.size() + 1) return fail("URL not allowed: " + url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "failed to open the URL";
        g_clear_error(&error);
        return fail(text);
    }
    return ok();
}

Status GtkPlatform::do_open_url(std::string url) { return open_url_checked(url); }

void GtkPlatform::open_link_from_page(Window& w, const std::string& url) {
    // The same permission as the page's own open_url call.
    PluginCall call{"opener", "open_url", w.decl.label, kOrigin, url};
    if (!context_.check_plugin_call) return;
    if (Status st = context_.check_plugin_call(call); !st) {
        print_stderr("link not opened: " + st.error() + "\n");
        return;
    }
    if (Status st = open_url_checked(url); !st) print_stderr("link not opened: " + st.error() + "\n");
}

}  // namespace platform::gtk
