/*
 * Supplies the settings fixed at build time, along with two strict parsers and the policy text.
 * The version and update origin arrive as macros, and a build that leaves either out stops at an
 * #error. Each parser gives up with an empty optional at the first rule broken, so a caller gets a
 * complete value or none.
 */
#include "manifest/config.hpp"

#include <charconv>

#ifndef INKVEIL_VERSION
#error "INKVEIL_VERSION must come from the build"
#endif
#ifndef INKVEIL_UPDATE_ORIGIN
#error "INKVEIL_UPDATE_ORIGIN must come from the build"
#endif

namespace manifest {

std::string_view version() { return INKVEIL_VERSION; }
std::string_view update_origin() { return INKVEIL_UPDATE_ORIGIN; }

std::optional<platform::SemVer> parse_semver(std::string_view text) {
    std::uint64_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::size_t end = i < 2 ? text.find('.') : text.size();
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view digits = text.substr(0, end);
        if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[i]);
        // from_chars stops without error at the first non-digit, so the end pointer is checked
        // too: "3-beta" reads as 3 but ends at "-". A number too large for 64 bits fails through
        // ec.
        if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
        text.remove_prefix(i < 2 ? end + 1 : end);
    }
    return platform::SemVer{parts[0], parts[1], parts[2]};
}

platform::WindowDecl main_window_decl() {
    platform::WindowDecl w;
    w.label = "main";
    w.page = "index.html";
    w.title = std::string(kProductName);
    w.width = 800;
    w.height = 600;
    w.maximized = true;
    w.visible = true;
    w.transparent = true;
    w.decorations = false;
    w.resizable = false;
    w.always_on_top = true;
    w.skip_taskbar = false;
    w.focused = true;
    w.accept_focus = true;
    w.file_drop = true;
    w.zoom_hotkeys = false;
    return w;
}

std::optional<std::string> https_origin_of(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return std::nullopt;
    const std::size_t end = url.find('/', scheme.size());
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view authority = url.substr(scheme.size(), end - scheme.size());
    std::string_view host = authority, port;
    if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5) return std::nullopt;
        for (char c : port)
            if (c < '0' || c > '9') return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    // Blanks, ";" and "@" fail here, so a host cannot add a source or directive to the policy text
    // its origin is pasted into.
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return std::nullopt;
    }
    return std::string(url.substr(0, end));
}

std::string content_security_policy(std::string_view connect_origin) {
    return "default-src 'self'; "
           "script-src 'self' 'unsafe-eval'; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob:; "
           "font-src 'self' data:; "
           "connect-src 'self'" + (connect_origin.empty() ? "" : " " + std::string(connect_origin)) + "; "
           "worker-src 'self' blob:";
}

}  // namespace manifest
