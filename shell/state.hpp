// Shared state of the running program: the cells registered with the shell
// and the contexts handed to handlers and threads. A context holds its own
// references to the very cells of the registered states, never copies.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/platform.hpp"

namespace inkveil {

using platform::AppHandle;
using platform::IconPixels;
using platform::MenuItemRef;
using platform::TrayRef;
using platform::WindowHandle;

using Flag = std::shared_ptr<std::atomic<bool>>;
using Counter = std::shared_ptr<std::atomic<std::int64_t>>;

inline Flag make_flag(bool v = false) { return std::make_shared<std::atomic<bool>>(v); }
inline Counter make_counter(std::int64_t v = 0) { return std::make_shared<std::atomic<std::int64_t>>(v); }

// A mutex over a value that remembers when a holder failed while holding it
// (an exception left the guarded section). Later holders then skip their work.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T v) : value_(std::move(v)) {}

    // Runs f(value) under the lock. Returns false, running nothing, when an
    // earlier holder failed. An exception from f marks the lock failed and
    // propagates.
    template <class F>
    bool with(F&& f) {
        std::lock_guard lock(mutex_);
        if (failed_) return false;
        try {
            f(value_);
        } catch (...) {
            failed_ = true;
            throw;
        }
        return true;
    }

    // For tests: mark the lock as left behind by a failed holder.
    void mark_failed() {
        std::lock_guard lock(mutex_);
        failed_ = true;
    }

private:
    std::mutex mutex_;
    T value_{};
    bool failed_ = false;
};

// ---------------------------------------------------------------- states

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

struct CursorHighlightState {
    Flag enabled = make_flag(false);
};

struct CircleHighlightState {
    Flag enabled = make_flag(false);
};

struct TimerStatus {
    bool running = false;
    bool paused = false;
    std::int64_t remaining_secs = 0;
};

// The two 22 x 22 frames of the tray icon pulse.
struct PulseIcons {
    IconPixels large;  // the icon at 20 x 20 in the middle
    IconPixels small;  // the icon at 13 x 13 in the middle
};

// Time of the last accepted press of one global shortcut.
struct ShortcutDebounce {
    std::mutex mutex;
    platform::Instant last_accepted;
};
using ShortcutDebounceRef = std::shared_ptr<ShortcutDebounce>;

// ---------------------------------------------------------------- contexts

struct TrayMenuContext {
    Counter remaining_secs;
    Flag running;
    Flag paused;
    MenuItemRef start_submenu;
    MenuItemRef pause_item;
    MenuItemRef reset_item;
    TrayCell tray;
    Flag cursor_enabled;
    Flag circle_enabled;
    MenuItemRef cursor_toggle_item;
    MenuItemRef circle_toggle_item;
};

struct CountdownContext {
    AppHandle app;
    IconPixels normal_icon;
    Flag running;
    Flag paused;
    Counter remaining_secs;
    TrayCell tray;
    Flag stop;  // the same cell as HeartbeatState::stop
    MenuItemRef start_submenu;
    MenuItemRef pause_item;
    MenuItemRef reset_item;
    std::shared_ptr<const PulseIcons> pulse_icons;  // may be empty
};

struct FollowerContext {
    AppHandle app;
    WindowHandle window;
    Flag enabled;
};

struct WindowShortcutContext {
    AppHandle app;
    ShortcutDebounceRef debounce;
};

struct HighlightShortcutContext {
    AppHandle app;
    ShortcutDebounceRef debounce;
    Flag enabled;
    MenuItemRef toggle_item;
};

}  // namespace inkveil
