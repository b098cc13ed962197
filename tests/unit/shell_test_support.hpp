// A fake application for the shell's tests: the recording platform with the
// window `main`, optionally set up as at start-up.
#pragma once

#include <gtest/gtest.h>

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

    Answer call_args(const std::string& name, platform::CommandArgs args) {
        Answer a;
        platform::CommandCall c;
        c.name = name;
        c.args = std::move(args);
        c.window_label = "main";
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

}  // namespace inkveil::testing
