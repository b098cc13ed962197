/*
 * Formats system errors and writes whole buffers to a descriptor for the features that save files.
 */
#include "shell/files.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace inkveil {

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A write may take only part: after 10 of 25 bytes, the next round sends 15.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace inkveil
