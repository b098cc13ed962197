// A fake application for the shell's tests: the recording platform with the
// window `main`, optionally set up as at start-up.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "manifest/config.hpp"
#include "platform/fake/fake_platform.hpp"
#include "shell/shell.hpp"

namespace inkveil::testing {

using platform::fake::FakePlatform;

struct Answer {
    bool handled = false;
    std::optional<platform::Reply> reply;
    int replies = 0;

    bool ok() const { return reply && reply->ok; }
    std::string text() const { return reply && reply->ok ? reply->json_text : ""; }
    // The rejection's text, the rejection being a JSON string.
    std::string error() const {
        if (!reply || reply->ok || !reply->rejection.is_string()) return "";
        return reply->rejection.get<std::string>();
    }
};

class FakeApp {
public:
    enum class Setup { Run, Skip };

    explicit FakeApp(Setup setup = Setup::Run) {
        fake->add_window(manifest::main_window_decl());
        if (setup == Setup::Run) {
            auto s = setup_application(fake);
            EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
        }
    }
    ~FakeApp() { fake->release_handlers(); }
    FakeApp(const FakeApp&) = delete;
    FakeApp& operator=(const FakeApp&) = delete;

    AppHandle app() const { return fake; }

    Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return call_args(name, platform::CommandArgs(std::move(args)));
    }

    Answer call_from(const std::string& window, const std::string& name, nlohmann::json args) {
        return call_args(name, platform::CommandArgs(std::move(args)), window);
    }

    Answer call_args(const std::string& name, platform::CommandArgs args, const std::string& window = "main") {
        Answer a;
        platform::CommandCall c;
        c.name = name;
        c.args = std::move(args);
        c.window_label = window;
        c.app = fake;
        c.reply = [&a](platform::Reply r) {
            a.reply = std::move(r);
            ++a.replies;
        };
        a.handled = dispatch_command(std::move(c));
        return a;
    }

    platform::MenuItemRef item(const std::string& id) const { return fake->menu_item(id); }

    std::shared_ptr<FakePlatform> fake = FakePlatform::create();
};

// Root ignores file permissions: a case about them runs `attempt` in a forked
// child that drops to `user`. Its exit code, 77 when it could not drop.
inline int exit_code_as(const passwd& user, const std::function<int()>& attempt) {
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0) ::_exit(77);
        ::_exit(attempt());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace inkveil::testing
