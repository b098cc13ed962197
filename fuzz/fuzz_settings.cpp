// Settings file texts reach the settings loader. A second, general JSON
// parser is the reference: whatever the loader accepts must be JSON holding
// the same value, and a plain, well-formed record must not be refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "settings/settings.hpp"

namespace {

using json = nlohmann::json;

// The value a record holds as the reference reads it; none for other shapes.
std::optional<bool> reference_value(const json& j) {
    if (j.is_array()) {
        if (j.empty()) return false;
        if (j.size() == 1 && j[0].is_boolean()) return j[0].get<bool>();
        return std::nullopt;
    }
    if (j.is_object()) {
        auto it = j.find("start_minimized");
        if (it == j.end()) return false;
        if (it->is_boolean()) return it->get<bool>();
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto ours = inkveil::parse_settings_text(text);

    // The reference, noting a repeated top-level "start_minimized" (refused by
    // the loader, last-wins in the reference) and the deepest nesting.
    int flag_keys = 0;
    int max_depth = 0;
    json::parser_callback_t note = [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth > max_depth) max_depth = depth;
        if (event == json::parse_event_t::key && depth == 1 && parsed == "start_minimized") ++flag_keys;
        return true;
    };
    std::optional<json> reference;
    bool out_of_range = false;
    try {
        reference = json::parse(text, note);
    } catch (const json::out_of_range&) {
        out_of_range = true;  // a number too large for a double: still JSON
    } catch (const json::parse_error&) {
    }

    if (ours) {
        if (!reference && !out_of_range) std::abort();  // accepted something that is not JSON
        if (reference && reference_value(*reference) != ours) std::abort();
        if (flag_keys > 1) std::abort();
    } else if (reference && flag_keys <= 1 && max_depth < 100 && !text.starts_with("\xEF\xBB\xBF") &&
               text.find('\0') == std::string::npos) {
        // A well-formed record of the file's shape is refused. (The reference
        // skips a leading byte-order mark and stops reading at a NUL byte;
        // the loader refuses both.)
        if (reference_value(*reference)) std::abort();
    }
    return 0;
}
