// The settings file and its commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/cells.hpp"
#include "shell/command.hpp"

namespace inkveil {

platform::Result<std::string> settings_file_path(const AppHandle& app);
// The stored value of a settings text; nullopt for anything the file may not hold.
std::optional<bool> parse_settings_text(std::string_view text);
bool load_start_minimized(const AppHandle& app);
bool get_start_minimized(const AppHandle& app);
platform::Status set_start_minimized(const AppHandle& app, bool enabled);

// The page commands get_start_minimized and set_start_minimized.
CommandTable settings_commands();

}  // namespace inkveil
