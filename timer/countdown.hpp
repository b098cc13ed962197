// Pieces of the countdown, pulse and toast code that tests drive one pass at
// a time (the thread bodies themselves never return).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "shell/timer_state.hpp"

namespace inkveil {

inline constexpr std::chrono::seconds kCountdownPass{1};
inline constexpr std::chrono::milliseconds kPulseStep{250};
inline constexpr int kPulseSteps = 8;

// What the pulse thread owns.
struct PulseContext {
    AppHandle app;  // the tray calls go through it
    IconPixels normal_icon;
    Flag stop;
    TrayHandle tray;
    std::shared_ptr<const PulseIcons> pulse_icons;  // may be empty
};

// Takes one second off a counting countdown as one step with respect to the
// commands and tray handlers, which all store `running` first when they reset.
// Returns the seconds left, or none when nothing counts or a reset landed
// while this step was under way. Written over any atomic-like cells so that
// tests can put a reset between any two of its accesses.
template <class BoolCell, class IntCell>
std::optional<std::int64_t> take_one_second(BoolCell& running, BoolCell& paused, IntCell& remaining) {
    for (;;) {
        if (!running.load() || paused.load()) return std::nullopt;
        std::int64_t left = remaining.load();
        // A reset stores 0 after clearing `running`; never count below it.
        if (left <= 0) return std::nullopt;
        if (!remaining.compare_exchange_strong(left, left - 1)) continue;
        // A reset that began before the decrement has cleared `running`.
        if (!running.load()) return std::nullopt;
        return left - 1;
    }
}

// One pass of the countdown thread, without its sleep.
void countdown_pass(const CountdownContext& ctx);

// The pulse thread's body.
void pulse_tray_icon(PulseContext ctx);

// The toast window's size in logical pixels.
inline constexpr double kToastWidth = 320;
inline constexpr double kToastHeight = 160;

// Where the toast goes, in physical pixels: below the tray icon when its
// rectangle is known, else the work area's top-right corner; always inside
// the work area when that is known. None: leave the toast where it is.
struct ToastPoint {
    std::int64_t x = 0, y = 0;
    bool operator==(const ToastPoint&) const = default;
};
std::optional<ToastPoint> toast_position(const std::optional<platform::PhysicalRect>& icon,
                                         const std::optional<platform::PhysicalRect>& work_area,
                                         double scale);

}  // namespace inkveil
