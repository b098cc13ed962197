// Page call texts reach the bridge's reader, as the backend receives them. A
// call it accepts must hold a name and arguments no deeper than the limit,
// and be printable; a refusal must be a text; nothing may crash however deep
// the input is nested. A listen call's name goes into one page's listen set,
// which must stay within its bounds and hold exactly the names it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/common/call_message.hpp"
#include "platform/common/listened_events.hpp"

namespace {

// Iterative, so that a tree deeper than expected is measured rather than
// overflowing the stack here.
std::size_t depth_of(const nlohmann::json& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> todo{{&root, 1}};
    while (!todo.empty()) {
        auto [v, d] = todo.back();
        todo.pop_back();
        if (!v->is_structured()) continue;
        deepest = std::max(deepest, d);
        for (const auto& child : *v) todo.emplace_back(&child, d + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto call = platform::read_call_message(text);
    if (!call) {
        if (call.error().empty()) std::abort();
        return 0;
    }
    // The message object itself is one level above the arguments.
    if (depth_of(call->args) + 1 > platform::kMaxCallDepth) std::abort();
    (void)call->args.dump();

    if (call->cmd != "plugin:event|listen" || !call->args.is_object()) return 0;
    auto event = call->args.find("event");
    if (event == call->args.end() || !event->is_string()) return 0;
    static platform::ListenedEvents listened;  // one page over the whole run
    const auto& name = event->get_ref<const std::string&>();
    const bool accepted = static_cast<bool>(listened.listen(name));
    if (accepted != listened.contains(name) || listened.size() > platform::kMaxListenedEvents) std::abort();
    return 0;
}
