#include "settings/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/files.hpp"

namespace inkveil {

namespace {

// ---------------------------------------------------------------- reading

std::optional<std::string> read_whole_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// The settings record as the parser's events show it: an object whose
// top-level `start_minimized` must be a boolean and may appear once, or an
// array of at most that one field. Anything else fails the parse.
class SettingsReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // The value read; false when the record does not hold the key.
    bool value() const { return value_; }

    bool null() override { return scalar(std::nullopt); }
    bool boolean(bool b) override { return scalar(b); }
    bool number_integer(number_integer_t) override { return scalar(std::nullopt); }
    bool number_unsigned(number_unsigned_t) override { return scalar(std::nullopt); }
    bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
    bool string(string_t&) override { return scalar(std::nullopt); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (depth_ != 1) return true;
        flag_next_ = k == "start_minimized";
        if (!flag_next_) return true;
        if (seen_) return false;
        seen_ = true;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    static constexpr int kMaxDepth = 128;  // deeper nesting is refused

    // Every value but the record itself passes here. `b` holds a boolean's value.
    bool accept(std::optional<bool> b) {
        if (depth_ > kMaxDepth) return false;
        if (depth_ != 1) return true;
        if (top_is_array_) {
            if (array_read_ || !b) return false;
            array_read_ = true;
            value_ = *b;
        } else if (flag_next_) {
            flag_next_ = false;
            if (!b) return false;
            value_ = *b;
        }
        return true;
    }

    bool scalar(std::optional<bool> b) { return depth_ > 0 && accept(b); }

    bool open(bool array) {
        if (depth_ == 0) {
            top_is_array_ = array;
        } else if (!accept(std::nullopt)) {
            return false;
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;  // containers open
    bool top_is_array_ = false;
    bool array_read_ = false;
    bool flag_next_ = false;  // the next value is the one of `start_minimized`
    bool seen_ = false;
    bool value_ = false;
};

// ---------------------------------------------------------------- writing

std::string settings_bytes(bool enabled) {
    return std::string("{\n  \"start_minimized\": ") + (enabled ? "true" : "false") + "\n}";
}

std::string parent_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

constexpr const char* kTempName = ".settings.json.tmp";

// What a killed write left: the temporary file, and those of earlier versions,
// which named it after the writing process (".settings.json.tmp-<pid>-<n>").
void remove_stale_siblings(const std::string& folder) {
    ::unlink((folder + "/" + kTempName).c_str());
    const std::string legacy = std::string(kTempName) + "-";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(legacy)) ::unlink(it->path().c_str());
}

}  // namespace

platform::Result<std::string> settings_file_path(const AppHandle& app) {
    auto dir = app->app_config_dir();
    if (!dir) return platform::propagate(dir);
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) return platform::fail(os_error_text(ec.value()));
    return *dir + "/settings.json";
}

std::optional<bool> parse_settings_text(std::string_view text) {
    // The parser skips a leading byte-order mark and takes a NUL byte for the
    // end of the text; the file may hold neither.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return std::nullopt;
    SettingsReader reader;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
    return reader.value();
}

bool load_start_minimized(const AppHandle& app) {
    auto path = settings_file_path(app);
    if (!path) return false;
    auto text = read_whole_file(*path);
    if (!text) return false;
    return parse_settings_text(*text).value_or(false);
}

bool get_start_minimized(const AppHandle& app) { return load_start_minimized(app); }

CommandTable settings_commands() {
    return {
        bind_command("get_start_minimized", &get_start_minimized),
        bind_command("set_start_minimized", &set_start_minimized, "enabled"),
    };
}

namespace {

// Replaces the file at `path` with the bytes for `enabled`.
platform::Status write_settings_file(const std::string& path, bool enabled) {
    // An existing file that cannot be written keeps its content and its error.
    mode_t mode = 0666;
    bool keep_mode = false;
    int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe >= 0) {
        struct stat st {};
        if (::fstat(probe, &st) == 0) {
            mode = st.st_mode & 07777;
            keep_mode = true;
        }
        ::close(probe);
    } else if (errno != ENOENT) {
        return platform::fail(os_error_text(errno));
    }

    // Write a sibling file and rename it over, so a crash or a full disk never
    // leaves a truncated settings file behind. The sibling has one fixed name,
    // so a write cut short by a kill leaves nothing the next write does not
    // replace; writers of this process take turns on it.
    static std::mutex writing;
    std::lock_guard turn(writing);
    const std::string folder = parent_of(path);
    remove_stale_siblings(folder);
    const std::string tmp = folder + "/" + kTempName;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return platform::fail(os_error_text(errno));
    auto give_up = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return platform::fail(os_error_text(err));
    };
    if (keep_mode && ::fchmod(fd, mode) != 0) return give_up(errno);
    if (!write_all(fd, settings_bytes(enabled))) return give_up(errno);
    if (::fsync(fd) != 0) return give_up(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return platform::fail(os_error_text(err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return platform::fail(os_error_text(err));
    }
    // Make the rename itself durable; a failure here leaves the new content in place.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return platform::Unit{};
}

}  // namespace

platform::Status set_start_minimized(const AppHandle& app, bool enabled) {
    auto path = settings_file_path(app);
    platform::Status written = path ? write_settings_file(*path, enabled) : platform::propagate(path);
    if (!written) {
        // The page shows the reason as well, but only standard error outlives the dialog.
        auto dir = app->app_config_dir();
        const std::string file = dir ? *dir + "/settings.json" : std::string("settings.json");
        app->print_stderr("Failed to save settings to " + file + ": " + written.error() + "\n");
    }
    return written;
}

}  // namespace inkveil
