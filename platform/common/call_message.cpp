/*
 * Turns the text of a page call into a CallMessage in two passes. Scan first walks the JSON events
 * to measure nesting and pick up the command's name, so a call that is too deep can be refused by
 * name before any tree exists. Only then is the text parsed into a tree and its shape checked.
 */
#include "platform/common/call_message.hpp"

#include <algorithm>
#include <optional>

namespace platform {

namespace {

// Walks the text without building anything: the deepest nesting, and the
// top-level `cmd` when it is a string.
class Scan final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::size_t deepest = 0;
    std::optional<std::string> cmd;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    // Depth 1 is the outer object, so a `cmd` inside the arguments is not mistaken for the name.
    bool string(string_t& s) override {
        if (depth_ == 1 && at_cmd_) cmd = s;
        return value();
    }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        at_cmd_ = depth_ == 1 && k == "cmd";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::size_t depth_ = 0;
    bool at_cmd_ = false;

    bool value() {
        at_cmd_ = false;
        return true;
    }
    bool open() {
        // A container under the top-level `cmd` key is not the name.
        at_cmd_ = false;
        // Counts the outer object too: {"cmd":"x","args":[[]]} has depth 3.
        deepest = std::max(deepest, ++depth_);
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
};

constexpr const char* kShape = "a call must be a JSON object with a text `cmd`";

}  // namespace

Result<CallMessage> read_call_message(std::string_view text) {
    Scan scan;
    if (!nlohmann::json::sax_parse(text, &scan)) return fail(kShape);
    // Exactly kMaxCallDepth levels still pass.
    if (scan.deepest > kMaxCallDepth)
        return fail((scan.cmd ? *scan.cmd : std::string("a call")) + " refused: its arguments are nested deeper than " +
                    std::to_string(kMaxCallDepth) + " levels");

    // Exceptions are off, so a failed parse would give a discarded value, which the object test
    // below also refuses.
    nlohmann::json msg = nlohmann::json::parse(text, nullptr, false);
    if (!msg.is_object()) return fail(kShape);
    auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string()) return fail(kShape);
    CallMessage call{cmd->get<std::string>(), nlohmann::json::object()};
    // Missing and null arguments both leave the empty object; any other value is taken as it is,
    // arrays and numbers included.
    if (auto it = msg.find("args"); it != msg.end() && !it->is_null()) call.args = std::move(*it);
    return call;
}

}  // namespace platform
