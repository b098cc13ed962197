// The countdown's transitions. Each has one body, whoever asks for it: a page
// command, the tray menu or the countdown thread at the end of a countdown.
#include <cstdio>

#include "timer/timer.hpp"

namespace inkveil {

// Changes the shared running, paused and remaining_secs cells that the countdown thread reads on
// its passes, then brings the tray in line with them. Starting, pausing and resetting store the
// cells before calling update_timer_menu, because it reads them back to choose the entries. No
// lock spans the three cells, so the order of the stores is what keeps a concurrent
// take_one_second consistent.
std::optional<std::int64_t> timer_preset_seconds(std::string_view menu_id) {
    for (const auto& preset : kTimerPresets)
        if (preset.id == menu_id) return preset.seconds;
    return std::nullopt;
}

std::string countdown_text(std::int64_t seconds) {
    char buf[48];
    // Minutes are not folded into hours: 65 gives "01:05" and 3600 gives "60:00".
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return buf;
}

std::optional<TrayRef> tray_snapshot(const TrayHandle& tray) {
    std::optional<TrayRef> out;
    if (!tray.tray) return out;
    tray.tray->with([&](std::optional<TrayRef>& t) { out = t; });
    // An empty reference in the slot counts as no tray, so callers need only one test.
    if (out && !*out) out.reset();
    return out;
}

void clear_tray_title(const AppHandle& app, const TrayRef& tray) {
    (void)app->set_tray_title(tray, std::string());
    (void)app->set_tray_title(tray, std::nullopt);
}

void update_timer_menu(const AppHandle& app, const TimerState& state, const TimerMenu& menu, const TrayHandle& tray) {
    const bool paused = state.paused->load();
    const bool running = state.running->load();
    (void)app->set_submenu_enabled(menu.start_submenu, !running);
    (void)app->set_item_enabled(menu.pause_item, running);
    (void)app->set_item_text(menu.pause_item, std::string(running && paused ? kResumeTimerText : kPauseTimerText));
    (void)app->set_item_enabled(menu.reset_item, running);
    // While running, the title stays, so a paused countdown keeps showing its last time.
    if (running) return;
    if (auto t = tray_snapshot(tray)) clear_tray_title(app, *t);
}

platform::Status start_timer(const AppHandle& app, std::int64_t seconds, const TimerState& state, const TimerMenu& menu,
                             const TrayHandle& tray) {
    if (seconds < 1) return platform::fail("Duration must be positive");
    // The count goes in before running, so a pass that sees running set by this call does not find
    // the idle 0 and skip.
    state.remaining_secs->store(seconds);
    state.running->store(true);
    state.paused->store(false);
    update_timer_menu(app, state, menu, tray);
    if (auto t = tray_snapshot(tray)) (void)app->set_tray_title(*t, countdown_text(seconds));
    return platform::ok();
}

platform::Status pause_timer(const AppHandle& app, const TimerState& state, const TimerMenu& menu,
                             const TrayHandle& tray) {
    // Refusing here keeps an idle timer from being marked paused.
    if (!state.running->load()) return platform::fail("No timer running");
    const bool was = state.paused->load();
    state.paused->store(!was);
    update_timer_menu(app, state, menu, tray);
    return platform::ok();
}

void reset_timer(const AppHandle& app, const TimerState& state, const TimerMenu& menu, const TrayHandle& tray) {
    // running must be cleared first. If a pass has just taken the count from 1 to 0, its second
    // look at running then returns none, and no toast follows the reset.
    state.running->store(false);
    state.paused->store(false);
    state.remaining_secs->store(0);
    update_timer_menu(app, state, menu, tray);
}

TimerStatus get_timer_status(const TimerState& state) {
    TimerStatus s;
    s.running = state.running->load();
    s.paused = state.paused->load();
    s.remaining_secs = state.remaining_secs->load();
    return s;
}

void to_json(nlohmann::ordered_json& j, const TimerStatus& status) {
    j = {{"running", status.running}, {"paused", status.paused}, {"remaining_secs", status.remaining_secs}};
}

std::string serialize_timer_status(const TimerStatus& status) { return nlohmann::ordered_json(status).dump(); }

CommandTable timer_commands() {
    // The names after each function line up, in order, with its parameters other than app; a
    // changed signature needs the same change here.
    return {
        bind_command("start_timer", &start_timer, "seconds", "timerState", "timerMenu", "trayHandle"),
        bind_command("pause_timer", &pause_timer, "timerState", "timerMenu", "trayHandle"),
        bind_command("reset_timer", &reset_timer, "timerState", "timerMenu", "trayHandle"),
        bind_command("get_timer_status", &get_timer_status, "timerState"),
        bind_command("hide_timer_toast", &hide_timer_toast, "soundState", "trayHandle", "heartbeat"),
    };
}

}  // namespace inkveil
