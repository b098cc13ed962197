#include "platform/common/listened_events.hpp"

#include <algorithm>

namespace platform {

namespace {

// The call texts have passed the JSON reader, so the name is valid UTF-8:
// every byte but a continuation byte starts a character.
std::size_t utf8_chars(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

Status ListenedEvents::listen(std::string_view name) {
    if (utf8_chars(name) > kMaxEventNameChars)
        return fail("plugin:event|listen: event name longer than " + std::to_string(kMaxEventNameChars) + " characters");
    if (names_.contains(name)) return ok();
    if (names_.size() >= kMaxListenedEvents)
        return fail("plugin:event|listen: more than " + std::to_string(kMaxListenedEvents) +
                    " event names listened to on one page");
    names_.emplace(name);
    return ok();
}

void ListenedEvents::unlisten(std::string_view name) {
    if (auto it = names_.find(name); it != names_.end()) names_.erase(it);
}

bool ListenedEvents::contains(std::string_view name) const { return names_.contains(name); }

}  // namespace platform
