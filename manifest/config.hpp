// The configuration compiled into the program: identity, the declaration of
// the window `main` and the content-security policy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace manifest {

inline constexpr std::string_view kProductName = "Inkveil";
inline constexpr std::string_view kIdentifier = "com.fernwick.inkveil";  // never changes: names the settings folder
// The pages' origin; local storage (the user's drawings) belongs to it.
inline constexpr std::string_view kAppOrigin = "inkveil://localhost";

// From the build's one version setting.
std::string_view version();
// The HTTPS origin of the update notice's version file (a build setting);
// empty when the build makes no update check.
std::string_view update_origin();

// "MAJOR.MINOR.PATCH" with no pre-release or build part; digits only, no
// leading zeros.
std::optional<platform::SemVer> parse_semver(std::string_view text);

platform::WindowDecl main_window_decl();

// "https://host[:port]" of an https:// address with a path, or nothing when
// the text is not such an address.
std::optional<std::string> https_origin_of(std::string_view url);

// The one policy every page runs under; `connect_origin` is the origin the
// page may fetch the version file from (none when empty).
std::string content_security_policy(std::string_view connect_origin = update_origin());

}  // namespace manifest
