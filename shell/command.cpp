/*
 * Turns the JSON arguments of a page command into typed values and words the errors the page gets
 * back. For each page argument the header's templates call argument() to find the value, then the
 * decode() overload for the parameter's type, and put argument_prefix() before a decoding error. A
 * failed step returns its text in a Result, which ends up as the call's rejection.
 */
#include "shell/command.hpp"

namespace inkveil::binding {

namespace {

using json = nlohmann::json;

// How the reader names a value it did not expect.
std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        // dump() adds its own quotes and escapes, so a string gets no backticks.
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

platform::Error wrong_type(const json& v, const char* expected) {
    return platform::fail("invalid type: " + describe(v) + ", expected " + expected);
}

// For a value of the right kind that does not fit: 256 for a u8 gives "invalid value: integer
// `256`, expected u8", while true gives "invalid type: boolean `true`, expected u8".
platform::Error out_of_range(const json& v, const char* expected) {
    return platform::fail("invalid value: " + describe(v) + ", expected " + expected);
}

}  // namespace

platform::Result<std::int64_t> decode(const json& v, std::type_identity<std::int64_t>) {
    // is_number_integer() also holds for unsigned values, so they must be dealt with first;
    // 9223372036854775808 would otherwise reach the signed read and come out negative.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return out_of_range(v, "i64");
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return wrong_type(v, "i64");
}

platform::Result<double> decode(const json& v, std::type_identity<double>) {
    // Integers pass as well, so 3 is read as 3.0.
    if (!v.is_number()) return wrong_type(v, "f64");
    return v.get<double>();
}

platform::Result<std::uint8_t> decode(const json& v, std::type_identity<std::uint8_t>) {
    if (!v.is_number_unsigned() && !v.is_number_integer()) return wrong_type(v, "u8");
    // -1 fails the signed test and 256 the unsigned one; 7.0 is a float and was already refused as
    // the wrong type.
    const bool in_range = v.is_number_unsigned() ? v.get<std::uint64_t>() <= 255
                                                 : v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255;
    if (!in_range) return out_of_range(v, "u8");
    return static_cast<std::uint8_t>(v.get<std::int64_t>());
}

platform::Result<bool> decode(const json& v, std::type_identity<bool>) {
    if (!v.is_boolean()) return wrong_type(v, "a boolean");
    return v.get<bool>();
}

platform::Result<std::string> decode(const json& v, std::type_identity<std::string>) {
    if (!v.is_string()) return wrong_type(v, "a string");
    return v.get<std::string>();
}

std::string argument_prefix(std::string_view key, std::string_view command) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

// The pointer leads into call.args, so it is valid only while the call lives and its arguments
// stay unchanged.
platform::Result<const json*> argument(const platform::CommandCall& call, std::string_view key) {
    const std::string k(key);
    if (std::holds_alternative<std::vector<std::uint8_t>>(call.args))
        return platform::fail(argument_prefix(key, call.name) + "command " + call.name + " expected a value for key " +
                              k + " but the IPC call used a bytes payload");
    const json& body = std::get<json>(call.args);
    // A body that is not an object is reported as a missing key. A key holding null counts as
    // found, and decode() then refuses the null.
    if (body.is_object()) {
        auto it = body.find(k);
        if (it != body.end()) return &*it;
    }
    return platform::fail(argument_prefix(key, call.name) + "command " + call.name + " missing required key " + k);
}

std::string state_missing(std::string_view name, std::string_view command) {
    return "state `" + std::string(name) + "` of command `" + std::string(command) + "` has not been registered";
}

platform::Reply answer_status(const platform::Status& s) {
    if (s) return platform::Reply::success("null");
    return platform::Reply::reject(json(s.error()));
}

}  // namespace inkveil::binding
