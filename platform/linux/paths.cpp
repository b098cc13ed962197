// Per-user folders.
#include <glib.h>

#include <cstdlib>

#include "platform/linux/gtk_platform.hpp"

namespace platform::gtk {

// The configuration folder per the XDG rules, read fresh each time. A relative
// XDG_CONFIG_HOME is ignored, as the XDG rules demand (GLib's cached value
// would honour it and put the settings wherever the process happens to run).
Result<std::string> GtkPlatform::do_app_config_dir() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else if (const char* home_dir = g_get_home_dir(); home_dir && home_dir[0] == '/') {
        base = std::string(home_dir) + "/.config";
    } else {
        return fail("unknown path");
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/" + context().identifier;
}

// Where the webviews keep their data too; always known.
Result<std::string> GtkPlatform::do_app_data_dir() {
    gchar* dir = g_build_filename(g_get_user_data_dir(), context().identifier.c_str(), nullptr);
    std::string out(dir);
    g_free(dir);
    return out;
}

}  // namespace platform::gtk
