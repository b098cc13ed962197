#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "drawings/drawings.hpp"
#include "shell/files.hpp"

namespace inkveil {

namespace {

constexpr std::string_view kPrefix = "unreadable-drawings-";
constexpr std::string_view kTempPrefix = ".unreadable-drawings-";
// Far more than a user could collect; stops the search on a folder that
// answers every name as taken.
constexpr int kMaxFiles = 100000;

platform::Error os_error(int err) { return platform::fail(os_error_text(err)); }

// A private temporary file holding `text`, flushed to the disk; its path.
platform::Result<std::string> write_temporary(const std::string& folder, std::string_view text) {
    std::string path = folder + "/" + std::string(kTempPrefix) + "XXXXXX";
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    int err = 0;
    if (!write_all(fd, text) || ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(path.c_str());
        return os_error(err);
    }
    return path;
}

}  // namespace

platform::Result<std::string> keep_unreadable_drawings(const AppHandle& app, const std::string& text) {
    auto folder = app->app_data_dir();
    if (!folder) return platform::propagate(folder);
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return os_error(ec.value());

    auto temporary = write_temporary(*folder, text);
    if (!temporary) return platform::propagate(temporary);
    // link() never replaces an existing name: a taken number moves on to the next.
    for (int n = 1; n <= kMaxFiles; ++n) {
        const std::string path = *folder + "/" + std::string(kPrefix) + std::to_string(n) + ".json";
        if (::link(temporary->c_str(), path.c_str()) == 0) {
            ::unlink(temporary->c_str());
            if (int dir = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return path;
        }
        if (errno != EEXIST) {
            int err = errno;
            ::unlink(temporary->c_str());
            return os_error(err);
        }
    }
    ::unlink(temporary->c_str());
    return platform::fail("no free file name in " + *folder);
}

CommandTable drawings_commands() {
    return {only_for_window("main", bind_command("keep_unreadable_drawings", &keep_unreadable_drawings, "text"))};
}

}  // namespace inkveil
