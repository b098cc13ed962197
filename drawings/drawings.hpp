// Drawings the main page could not read, kept as files in the program's data
// folder, outside the storage the drawings themselves share.
#pragma once

#include <string>

#include "shell/cells.hpp"
#include "shell/command.hpp"

namespace inkveil {

// Writes `text` to a new file "unreadable-drawings-<n>.json" in the data
// folder, the first n whose file does not exist yet, and returns its path.
// The file appears whole or not at all and never replaces another.
platform::Result<std::string> keep_unreadable_drawings(const AppHandle& app, const std::string& text);

// The page command keep_unreadable_drawings, for the main window only.
CommandTable drawings_commands();

}  // namespace inkveil
