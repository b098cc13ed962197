#include "settings/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace inkveil {

namespace {

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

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

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// A strict reader of the settings record: RFC 8259 syntax, the shapes the
// file may take, and a failure for anything else.
class SettingsReader {
public:
    explicit SettingsReader(std::string_view text) : s_(text) {}

    // The record's value, or nullopt on any failure.
    std::optional<bool> read() {
        skip_ws();
        if (at_end()) return std::nullopt;
        std::optional<bool> value;
        if (peek() == '{') {
            value = read_object();
        } else if (peek() == '[') {
            value = read_array();
        } else {
            return std::nullopt;
        }
        if (!value) return std::nullopt;
        skip_ws();
        if (!at_end()) return std::nullopt;
        return value;
    }

private:
    static constexpr int kMaxDepth = 128;  // deeper nesting is refused, not recursed into

    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }
    void skip_ws() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++i_;
    }
    bool eat(char c) {
        if (at_end() || peek() != c) return false;
        ++i_;
        return true;
    }
    bool eat_word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    std::optional<bool> read_bool() {
        if (eat_word("true")) return true;
        if (eat_word("false")) return false;
        return std::nullopt;
    }

    // { members }: the key must be a boolean and appear at most once.
    std::optional<bool> read_object() {
        ++i_;  // '{'
        bool seen = false;
        bool value = false;
        skip_ws();
        if (eat('}')) return false;
        for (;;) {
            skip_ws();
            std::string key;
            if (!read_string(&key)) return std::nullopt;
            skip_ws();
            if (!eat(':')) return std::nullopt;
            skip_ws();
            if (key == "start_minimized") {
                if (seen) return std::nullopt;
                auto b = read_bool();
                if (!b) return std::nullopt;
                seen = true;
                value = *b;
            } else if (!skip_value(1)) {
                return std::nullopt;
            }
            skip_ws();
            if (eat(',')) continue;
            if (eat('}')) return value;
            return std::nullopt;
        }
    }

    // [ fields in order ]: none, or exactly one boolean.
    std::optional<bool> read_array() {
        ++i_;  // '['
        skip_ws();
        if (eat(']')) return false;
        auto b = read_bool();
        if (!b) return std::nullopt;
        skip_ws();
        if (!eat(']')) return std::nullopt;
        return b;
    }

    bool skip_value(int depth) {
        if (depth > kMaxDepth || at_end()) return false;
        char c = peek();
        if (c == '"') return read_string(nullptr);
        if (c == '{') {
            ++i_;
            skip_ws();
            if (eat('}')) return true;
            for (;;) {
                skip_ws();
                if (!read_string(nullptr)) return false;
                skip_ws();
                if (!eat(':')) return false;
                skip_ws();
                if (!skip_value(depth + 1)) return false;
                skip_ws();
                if (eat(',')) continue;
                return eat('}');
            }
        }
        if (c == '[') {
            ++i_;
            skip_ws();
            if (eat(']')) return true;
            for (;;) {
                skip_ws();
                if (!skip_value(depth + 1)) return false;
                skip_ws();
                if (eat(',')) continue;
                return eat(']');
            }
        }
        if (c == 't') return eat_word("true");
        if (c == 'f') return eat_word("false");
        if (c == 'n') return eat_word("null");
        return read_number();
    }

    bool digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    bool read_number() {
        eat('-');
        if (eat('0')) {
        } else if (digit()) {
            while (digit()) ++i_;
        } else {
            return false;
        }
        if (eat('.')) {
            if (!digit()) return false;
            while (digit()) ++i_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++i_;
            if (!eat('+')) eat('-');
            if (!digit()) return false;
            while (digit()) ++i_;
        }
        return true;
    }

    std::optional<std::uint32_t> read_hex4() {
        if (i_ + 4 > s_.size()) return std::nullopt;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else return std::nullopt;
        }
        return v;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // A JSON string, unescaped into *out when given.
    bool read_string(std::string* out) {
        if (!eat('"')) return false;
        for (;;) {
            if (at_end()) return false;
            unsigned char c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                if (out) *out += static_cast<char>(c);
                continue;
            }
            if (at_end()) return false;
            char e = s_[i_++];
            char plain = 0;
            switch (e) {
                case '"': plain = '"'; break;
                case '\\': plain = '\\'; break;
                case '/': plain = '/'; break;
                case 'b': plain = '\b'; break;
                case 'f': plain = '\f'; break;
                case 'n': plain = '\n'; break;
                case 'r': plain = '\r'; break;
                case 't': plain = '\t'; break;
                case 'u': {
                    auto hi = read_hex4();
                    if (!hi) return false;
                    std::uint32_t cp = *hi;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // lone low surrogate
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (!eat_word("\\u")) return false;
                        auto lo = read_hex4();
                        if (!lo || *lo < 0xDC00 || *lo > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
                    }
                    if (out) append_utf8(*out, cp);
                    continue;
                }
                default: return false;
            }
            if (out) *out += plain;
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// ---------------------------------------------------------------- writing

std::string settings_bytes(bool enabled) {
    return std::string("{\n  \"start_minimized\": ") + (enabled ? "true" : "false") + "\n}";
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string parent_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

platform::Result<std::string> settings_file_path(const AppHandle& app) {
    auto dir = app->app_config_dir();
    if (!dir) return platform::fail(dir.error());
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) return platform::fail(os_error_text(ec.value()));
    return *dir + "/settings.json";
}

std::optional<bool> parse_settings_text(std::string_view text) {
    if (!valid_utf8(text)) return std::nullopt;
    return SettingsReader(text).read();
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

platform::Status set_start_minimized(const AppHandle& app, bool enabled) {
    auto path = settings_file_path(app);
    if (!path) return platform::fail(path.error());

    // An existing file that cannot be written keeps its content and its error.
    mode_t mode = 0666;
    bool keep_mode = false;
    int probe = ::open(path->c_str(), O_WRONLY | O_CLOEXEC);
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
    // leaves a truncated settings file behind.
    static std::atomic<unsigned> counter{0};
    const std::string tmp = parent_of(*path) + "/.settings.json.tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1));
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
    if (::rename(tmp.c_str(), path->c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return platform::fail(os_error_text(err));
    }
    // Make the rename itself durable; a failure here leaves the new content in place.
    int dfd = ::open(parent_of(*path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return platform::Unit{};
}

}  // namespace inkveil
