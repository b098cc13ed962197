/*
 * Assembles the application context step by step and returns an error at the first step that
 * fails, so a half-filled context never leaves the builder. Fixed settings come first, then the
 * policy, the icon, the permission check and the file server. The last two are stored as callbacks
 * that own what they captured, because they run after the builder's locals are gone.
 */
#include "manifest/context.hpp"

#include <exception>
#include <memory>

#include "manifest/config.hpp"
#include "manifest/embedded.hpp"
#include "manifest/permissions.hpp"

extern "C" {
extern const std::uint8_t inkveil_tray_icon_png[];
extern const std::uint8_t inkveil_tray_icon_png_end[];
extern const std::uint8_t inkveil_default_icon_rgba[];
extern const std::uint8_t inkveil_default_icon_rgba_end[];
}

std::span<const std::uint8_t> tray_icon_png() {
    // The two symbols mark the start and the end of the linked data, so their distance is its
    // length in bytes.
    return {inkveil_tray_icon_png, std::size_t(inkveil_tray_icon_png_end - inkveil_tray_icon_png)};
}

std::span<const std::uint8_t> default_icon_rgba() {
    return {inkveil_default_icon_rgba, std::size_t(inkveil_default_icon_rgba_end - inkveil_default_icon_rgba)};
}

namespace manifest {

platform::Result<platform::AppContext> build_app_context(ContextOptions options) {
    if (options.fail_on_purpose) {
        return platform::fail("failure requested by INKVEIL_TEST_FAIL_CONTEXT=1");
    }

    platform::AppContext ctx;
    ctx.product_name = std::string(kProductName);
    ctx.identifier = std::string(kIdentifier);
    auto semver = parse_semver(version());
    if (!semver) return platform::fail("version `" + std::string(version()) + "` is not a semantic version");
    ctx.package_version = *semver;
    ctx.windows = {main_window_decl()};
    std::string connect_origin(update_origin());
    if (!options.update_url_override.empty()) {
        auto origin = https_origin_of(options.update_url_override);
        if (!origin) return platform::fail("the update address `" + options.update_url_override + "` is not an https:// address");
        connect_origin = *origin;
    }
    ctx.content_security_policy = content_security_policy(connect_origin);

    auto icon = default_icon_rgba();
    // The context keeps a bare pointer and an edge length, not a byte count, so the 4,096 bytes
    // must be confirmed before the pointer is handed over.
    if (icon.size() != 32 * 32 * 4) return platform::fail("default window icon is not 32 x 32 RGBA");
    ctx.default_icon_rgba = icon.data();
    ctx.default_icon_size = 32;

    auto permissions = PermissionSet::build(grant_decls());
    if (!permissions) return platform::propagate(permissions);
    ctx.check_plugin_call = [set = *permissions](const platform::PluginCall& call) { return set->check(call); };

    EmbeddedFiles files(built_embedded_table());
    // Must pass before files is captured below: reads use the table's offsets without checking
    // them again.
    if (auto valid = files.validate(); !valid) return platform::propagate(valid);
    // Copying files copies a pointer to the table, not the data; the policy text is copied so that
    // it outlives ctx.
    ctx.serve = [files, csp = ctx.content_security_policy](std::string_view path) {
        return serve_embedded_file(files, csp, path);
    };
    return ctx;
}

}  // namespace manifest

platform::Result<platform::AppContext> run_context_builder(manifest::ContextOptions options) {
    try {
        return manifest::build_app_context(options);
    } catch (const std::exception& e) {
        return platform::fail(std::string("building the application context failed: ") + e.what());
    }
}
