// A page's listen set: the name length and the number of names it may hold.
#include <gtest/gtest.h>

#include <string>

#include "platform/common/listened_events.hpp"

namespace platform {
namespace {

const std::string kTooLong = "plugin:event|listen: event name longer than 256 characters";
const std::string kFull = "plugin:event|listen: more than 1024 event names listened to on one page";

std::string nth(std::size_t i) { return "event-" + std::to_string(i); }

TEST(ListenedEvents, NameLengthCountsCharacters) {
    struct Case {
        std::string name;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"", nullptr},
        {std::string(256, 'a'), nullptr},
        {std::string(257, 'a'), kTooLong.c_str()},
        // 256 characters of two bytes each, then one more.
        {[] { std::string s; for (int i = 0; i < 256; ++i) s += "\xC3\xA9"; return s; }(), nullptr},
        {[] { std::string s; for (int i = 0; i < 257; ++i) s += "\xC3\xA9"; return s; }(), kTooLong.c_str()},
        {std::string(1 << 20, 'x'), kTooLong.c_str()},
    };
    for (const auto& c : cases) {
        ListenedEvents set;
        Status st = set.listen(c.name);
        if (c.error) {
            ASSERT_FALSE(st) << c.name.size() << " bytes";
            EXPECT_EQ(st.error(), c.error);
            EXPECT_FALSE(set.contains(c.name));
            EXPECT_EQ(set.size(), 0u);
        } else {
            EXPECT_TRUE(st) << c.name.size() << " bytes: " << st.error();
            EXPECT_TRUE(set.contains(c.name));
        }
    }
}

TEST(ListenedEvents, HoldsAtMost1024Names) {
    ListenedEvents set;
    for (std::size_t i = 0; i < kMaxListenedEvents; ++i) ASSERT_TRUE(set.listen(nth(i))) << i;
    EXPECT_EQ(set.size(), 1024u);

    // The 1025th distinct name is refused; names already held are accepted again.
    Status refused = set.listen("one-more");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kFull);
    EXPECT_FALSE(set.contains("one-more"));
    EXPECT_TRUE(set.listen(nth(0)));
    EXPECT_TRUE(set.listen(nth(1023)));
    EXPECT_EQ(set.size(), 1024u);

    // Unlisten frees a place; unlistening a name not held frees none.
    set.unlisten("never-listened");
    EXPECT_FALSE(set.listen("one-more"));
    set.unlisten(nth(5));
    EXPECT_FALSE(set.contains(nth(5)));
    EXPECT_TRUE(set.listen("one-more"));
    EXPECT_FALSE(set.listen(nth(5)));

    // A new document starts empty.
    set.clear();
    EXPECT_FALSE(set.contains(nth(0)));
    EXPECT_TRUE(set.listen(nth(5)));
}

}  // namespace
}  // namespace platform
