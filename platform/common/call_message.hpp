// Reading one page call, as sent over the bridge: the JSON text
// {"cmd": "<name>", "args": <value>}.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace platform {

// Deeper calls are refused before any tree is built: building, copying and
// printing a tree recurse once per level.
inline constexpr std::size_t kMaxCallDepth = 128;

struct CallMessage {
    std::string cmd;
    nlohmann::json args;  // an object when the call sent none or null
};

// The call, or the text of its refusal (naming the command when it can be read).
[[nodiscard]] Result<CallMessage> read_call_message(std::string_view text);

}  // namespace platform
