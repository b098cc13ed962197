// Page calls with arbitrary names and arguments reach the dispatcher of a
// set-up application on the fake platform. Input: the command name, a
// newline, then the arguments as JSON text (anything else is sent as a bytes
// payload). A known name must be answered exactly once, a rejection must be
// a JSON string, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manifest/config.hpp"
#include "platform/fake/fake_platform.hpp"
#include "shell/shell.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    if (newline == std::string_view::npos || newline > 64) return -1;

    // A fresh application each time, so no run depends on an earlier one.
    auto fake = platform::fake::FakePlatform::create();
    fake->add_window(manifest::main_window_decl());
    if (!inkveil::setup_application(fake)) std::abort();
    // Settings writes and kept drawings then fail fast ("unknown path")
    // instead of syncing a file each run.
    fake->set_config_dir(std::nullopt);
    fake->set_data_dir(std::nullopt);

    platform::CommandCall call;
    call.name = std::string(input.substr(0, newline));
    const std::string_view body = input.substr(newline + 1);
    auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        call.args = std::vector<std::uint8_t>(body.begin(), body.end());
    } else {
        call.args = std::move(parsed);
    }
    call.window_label = "main";
    call.app = fake;
    int replies = 0;
    bool well_formed = true;
    call.reply = [&](platform::Reply r) {
        ++replies;
        if (!r.ok && !r.rejection.is_string()) well_formed = false;
        if (r.ok && nlohmann::json::parse(r.json_text, nullptr, false).is_discarded()) well_formed = false;
    };
    const bool handled = inkveil::dispatch_command(std::move(call));
    if (handled ? replies != 1 : replies != 0) std::abort();
    if (!well_formed) std::abort();
    fake->release_handlers();
    return 0;
}
