// The event names one page listens to. The names come from the page, so the
// set is bounded: each name's length and how many names one document may hold.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

inline constexpr std::size_t kMaxEventNameChars = 256;  // Unicode characters
inline constexpr std::size_t kMaxListenedEvents = 1024;

class ListenedEvents {
public:
    // Adds `name`; refused with the listen command's text when the name is too
    // long or the set is full. A name already held is accepted again.
    [[nodiscard]] Status listen(std::string_view name);
    void unlisten(std::string_view name);
    bool contains(std::string_view name) const;
    std::size_t size() const { return names_.size(); }
    void clear() { names_.clear(); }

private:
    std::set<std::string, std::less<>> names_;
};

}  // namespace platform
