// Page command dispatch: the name table, argument decoding, reading order,
// rejection texts and answer encodings, on a set-up fake application.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell_test_support.hpp"

namespace inkveil {
namespace {

using json = nlohmann::json;
using testing::Answer;
using testing::FakeApp;

// Builds the opening shared by argument errors: prefix("r", "set_window_opacity") gives "invalid
// args `r` for command `set_window_opacity`: ", and the cause follows it.
std::string prefix(const std::string& key, const std::string& cmd) {
    return "invalid args `" + key + "` for command `" + cmd + "`: ";
}

// Near misses in case, spaces and length must not match. The arguments would suit start_timer, so
// the name alone can be the reason for the refusal.
TEST(DispatchNames, OnlyExactNamesAreHandled) {
    FakeApp a;
    for (const char* name : {"Start_timer", "start_timer ", " start_timer", "start", "", "get_timer_statuses",
                             "plugin:event|listen"}) {
        SCOPED_TRACE(name);
        Answer r = a.call(name, json{{"seconds", 5}});
        EXPECT_FALSE(r.handled);
        // An unhandled name must also leave the reply unused, not reject it.
        EXPECT_EQ(r.replies, 0);
    }
    // Checks the effect as well: had one of the near misses reached start_timer, the timer would
    // be running now.
    EXPECT_FALSE(a.fake->lookup_state<TimerState>()->running->load());
}

// One argument object holds the keys for all the commands, so each finds its own and has to
// tolerate the others. The calls share one application, so earlier ones affect later ones. The
// test therefore checks that there is exactly one reply, not whether it is a success or a
// rejection.
TEST(DispatchNames, EveryTableNameAnswersExactlyOnce) {
    FakeApp a;
    const json args = {{"seconds", 5}, {"opacity", 0}, {"r", 0}, {"g", 0}, {"b", 0},
                       {"enabled", false}, {"color", "#ffffff"}, {"text", "x"}};
    for (const char* name :
         {"start_timer", "pause_timer", "reset_timer", "get_timer_status", "hide_timer_toast", "set_window_opacity",
          "get_start_minimized", "set_start_minimized", "toggle_cursor_highlight", "toggle_window_visibility",
          "set_cursor_highlight_color", "toggle_cursor_circle_highlight", "set_cursor_circle_highlight_color",
          "keep_unreadable_drawings"}) {
        SCOPED_TRACE(name);
        Answer r = a.call(name, args);
        EXPECT_TRUE(r.handled);
        EXPECT_EQ(r.replies, 1);
    }
}

// The expected text is compared whole, so a change of wording or quoting in an error fails its
// row.
struct DecodeCase {
    const char* command;
    json args;
    std::string expected_error;  // empty: accepted
};

// Two kinds of refusal appear in the rows. Errors with the "invalid args" prefix come from
// decoding, before the command's body runs; bare texts such as "Duration must be positive" come
// from the body, which shows that the value was decoded first.
TEST(DispatchArguments, DecodingTable) {
    const std::string st = prefix("seconds", "start_timer");
    // Must outlive the table, as the rows keep the pointer from c_str() and not a copy.
    const std::string op = "set_window_opacity";
    // Parameters are json, not numbers, so that a row can pass a string or null in any place. Blue
    // and green default to 0, leaving a row to spell out just the values up to the one it tests.
    auto rgb = [](json opacity, json r, json g = 0, json b = 0) {
        return json{{"opacity", opacity}, {"r", r}, {"g", g}, {"b", b}};
    };
    // The bounds are tried on both sides: 9223372036854775807 is accepted, one more no longer fits
    // and fails in decoding, and the lowest value decodes but is not positive. Raw JSON text keeps
    // the number's written form, so 5e2 arrives as a floating point value and is reported as 500.0
    // although it is whole. Where both g and b are missing, the error names g, because keys are
    // read in order and the first failure ends the reading.
    const std::vector<DecodeCase> cases = {
        // seconds: a JSON integer within signed 64 bits
        {"start_timer", {{"seconds", 90}}, ""},
        {"start_timer", {{"seconds", 9223372036854775807LL}}, ""},
        {"start_timer", json::parse(R"({"seconds":-9223372036854775808})"), "Duration must be positive"},
        {"start_timer", json::parse(R"({"seconds":9223372036854775808})"),
         st + "invalid value: integer `9223372036854775808`, expected i64"},
        {"start_timer", json::parse(R"({"seconds":90.5})"), st + "invalid type: floating point `90.5`, expected i64"},
        {"start_timer", json::parse(R"({"seconds":5.0})"), st + "invalid type: floating point `5.0`, expected i64"},
        {"start_timer", json::parse(R"({"seconds":5e2})"), st + "invalid type: floating point `500.0`, expected i64"},
        {"start_timer", {{"seconds", "90"}}, st + "invalid type: string \"90\", expected i64"},
        {"start_timer", {{"seconds", nullptr}}, st + "invalid type: null, expected i64"},
        {"start_timer", {{"seconds", true}}, st + "invalid type: boolean `true`, expected i64"},
        {"start_timer", {{"seconds", json::array({5})}}, st + "invalid type: sequence, expected i64"},
        {"start_timer", {{"seconds", json::object()}}, st + "invalid type: map, expected i64"},
        {"start_timer", {{"Seconds", 5}}, st + "command start_timer missing required key seconds"},
        {"start_timer", json::array({5}), st + "command start_timer missing required key seconds"},
        {"start_timer", json(5), st + "command start_timer missing required key seconds"},
        {"start_timer", json(nullptr), st + "command start_timer missing required key seconds"},
        {"start_timer", {{"seconds", 0}}, "Duration must be positive"},
        // opacity: any number; r, g, b: integers 0..255
        {op.c_str(), rgb(1, 0), ""},
        {op.c_str(), rgb(0.8, 255, 255, 255), ""},
        {op.c_str(), rgb(-3e10, 0), ""},
        {op.c_str(), rgb("0.8", 0), prefix("opacity", op) + "invalid type: string \"0.8\", expected f64"},
        {op.c_str(), rgb(0.8, 256), prefix("r", op) + "invalid value: integer `256`, expected u8"},
        {op.c_str(), rgb(0.8, -1), prefix("r", op) + "invalid value: integer `-1`, expected u8"},
        {op.c_str(), rgb(0.8, 1.5), prefix("r", op) + "invalid type: floating point `1.5`, expected u8"},
        {op.c_str(), rgb(0.8, 0, "0"), prefix("g", op) + "invalid type: string \"0\", expected u8"},
        {op.c_str(), rgb(0.8, 0, 0, nullptr), prefix("b", op) + "invalid type: null, expected u8"},
        {op.c_str(), {{"opacity", 0.8}, {"r", 0}}, prefix("g", op) + "command set_window_opacity missing required key g"},
        // enabled: JSON booleans only
        {"set_start_minimized", {{"enabled", 1}},
         prefix("enabled", "set_start_minimized") + "invalid type: integer `1`, expected a boolean"},
        {"set_start_minimized", {{"enabled", "true"}},
         prefix("enabled", "set_start_minimized") + "invalid type: string \"true\", expected a boolean"},
        // color: any string, the body checks it
        {"set_cursor_highlight_color", {{"color", 7}},
         prefix("color", "set_cursor_highlight_color") + "invalid type: integer `7`, expected a string"},
        {"set_cursor_highlight_color", {{"color", "green"}}, "Invalid hex color: green"},
        {"set_cursor_circle_highlight_color", json::object(),
         prefix("color", "set_cursor_circle_highlight_color") +
             "command set_cursor_circle_highlight_color missing required key color"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        // A fresh application for each row keeps an accepted command, such as a started timer,
        // from influencing the next.
        FakeApp a;
        Answer r = a.call(c.command, c.args);
        // Stops here if the command was not handled, since there would be no answer to examine
        // below.
        ASSERT_TRUE(r.handled);
        if (c.expected_error.empty()) {
            EXPECT_TRUE(r.ok()) << r.error();
            // The accepted rows use commands that return no value, which the page receives as JSON
            // null.
            EXPECT_EQ(r.text(), "null");
        } else {
            EXPECT_EQ(r.error(), c.expected_error);
        }
    }
}

// A bytes payload has no keys, so reading one gets its own message instead of "missing required
// key". A command that reads no page argument must accept the same payload.
TEST(DispatchArguments, BytesPayloadIsRefusedOnlyWhereAnArgumentIsRead) {
    FakeApp a;
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(a.call_args("start_timer", bytes).error(),
              prefix("seconds", "start_timer") +
                  "command start_timer expected a value for key seconds but the IPC call used a bytes payload");
    // No page argument: the body is never looked at.
    for (platform::CommandArgs args : {platform::CommandArgs(bytes), platform::CommandArgs(json(nullptr)),
                                       platform::CommandArgs(json{{"extra", 1}})}) {
        Answer r = a.call_args("toggle_window_visibility", args);
        EXPECT_TRUE(r.ok()) << r.error();
    }
    // The window goes hidden, shown, hidden. An odd number of calls makes a single lost toggle
    // visible in the result.
    EXPECT_FALSE(a.fake->window("main")->visible);  // toggled three times from visible
}

// A refusal must come before any side effect, so window operations, timer and settings file are
// each checked after a bad call.
TEST(DispatchArguments, RejectedInputsChangeNothing) {
    FakeApp a;
    // Setup has already sent operations to the extra windows, so the count is compared with this
    // starting value and not with zero.
    const auto before = a.fake->window_ops().size();
    EXPECT_FALSE(a.call("set_window_opacity", {{"opacity", 0.8}, {"r", 256}, {"g", 0}, {"b", 0}}).ok());
    EXPECT_FALSE(a.call("start_timer", {{"seconds", 90.5}}).ok());
    EXPECT_EQ(a.fake->window_ops().size(), before);
    EXPECT_EQ(a.call("get_timer_status").text(), R"({"running":false,"paused":false,"remaining_secs":0})");

    // The settings file does not exist in a new fake application, so finding one afterwards would
    // mean that the refused value had been saved.
    EXPECT_FALSE(a.call("set_start_minimized", {{"enabled", 1}}).ok());
    EXPECT_FALSE(std::filesystem::exists(a.fake->config_root() + "/com.fernwick.inkveil/settings.json"));
}

// The calls build on one another and their order matters: pausing is refused because nothing runs
// yet, the status changes once 298 seconds are started, and the stored setting reads false before
// the write and true after it.
TEST(DispatchAnswers, Encodings) {
    FakeApp a;
    EXPECT_EQ(a.call("get_timer_status").text(), R"({"running":false,"paused":false,"remaining_secs":0})");
    EXPECT_EQ(a.call("get_start_minimized").text(), "false");
    EXPECT_EQ(a.call("pause_timer").error(), "No timer running");
    EXPECT_EQ(a.call("start_timer", {{"seconds", 298}}).text(), "null");
    EXPECT_EQ(a.call("get_timer_status").text(), R"({"running":true,"paused":false,"remaining_secs":298})");
    EXPECT_EQ(a.call("set_start_minimized", {{"enabled", true}}).text(), "null");
    EXPECT_EQ(a.call("get_start_minimized").text(), "true");
    // The rejection value is a JSON string.
    Answer r = a.call("set_cursor_highlight_color", {{"color", "green"}});
    // The reply is dereferenced next, so its absence has to end the test here.
    ASSERT_TRUE(r.reply);
    EXPECT_EQ(r.reply->rejection, json("Invalid hex color: green"));
}

TEST(DispatchStates, UnregisteredStateIsNamedAndArgumentsComeFirst) {
    // Skipping setup leaves the states unregistered, which is the condition these errors report.
    FakeApp a(FakeApp::Setup::Skip);
    EXPECT_EQ(a.call("get_timer_status").error(),
              "state `timerState` of command `get_timer_status` has not been registered");
    // The circle command names cursorState here, so it asks for that state before it could report
    // a missing circle state.
    EXPECT_EQ(a.call("toggle_cursor_circle_highlight").error(),
              "state `cursorState` of command `toggle_cursor_circle_highlight` has not been registered");
    // The page argument is read before the states.
    EXPECT_EQ(a.call("start_timer", json::object()).error(),
              prefix("seconds", "start_timer") + "command start_timer missing required key seconds");
    // The counterpart of the call above: the state was missing there too, but the argument error
    // won. With a valid argument the same command gets as far as the state lookup, and together
    // the two calls fix the order.
    EXPECT_EQ(a.call("start_timer", {{"seconds", 5}}).error(),
              "state `timerState` of command `start_timer` has not been registered");
}

}  // namespace
}  // namespace inkveil
