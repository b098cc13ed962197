// Small file-writing steps shared by the features that write files.
#pragma once

#include <string>
#include <string_view>

namespace inkveil {

// "Permission denied (os error 13)": the system's text and number.
std::string os_error_text(int err);
// Writes all of `bytes` to `fd`, retrying interrupted writes; false with errno set.
bool write_all(int fd, std::string_view bytes);

}  // namespace inkveil
