#include <cstdlib>

#include "platform/linux/build_hooks.hpp"

namespace platform::gtk::build_hooks {

// The inspector server hands control of every page to anyone who can reach
// its port, without authentication. WebKit reads these variables when it
// starts its first process, so the release build clears them before any
// WebKit call.
void before_webkit() {
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

void prepare_web_context(GtkPlatform&, WebKitWebContext*) {}

bool first_view_automated() { return false; }

std::string page_fields() { return {}; }

}  // namespace platform::gtk::build_hooks
