// The application context the platform is started with: built once, on a thread
// of its own, before any window exists.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.hpp"

namespace manifest {

struct ContextOptions {
    // Only the test build of the executable ever sets this (from
    // INKVEIL_TEST_FAIL_CONTEXT=1), to exercise the start-up failure path.
    bool fail_on_purpose = false;
    // Only the test build sets this (from INKVEIL_TEST_UPDATE_URL): the pages
    // may connect to this https:// address's origin instead of the built-in
    // update origin, so that a local server can stand in for it.
    std::string update_url_override;
};

platform::Result<platform::AppContext> build_app_context(ContextOptions options = {});

}  // namespace manifest

// The body of the context thread: builds the context and hands it back; any
// failure, including an exception, comes back as an error value.
platform::Result<platform::AppContext> run_context_builder(manifest::ContextOptions options = {});

// The 32 x 32 icon art as PNG (the tray icon) and as raw RGBA rows (4,096
// bytes, the default window icon). Both live in the program's data.
std::span<const std::uint8_t> tray_icon_png();
std::span<const std::uint8_t> default_icon_rgba();
