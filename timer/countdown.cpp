// The countdown thread (one step a second, the end of a countdown) and the
// tray icon pulse that follows each end.
#include <algorithm>
#include <cstring>
#include <limits>

#include "timer/countdown.hpp"
#include "timer/timer.hpp"

namespace inkveil {

namespace {

constexpr std::uint32_t kCanvas = 22;

void end_countdown(const CountdownContext& ctx) {
    const AppHandle& app = ctx.app;
    reset_timer(app, ctx.timer, ctx.menu, ctx.tray);

    // Without a pulse thread the countdown still ends; the icon just does not throb.
    PulseContext pulse{app, ctx.normal_icon, ctx.stop, ctx.tray, ctx.pulse_icons};
    (void)app->start_thread([pulse = std::move(pulse)]() mutable { pulse_tray_icon(std::move(pulse)); });

    // The backend sends it off the main thread; a hung server delays nothing here.
    (void)app->show_notification("Inkveil Timer", "Time's up!", "default");

    show_timer_toast(app, ctx.tray);
    (void)app->emit_event("timer-done", nullptr);
}

}  // namespace

void countdown_pass(const CountdownContext& ctx) {
    auto left = take_one_second(*ctx.timer.running, *ctx.timer.paused, *ctx.timer.remaining_secs);
    if (!left) return;
    if (*left <= 0) {
        end_countdown(ctx);
        return;
    }
    if (auto tray = tray_snapshot(ctx.tray)) {
        (void)ctx.app->set_tray_title(*tray, countdown_text(*left));
        // The title is set on the main thread, where a reset may have cleared
        // it first: a countdown no longer running shows none.
        if (!ctx.timer.running->load()) clear_tray_title(ctx.app, *tray);
    }
    (void)ctx.app->emit_event("timer-tick", *left);
}

void run_countdown_timer(CountdownContext ctx) {
    for (;;) {
        countdown_pass(ctx);
        ctx.app->sleep_for(kCountdownPass);
    }
}

void pulse_tray_icon(PulseContext ctx) {
    const AppHandle& app = ctx.app;
    ctx.stop->store(false);
    for (int step = 0; step < kPulseSteps; ++step) {
        if (ctx.stop->load()) break;
        if (auto tray = tray_snapshot(ctx.tray)) {
            clear_tray_title(app, *tray);
            if (ctx.pulse_icons) {
                (void)app->set_tray_icon(*tray, step % 2 == 0 ? ctx.pulse_icons->large : ctx.pulse_icons->small);
            }
        }
        app->sleep_for(kPulseStep);
    }
    if (auto tray = tray_snapshot(ctx.tray)) {
        clear_tray_title(app, *tray);
        (void)app->set_tray_icon(*tray, ctx.normal_icon);
    }
}

IconPixels pad_icon_to_canvas(const IconPixels& image, std::uint32_t n) {
    n = std::min(n, kCanvas);
    IconPixels canvas;
    canvas.width = kCanvas;
    canvas.height = kCanvas;
    canvas.rgba.assign(std::size_t{kCanvas} * kCanvas * 4, 0);
    if (n == 0) return canvas;

    IconPixels scaled = platform::resize_image(image, n, n);
    const std::size_t row_bytes = std::size_t{n} * 4;
    if (scaled.width != n || scaled.height != n || scaled.rgba.size() < row_bytes * n) return canvas;

    const std::uint32_t offset = (kCanvas - n) / 2;
    for (std::uint32_t r = 0; r < n; ++r) {
        std::memcpy(canvas.rgba.data() + ((std::size_t{offset} + r) * kCanvas + offset) * 4,
                    scaled.rgba.data() + r * row_bytes, row_bytes);
    }
    return canvas;
}

std::optional<PulseIcons> make_pulse_icons(const IconPixels& tray_icon) {
    // An empty picture has nothing to scale.
    if (tray_icon.width == 0 || tray_icon.height == 0) return std::nullopt;
    const std::uint64_t pixels = std::uint64_t{tray_icon.width} * tray_icon.height;
    if (pixels > std::numeric_limits<std::size_t>::max() / 4) return std::nullopt;
    if (tray_icon.rgba.size() < pixels * 4) return std::nullopt;
    return PulseIcons{pad_icon_to_canvas(tray_icon, 20), pad_icon_to_canvas(tray_icon, 13)};
}

}  // namespace inkveil
