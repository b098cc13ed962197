// Reading a page call: its name and arguments, the refusals, and the depth
// limit checked before any tree is built.
#include <gtest/gtest.h>

#include <string>

#include "platform/common/call_message.hpp"

namespace platform {
namespace {

// Writes the message as plain text, so even 100000 levels need no JSON tree. With two levels the
// args are "[[]]"; cmd_last puts the name after them.
std::string nested(const std::string& cmd, std::size_t levels, bool cmd_last = false) {
    const std::string args = std::string(levels, '[') + std::string(levels, ']');
    const std::string name = "\"cmd\":\"" + cmd + "\"";
    return cmd_last ? "{\"args\":" + args + "," + name + "}" : "{" + name + ",\"args\":" + args + "}";
}

TEST(CallMessage, ReadsTheNameAndArguments) {
    struct Case {
        const char* text;
        const char* cmd;
        // Missing and null arguments both become an empty object, so commands need not tell them
        // apart. A "cmd" inside the arguments is ordinary data and does not replace the outer one.
        nlohmann::json args;
    } cases[] = {
        {R"({"cmd":"start_timer","args":{"minutes":5}})", "start_timer", {{"minutes", 5}}},
        {R"({"args":[1,{"a":null}],"cmd":"x"})", "x", nlohmann::json::array({1, {{"a", nullptr}}})},
        {R"({"cmd":"ping"})", "ping", nlohmann::json::object()},
        {R"({"cmd":"ping","args":null})", "ping", nlohmann::json::object()},
        {R"({"cmd":"a","args":{"cmd":"inner"}})", "a", {{"cmd", "inner"}}},
    };
    for (const auto& c : cases) {
        auto r = read_call_message(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error();
        EXPECT_EQ(r->cmd, c.cmd) << c.text;
        EXPECT_EQ(r->args, c.args) << c.text;
    }
}

// The same message covers bad syntax, a wrong top-level type and a name that is missing or not
// text. The last text is an unclosed object, refused even though its name could already be read.
TEST(CallMessage, RefusesWhatIsNotACall) {
    for (const char* text : {"", "not json", "[1]", "\"cmd\"", R"({"cmd":5})", R"({"cmd":{"x":"y"}})",
                             R"({"args":{"cmd":"inner"}})", R"({"cmd":"x")"})
        EXPECT_EQ(read_call_message(text).error(), "a call must be a JSON object with a text `cmd`") << text;
}

TEST(CallMessage, DepthLimit) {
    // The message's own object is the first level.
    EXPECT_TRUE(read_call_message(nested("start_timer", kMaxCallDepth - 1)));
    // The limit is 128 with the outer object counted, so 127 nested arrays pass and 128 make the
    // 129th level.
    const std::string refused = "start_timer refused: its arguments are nested deeper than 128 levels";
    EXPECT_EQ(read_call_message(nested("start_timer", kMaxCallDepth)).error(), refused);
    // Deep enough to overflow the stack of a recursive reader, the name read
    // wherever it stands.
    EXPECT_EQ(read_call_message(nested("start_timer", 100000)).error(), refused);
    // Here the name comes after the deep arguments, so the reader must get past all of them to
    // name the command in its refusal.
    EXPECT_EQ(read_call_message(nested("start_timer", 100000, true)).error(), refused);
    // Brackets that never close are a syntax error, which wins over the depth limit. Closed ones
    // are refused for depth, with "a call" standing in for the absent name.
    EXPECT_EQ(read_call_message(std::string(100000, '[')).error(),
              "a call must be a JSON object with a text `cmd`");
    EXPECT_EQ(read_call_message(std::string(100000, '[') + std::string(100000, ']')).error(),
              "a call refused: its arguments are nested deeper than 128 levels");
}

}  // namespace
}  // namespace platform
