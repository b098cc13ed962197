// Countdown: state commands, the countdown and pulse threads, the toast.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command.hpp"
#include "shell/timer_state.hpp"

namespace inkveil {

// The tray's "Start Timer" submenu: item id, text and duration.
struct TimerPreset {
    std::string_view id;
    std::string_view label;
    std::int64_t seconds;
};
inline constexpr std::array<TimerPreset, 7> kTimerPresets{{
    {"timer_test_1m", "1 minute", 60},
    {"timer_5", "5 minutes", 300},
    {"timer_10", "10 minutes", 600},
    {"timer_15", "15 minutes", 900},
    {"timer_25", "25 minutes", 1500},
    {"timer_45", "45 minutes", 2700},
    {"timer_60", "60 minutes", 3600},
}};

// The pause item's texts: what a click on it will do.
inline constexpr std::string_view kPauseTimerText = "Pause Timer";
inline constexpr std::string_view kResumeTimerText = "Resume Timer";

struct TimerStatus {
    bool running = false;
    bool paused = false;
    std::int64_t remaining_secs = 0;
};

// The countdown's transitions (timer/state.cpp): the page commands, the tray
// handler and the end of a countdown all go through these.
std::optional<std::int64_t> timer_preset_seconds(std::string_view menu_id);
std::string countdown_text(std::int64_t seconds);  // "MM:SS"
// The tray icon under the lock, copied out so that no call waiting for the
// main thread is made while holding it. None when the lock is unusable or
// the tray does not exist yet.
std::optional<TrayRef> tray_snapshot(const TrayHandle& tray);
void clear_tray_title(const AppHandle& app, const TrayRef& tray);
// Shows the tray entries of the current state; clears the title when idle.
void update_timer_menu(const AppHandle& app, const TimerState& state, const TimerMenu& menu, const TrayHandle& tray);
platform::Status start_timer(const AppHandle& app, std::int64_t seconds, const TimerState& state, const TimerMenu& menu,
                             const TrayHandle& tray);
platform::Status pause_timer(const AppHandle& app, const TimerState& state, const TimerMenu& menu,
                             const TrayHandle& tray);
void reset_timer(const AppHandle& app, const TimerState& state, const TimerMenu& menu, const TrayHandle& tray);
TimerStatus get_timer_status(const TimerState& state);
// The status as the page gets it: the three keys in this order.
void to_json(nlohmann::ordered_json& j, const TimerStatus& status);
std::string serialize_timer_status(const TimerStatus& status);

// The page commands start_timer, pause_timer, reset_timer, get_timer_status and hide_timer_toast.
CommandTable timer_commands();

// Countdown and pulse threads (timer/countdown.cpp).
std::optional<PulseIcons> make_pulse_icons(const IconPixels& tray_icon);
IconPixels pad_icon_to_canvas(const IconPixels& image, std::uint32_t n);
[[noreturn]] void run_countdown_timer(CountdownContext ctx);

// Toast (timer/toast.cpp).
void show_timer_toast(const AppHandle& app, const TrayHandle& tray);
platform::Status hide_timer_toast(const AppHandle& app, const SoundState& sound, const TrayHandle& tray,
                                  const HeartbeatState& heartbeat);

}  // namespace inkveil
