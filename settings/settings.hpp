// The settings file and its commands.
#pragma once

#include <string>

#include "shell/state.hpp"

namespace inkveil {

using CommandResult = platform::Result<platform::Unit>;

platform::Result<std::string> settings_file_path(const AppHandle& app);
bool load_start_minimized(const AppHandle& app);
bool get_start_minimized(const AppHandle& app);
CommandResult set_start_minimized(const AppHandle& app, bool enabled);

}  // namespace inkveil
