// The countdown's shared state: its cells, the tray entries it keeps in step,
// the tray icon, the sound slot, the pulse, and the countdown thread's context.
#pragma once

#include <functional>
#include <optional>

#include "shell/cells.hpp"

namespace inkveil {

struct TimerState {
    Counter remaining_secs = make_counter(0);
    Flag running = make_flag(false);
    Flag paused = make_flag(false);
};

struct TimerMenu {
    MenuItemRef pause_item;     // timer_pause
    MenuItemRef reset_item;     // timer_reset
    MenuItemRef start_submenu;  // start_timer
};

// The tray icon, empty until setup stores it.
using TrayCell = std::shared_ptr<Guarded<std::optional<TrayRef>>>;
struct TrayHandle {
    TrayCell tray = std::make_shared<Guarded<std::optional<TrayRef>>>();
};

// A running sound-player child process.
struct ChildProcess {
    std::function<platform::Status()> kill;
};
struct SoundState {
    std::shared_ptr<Guarded<std::optional<ChildProcess>>> player =
        std::make_shared<Guarded<std::optional<ChildProcess>>>();
};

struct HeartbeatState {
    IconPixels icon;
    Flag stop = make_flag(false);
};

// The two 22 x 22 frames of the tray icon pulse.
struct PulseIcons {
    IconPixels large;  // the icon at 20 x 20 in the middle
    IconPixels small;  // the icon at 13 x 13 in the middle
};

struct CountdownContext {
    AppHandle app;
    IconPixels normal_icon;
    TimerState timer;
    TimerMenu menu;
    TrayHandle tray;
    Flag stop;  // the same cell as HeartbeatState::stop
    std::shared_ptr<const PulseIcons> pulse_icons;  // may be empty
};

}  // namespace inkveil
