// Countdown: state commands, the countdown and pulse threads, the toast.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/state.hpp"

namespace inkveil {

using CommandResult = platform::Result<platform::Unit>;

// Commands and helpers of the countdown state (timer/state.cpp).
std::optional<std::int64_t> timer_preset_seconds(std::string_view menu_id);
std::string countdown_text(std::int64_t seconds);  // "MM:SS"
// The caller holds the TrayHandle lock and passes the icon it guards.
void clear_tray_title(const AppHandle& app, const TrayRef& tray);
void update_timer_menu(const AppHandle& app, const TimerState& state, const TimerMenu& menu, const TrayHandle& tray);
CommandResult start_timer(const AppHandle& app, std::int64_t seconds, const TimerState& state, const TimerMenu& menu,
                          const TrayHandle& tray);
CommandResult pause_timer(const AppHandle& app, const TimerState& state, const TimerMenu& menu, const TrayHandle& tray);
void reset_timer(const AppHandle& app, const TimerState& state, const TimerMenu& menu, const TrayHandle& tray);
TimerStatus get_timer_status(const TimerState& state);
std::string serialize_timer_status(const TimerStatus& status);

// Countdown and pulse threads (timer/countdown.cpp).
std::optional<PulseIcons> make_pulse_icons(const IconPixels& tray_icon);
IconPixels pad_icon_to_canvas(const IconPixels& image, std::uint32_t n);
[[noreturn]] void run_countdown_timer(CountdownContext ctx);

// Toast (timer/toast.cpp).
void show_timer_toast(const AppHandle& app, const TrayHandle& tray);
CommandResult hide_timer_toast(const AppHandle& app, const SoundState& sound, const TrayHandle& tray,
                               const HeartbeatState& heartbeat);

}  // namespace inkveil
