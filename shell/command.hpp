// Page commands bound by type. A command is its name, the names of its inputs
// and its body; the body's parameter types say how each input is read: the
// calling window's application handle, a page argument decoded from the
// call's JSON object under its name, or a shared state looked up by its type.
// Inputs are read in parameter order; the first that cannot be read rejects
// the call and the body does not run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.hpp"

namespace inkveil {

struct Command {
    std::string_view name;
    std::function<platform::Reply(const platform::CommandCall&)> run;
    // The one window whose page may call it; empty: every window.
    std::string_view window{};
};
using CommandTable = std::vector<Command>;

namespace binding {

// Page argument types and their decoding; the error is the reader's
// description of the mismatch.
platform::Result<std::int64_t> decode(const nlohmann::json& v, std::type_identity<std::int64_t>);
platform::Result<double> decode(const nlohmann::json& v, std::type_identity<double>);
platform::Result<std::uint8_t> decode(const nlohmann::json& v, std::type_identity<std::uint8_t>);
platform::Result<bool> decode(const nlohmann::json& v, std::type_identity<bool>);
platform::Result<std::string> decode(const nlohmann::json& v, std::type_identity<std::string>);

// The value under `key` in the call's arguments, or the rejection text.
platform::Result<const nlohmann::json*> argument(const platform::CommandCall& call, std::string_view key);
std::string argument_prefix(std::string_view key, std::string_view command);
std::string state_missing(std::string_view name, std::string_view command);

template <class P>
using Bare = std::remove_cvref_t<P>;
template <class R>
inline constexpr bool kIsResult = false;
template <class T>
inline constexpr bool kIsResult<platform::Result<T>> = true;
template <class P>
inline constexpr bool kIsApp = std::is_same_v<Bare<P>, platform::AppHandle>;
template <class P>
inline constexpr bool kIsArgument = std::is_same_v<Bare<P>, std::int64_t> || std::is_same_v<Bare<P>, double> ||
                                    std::is_same_v<Bare<P>, std::uint8_t> || std::is_same_v<Bare<P>, bool> ||
                                    std::is_same_v<Bare<P>, std::string>;

// What one input is held as until the body runs.
template <class P>
using Slot = std::conditional_t<kIsApp<P> || kIsArgument<P>, Bare<P>, std::shared_ptr<Bare<P>>>;

template <class P>
platform::Result<Slot<P>> read_input(const platform::CommandCall& call, std::string_view name) {
    if constexpr (kIsApp<P>) {
        return call.app;
    } else if constexpr (kIsArgument<P>) {
        auto raw = argument(call, name);
        if (!raw) return platform::propagate(raw);
        auto value = decode(**raw, std::type_identity<Bare<P>>{});
        if (!value) return platform::fail(argument_prefix(name, call.name) + value.error());
        return std::move(*value);
    } else {
        auto state = call.app->template lookup_state<Bare<P>>();
        if (!state) return platform::fail(state_missing(name, call.name));
        return state;
    }
}

template <class P>
decltype(auto) pass(Slot<P>& slot) {
    if constexpr (kIsApp<P> || kIsArgument<P>) {
        return (slot);
    } else {
        return (*slot);
    }
}

// For each parameter, the index of its name; the application handle has none.
inline constexpr std::size_t kNoName = std::numeric_limits<std::size_t>::max();
template <class... P>
constexpr std::array<std::size_t, sizeof...(P)> name_indices() {
    std::array<std::size_t, sizeof...(P)> out{};
    std::size_t next = 0, i = 0;
    ((out[i++] = kIsApp<P> ? kNoName : next++), ...);
    return out;
}
template <class... P>
inline constexpr std::size_t kNamedInputs = (std::size_t{0} + ... + (kIsApp<P> ? 0 : 1));

platform::Reply answer_status(const platform::Status& s);

template <class F>
platform::Reply answer(F&& run) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        run();
        return platform::Reply::success("null");
    } else if constexpr (std::is_same_v<R, platform::Status>) {
        return answer_status(run());
    } else if constexpr (kIsResult<R>) {
        auto r = run();
        if (!r) return platform::Reply::reject(nlohmann::json(r.error()));
        return platform::Reply::success(nlohmann::ordered_json(*r).dump());
    } else {
        return platform::Reply::success(nlohmann::ordered_json(run()).dump());
    }
}

template <class R, class... P, std::size_t N, std::size_t... I>
platform::Reply call_bound(const platform::CommandCall& call, R (*body)(P...),
                           const std::array<std::string_view, N>& names, std::index_sequence<I...>) {
    constexpr auto indices = name_indices<P...>();
    auto name_of = [&](std::size_t i) { return i == kNoName ? std::string_view() : names[i]; };
    std::tuple<std::optional<Slot<P>>...> inputs;
    std::string rejection;
    auto read = [&]<class Q>(std::optional<Slot<Q>>& slot, std::string_view name) {
        auto r = read_input<Q>(call, name);
        if (!r) {
            rejection = r.error();
            return false;
        }
        slot.emplace(std::move(*r));
        return true;
    };
    const bool all_read = (read.template operator()<P>(std::get<I>(inputs), name_of(indices[I])) && ...);
    if (!all_read) return platform::Reply::reject(nlohmann::json(rejection));
    return answer([&]() -> R { return body(pass<P>(*std::get<I>(inputs))...); });
}

}  // namespace binding

// Binds `body` under `name`; `names` name its inputs other than the
// application handle, in parameter order.
template <class R, class... P, class... Names>
Command bind_command(std::string_view name, R (*body)(P...), Names... names) {
    static_assert(sizeof...(Names) == binding::kNamedInputs<P...>, "one name for each input but the application");
    const std::array<std::string_view, sizeof...(Names)> named{std::string_view(names)...};
    return Command{name, [body, named](const platform::CommandCall& call) {
                       return binding::call_bound(call, body, named, std::index_sequence_for<P...>{});
                   }};
}

inline Command only_for_window(std::string_view label, Command command) {
    command.window = label;
    return command;
}

}  // namespace inkveil
