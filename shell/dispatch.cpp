#include <limits>

#include "highlight/highlight.hpp"
#include "overlay/overlay.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"
#include "timer/timer.hpp"

namespace inkveil {

namespace {

using json = nlohmann::json;
using platform::Error;
using platform::Result;

// Thrown inside one dispatch when an input cannot be read; carries the
// rejection text. Never leaves dispatch_command.
struct Rejected {
    std::string text;
};

// How the reader names a value it did not expect.
std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

class Inputs {
public:
    Inputs(const platform::CommandCall& call) : call_(call) {}

    std::int64_t i64(const char* key) {
        const json& v = arg(key);
        if (v.is_number_unsigned()) {
            if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                mismatch(key, "invalid value: " + describe(v) + ", expected i64");
            return static_cast<std::int64_t>(v.get<std::uint64_t>());
        }
        if (v.is_number_integer()) return v.get<std::int64_t>();
        mismatch(key, "invalid type: " + describe(v) + ", expected i64");
    }

    double f64(const char* key) {
        const json& v = arg(key);
        if (!v.is_number()) mismatch(key, "invalid type: " + describe(v) + ", expected f64");
        return v.get<double>();
    }

    std::uint8_t u8(const char* key) {
        const json& v = arg(key);
        if (v.is_number_unsigned() || v.is_number_integer()) {
            bool in_range = v.is_number_unsigned() ? v.get<std::uint64_t>() <= 255
                                                   : v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255;
            if (!in_range) mismatch(key, "invalid value: " + describe(v) + ", expected u8");
            return static_cast<std::uint8_t>(v.get<std::int64_t>());
        }
        mismatch(key, "invalid type: " + describe(v) + ", expected u8");
    }

    bool boolean(const char* key) {
        const json& v = arg(key);
        if (!v.is_boolean()) mismatch(key, "invalid type: " + describe(v) + ", expected a boolean");
        return v.get<bool>();
    }

    std::string text(const char* key) {
        const json& v = arg(key);
        if (!v.is_string()) mismatch(key, "invalid type: " + describe(v) + ", expected a string");
        return v.get<std::string>();
    }

    template <class T>
    std::shared_ptr<T> state(const char* name) {
        auto s = call_.app->lookup_state<T>();
        if (!s)
            throw Rejected{"state `" + std::string(name) + "` of command `" + call_.name +
                           "` has not been registered"};
        return s;
    }

private:
    std::string prefix(const char* key) const {
        return "invalid args `" + std::string(key) + "` for command `" + call_.name + "`: ";
    }

    [[noreturn]] void mismatch(const char* key, const std::string& what) const { throw Rejected{prefix(key) + what}; }

    const json& arg(const char* key) const {
        if (std::holds_alternative<std::vector<std::uint8_t>>(call_.args))
            throw Rejected{prefix(key) + "command " + call_.name + " expected a value for key " + key +
                           " but the IPC call used a bytes payload"};
        const json& body = std::get<json>(call_.args);
        if (body.is_object()) {
            auto it = body.find(key);
            if (it != body.end()) return *it;
        }
        throw Rejected{prefix(key) + "command " + call_.name + " missing required key " + key};
    }

    const platform::CommandCall& call_;
};

// The answer of a body that yields nothing or an error text.
platform::Reply answer(const platform::Result<platform::Unit>& r) {
    if (r) return platform::Reply::success("null");
    return platform::Reply::reject(json(r.error()));
}

platform::Reply answer_bool(bool b) { return platform::Reply::success(b ? "true" : "false"); }

using Handler = platform::Reply (*)(const platform::CommandCall&, Inputs&);

struct Command {
    std::string_view name;
    Handler run;
};

// Inputs are read in the order listed for each command.
const Command kCommands[] = {
    {"start_timer",
     [](const platform::CommandCall& c, Inputs& in) {
         auto seconds = in.i64("seconds");
         auto st = in.state<TimerState>("timerState");
         auto menu = in.state<TimerMenu>("timerMenu");
         auto tray = in.state<TrayHandle>("trayHandle");
         return answer(start_timer(c.app, seconds, *st, *menu, *tray));
     }},
    {"pause_timer",
     [](const platform::CommandCall& c, Inputs& in) {
         auto st = in.state<TimerState>("timerState");
         auto menu = in.state<TimerMenu>("timerMenu");
         auto tray = in.state<TrayHandle>("trayHandle");
         return answer(pause_timer(c.app, *st, *menu, *tray));
     }},
    {"reset_timer",
     [](const platform::CommandCall& c, Inputs& in) {
         auto st = in.state<TimerState>("timerState");
         auto menu = in.state<TimerMenu>("timerMenu");
         auto tray = in.state<TrayHandle>("trayHandle");
         reset_timer(c.app, *st, *menu, *tray);
         return platform::Reply::success("null");
     }},
    {"get_timer_status",
     [](const platform::CommandCall&, Inputs& in) {
         auto st = in.state<TimerState>("timerState");
         return platform::Reply::success(serialize_timer_status(get_timer_status(*st)));
     }},
    {"hide_timer_toast",
     [](const platform::CommandCall& c, Inputs& in) {
         auto sound = in.state<SoundState>("soundState");
         auto tray = in.state<TrayHandle>("trayHandle");
         auto heartbeat = in.state<HeartbeatState>("heartbeat");
         return answer(hide_timer_toast(c.app, *sound, *tray, *heartbeat));
     }},
    {"set_window_opacity",
     [](const platform::CommandCall& c, Inputs& in) {
         auto opacity = in.f64("opacity");
         auto r = in.u8("r");
         auto g = in.u8("g");
         auto b = in.u8("b");
         return answer(set_window_opacity(c.app, opacity, r, g, b));
     }},
    {"get_start_minimized",
     [](const platform::CommandCall& c, Inputs&) { return answer_bool(get_start_minimized(c.app)); }},
    {"set_start_minimized",
     [](const platform::CommandCall& c, Inputs& in) {
         auto enabled = in.boolean("enabled");
         return answer(set_start_minimized(c.app, enabled));
     }},
    {"toggle_cursor_highlight",
     [](const platform::CommandCall& c, Inputs& in) {
         auto st = in.state<CursorHighlightState>("cursorState");
         return answer(toggle_cursor_highlight(c.app, *st));
     }},
    {"toggle_window_visibility",
     [](const platform::CommandCall& c, Inputs&) { return answer(toggle_window_visibility(c.app)); }},
    {"set_cursor_highlight_color",
     [](const platform::CommandCall& c, Inputs& in) {
         auto color = in.text("color");
         return answer(set_cursor_highlight_color(c.app, color));
     }},
    {"toggle_cursor_circle_highlight",
     [](const platform::CommandCall& c, Inputs& in) {
         auto st = in.state<CircleHighlightState>("cursorState");
         return answer(toggle_cursor_circle_highlight(c.app, *st));
     }},
    {"set_cursor_circle_highlight_color",
     [](const platform::CommandCall& c, Inputs& in) {
         auto color = in.text("color");
         return answer(set_cursor_circle_highlight_color(c.app, color));
     }},
};

}  // namespace

bool dispatch_command(platform::CommandCall call) {
    const Command* found = nullptr;
    for (const auto& c : kCommands)
        if (c.name == call.name) found = &c;
    if (!found) return false;

    platform::Reply reply;
    try {
        Inputs in(call);
        reply = found->run(call, in);
    } catch (const Rejected& r) {
        reply = platform::Reply::reject(json(r.text));
    }
    if (call.reply) call.reply(std::move(reply));
    return true;
}

bool dispatch_command_shim(platform::CommandCall call) { return dispatch_command(std::move(call)); }

}  // namespace inkveil
