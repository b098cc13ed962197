// What sets the test build of the executable apart from the release build.
// Two files implement this: test_hooks.cpp (linked into the test build only)
// and release_hooks.cpp.
//
// The test build lets WebDriver drive the pages (the automation session opens
// an unauthenticated local socket, so the release build never does) and
// points the update check at a local server named in the environment.
#pragma once

#include <string>

#include "platform/linux/gtk_platform.hpp"

namespace platform::gtk::build_hooks {

// Before the first WebKit call.
void before_webkit();
// After the web context is made and our scheme registered.
void prepare_web_context(GtkPlatform& app, WebKitWebContext* context);
// Whether the first view is made controllable by automation.
bool first_view_automated();
// Extra fields of window.__INKVEIL__, each starting with ", ".
std::string page_fields();

}  // namespace platform::gtk::build_hooks
