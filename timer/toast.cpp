// The "Time's up" toast: placing and showing its window, and dismissing it.
#include <algorithm>
#include <cmath>

#include "timer/countdown.hpp"
#include "timer/timer.hpp"

namespace inkveil {

namespace {

constexpr const char* kToastLabel = "timer-toast";
constexpr std::int64_t kHalfToast = 160;  // physical, not scaled: the toast hangs centred under the icon
constexpr std::int64_t kBelowIcon = 12;
constexpr std::int64_t kCornerInset = 12;

std::int64_t px(double v) { return std::llround(v); }

// Keeps [pos, pos + size) inside [lo, lo + span); the start wins when it cannot fit.
std::int64_t clamp_into(std::int64_t pos, std::int64_t size, std::int64_t lo, std::int64_t span) {
    return std::max(lo, std::min(pos, lo + span - size));
}

}  // namespace

std::optional<ToastPoint> toast_position(const std::optional<platform::PhysicalRect>& icon,
                                         const std::optional<platform::PhysicalRect>& work_area, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    const std::int64_t width = px(kToastWidth * scale);
    const std::int64_t height = px(kToastHeight * scale);

    ToastPoint p;
    if (icon) {
        p.x = std::max<std::int64_t>(0, px(icon->x) + px(icon->width) / 2 - kHalfToast);
        p.y = std::max<std::int64_t>(0, px(icon->y) + px(icon->height) + kBelowIcon);
    } else if (work_area) {
        p.x = px(work_area->x) + px(work_area->width) - width - kCornerInset;
        p.y = px(work_area->y) + kCornerInset;
    } else {
        return std::nullopt;
    }
    // A tray at the bottom or right edge would otherwise put the toast off screen.
    if (work_area) {
        p.x = clamp_into(p.x, width, px(work_area->x), px(work_area->width));
        p.y = clamp_into(p.y, height, px(work_area->y), px(work_area->height));
    }
    return p;
}

void show_timer_toast(const AppHandle& app, const TrayHandle& tray) {
    auto window = app->lookup_window(kToastLabel);
    if (!window) return;

    // The rectangle and scale queries wait for the main thread: no lock is held here.
    std::optional<platform::PhysicalRect> icon;
    if (auto t = tray_snapshot(tray)) {
        auto rect = app->tray_icon_rect(*t);
        if (rect.ok() && rect.value()) icon = *rect.value();
    }
    std::optional<platform::PhysicalRect> area;
    if (auto a = app->work_area(); a.ok()) area = a.value();
    double scale = 1.0;
    if (auto s = app->query_scale_factor(*window); s.ok()) scale = s.value();

    if (auto at = toast_position(icon, area, scale)) {
        (void)app->send_window_op(*window,
                                  platform::WindowOp::move(static_cast<double>(at->x), static_cast<double>(at->y), true),
                                  platform::Wait::No);
    }
    (void)app->send_window_op(*window, platform::WindowOp::show(), platform::Wait::No);
    (void)app->emit_event("timer-toast-show", nullptr);
}

platform::Status hide_timer_toast(const AppHandle& app, const SoundState& sound, const TrayHandle& tray,
                               const HeartbeatState& heartbeat) {
    heartbeat.stop->store(true);

    if (auto t = tray_snapshot(tray)) {
        clear_tray_title(app, *t);
        (void)app->set_tray_icon(*t, heartbeat.icon);
    }

    std::optional<ChildProcess> player;
    if (sound.player) sound.player->with([&](std::optional<ChildProcess>& slot) { player.swap(slot); });
    if (player && player->kill) (void)player->kill();

    auto window = app->lookup_window(kToastLabel);
    if (!window) return platform::Unit{};
    auto hidden = app->send_window_op(*window, platform::WindowOp::hide());
    if (!hidden) return platform::propagate(hidden);
    return platform::Unit{};
}

}  // namespace inkveil
