// The countdown thread, its end sequence, the tray pulse and the pulse frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.hpp"
#include "timer/countdown.hpp"
#include "timer/timer.hpp"

namespace inkveil {
namespace {

using platform::fake::FakePlatform;
using platform::fake::StopThread;
using namespace std::chrono_literals;

// Every pixel is opaque and has no zero channel, so `transparent_at` can tell picture from
// padding. The buffer holds w * h * 4 bytes, 4096 for 32 x 32.
IconPixels solid_icon(std::uint32_t w, std::uint32_t h) {
    IconPixels icon;
    icon.width = w;
    icon.height = h;
    for (std::uint32_t i = 0; i < w * h; ++i) icon.rgba.insert(icon.rgba.end(), {200, 100, 50, 255});
    return icon;
}

// Runs the countdown on the test's own thread against the fake, without the application's set-up.
// The tests call the state functions and the thread body directly, then read the results from
// `state`, the fake's log and its events.
struct TimerCountdownTest : ::testing::Test {
    std::shared_ptr<FakePlatform> fake = FakePlatform::create();
    AppHandle app = fake;
    TimerState state;
    TimerMenu menu;
    TrayHandle tray;
    // The pulse's stop flag, shared by the countdown and pulse contexts. It does not end the
    // countdown thread.
    Flag stop = make_flag(false);
    IconPixels icon = solid_icon(32, 32);

    // Builds the idle menu (start enabled, pause and reset disabled), puts the built tray into the
    // handle, which is empty until then, and adds a hidden toast, so that a later `visible` proves
    // it was shown.
    void SetUp() override {
        menu.start_submenu = *fake->new_submenu("start_timer", "Start Timer", true);
        menu.pause_item = *fake->new_menu_item("timer_pause", "Pause Timer", false, std::nullopt);
        menu.reset_item = *fake->new_menu_item("timer_reset", "Reset Timer", false, std::nullopt);
        auto built = fake->build_tray({icon, *fake->new_menu({menu.start_submenu, menu.pause_item, menu.reset_item}), {}});
        tray.tray->with([&](std::optional<TrayRef>& t) { t = *built; });
        platform::WindowDecl toast;
        toast.label = "timer-toast";
        toast.visible = false;
        fake->add_window(toast);
    }
    void TearDown() override { fake->release_handlers(); }

    // The frames are dereferenced unchecked, so `icon` must be one that `make_pulse_icons`
    // accepts, as the 32 x 32 one is.
    CountdownContext context() {
        return CountdownContext{app, icon, state, menu, tray, stop,
                                std::make_shared<const PulseIcons>(*make_pulse_icons(icon))};
    }

    // Runs the real thread body for `passes` passes; `between(i)` runs after pass i's sleep.
    void run_passes(int passes, std::function<void(int)> between = {}) {
        // A pass does its work first and sleeps last, so this counts finished passes. Throwing
        // from the last sleep therefore keeps that pass's work: `run_passes(1)` on 40 seconds
        // still ticks 39.
        int done = 0;
        fake->set_sleep_hook([&](std::chrono::nanoseconds d) {
            EXPECT_EQ(d, 1s);
            ++done;
            if (between) between(done);
            if (done == passes) throw StopThread{};
        });
        // The exception thrown in the sleep hook is what leads out of the thread body. Only
        // `StopThread` is swallowed here.
        try {
            run_countdown_timer(context());
        } catch (const StopThread&) {
        }
        // The hook refers to `done`, `passes` and `between`, which die with this call, so it must
        // not stay installed.
        fake->set_sleep_hook({});
    }

    // A start beyond the log's end is clamped and gives an empty list.
    std::vector<std::string> log_since(std::size_t from) {
        auto all = fake->log();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    // The remaining seconds the page was told, in the order they were sent.
    std::vector<std::int64_t> ticks() {
        std::vector<std::int64_t> out;
        for (const auto& e : fake->events())
            if (e.name == "timer-tick") out.push_back(e.payload.get<std::int64_t>());
        return out;
    }
};

// From 3 the passes leave 2, 1 and 0. Only the first two tick; reaching 0 runs the end sequence
// instead of sending a tick of 0.
TEST_F(TimerCountdownTest, ThreeSecondsTickTwiceThenEndInOrder) {
    ASSERT_TRUE(start_timer(app, 3, state, menu, tray));
    // Taken after the start, so the start's own menu and title calls stay out of the comparison.
    const auto from = fake->log().size();

    run_passes(4);  // the fourth pass finds the countdown idle

    // The order is part of the check: the menu and title are idle again before the pulse thread
    // starts, and `timer-done` comes last. The toast's x is the corner placement, 1920 - 320 - 12
    // = 1588.
    const std::vector<std::string> expected = {
        "set_tray_title \"00:02\"",
        "emit_event timer-tick 2",
        "set_tray_title \"00:01\"",
        "emit_event timer-tick 1",
        // the end: the reset's menu and title, then the pulse
        "set_item_enabled start_timer true",
        "set_item_enabled timer_pause false",
        "set_item_text timer_pause Pause Timer",
        "set_item_enabled timer_reset false",
        "set_tray_title \"\"",
        "set_tray_title none",
        "start_thread",
        "show_notification Inkveil Timer | Time's up! | default",
        "window_op timer-toast move 1588.000000,12.000000 physical",
        "window_op timer-toast show",
        "emit_event timer-toast-show null",
        "emit_event timer-done null",
    };
    EXPECT_EQ(log_since(from), expected);
    EXPECT_FALSE(state.running->load());
    EXPECT_FALSE(state.paused->load());
    EXPECT_EQ(state.remaining_secs->load(), 0);
    // One sleep for each pass. The pulse thread is only recorded as started here; had it run, its
    // 250 ms sleeps would be counted too.
    EXPECT_EQ(fake->sleeps().size(), 4u);
}

// `pause_timer` is a toggle. Paused passes neither tick nor use up seconds, so the first pass
// after resuming takes 40 to 39 however long the pause was.
TEST_F(TimerCountdownTest, PausedAtFortyResumesAtThirtyNine) {
    ASSERT_TRUE(start_timer(app, 40, state, menu, tray));
    ASSERT_TRUE(pause_timer(app, state, menu, tray));
    run_passes(3);
    EXPECT_TRUE(ticks().empty());
    EXPECT_EQ(state.remaining_secs->load(), 40);

    ASSERT_TRUE(pause_timer(app, state, menu, tray));  // resume
    run_passes(1);
    EXPECT_EQ(ticks(), std::vector<std::int64_t>{39});
    EXPECT_EQ(fake->tray()->title, std::optional<std::string>("00:39"));
}

TEST_F(TimerCountdownTest, ResetBetweenStepsStaysSilent) {
    ASSERT_TRUE(start_timer(app, 3, state, menu, tray));
    run_passes(3, [&](int pass) {
        // The first pass has already ticked 2 when this runs inside its sleep. The two passes left
        // find the countdown idle and must not take the zero left by the reset for an ending.
        if (pass == 1) reset_timer(app, state, menu, tray);
    });
    EXPECT_EQ(ticks(), std::vector<std::int64_t>{2});
    EXPECT_TRUE(fake->notifications().empty());
    for (const auto& e : fake->events()) EXPECT_NE(e.name, "timer-done");
    // No thread means no pulse was started, which an ending would have done.
    EXPECT_EQ(fake->thread_count(), 0u);
}

// A reset on the main thread while a second's title waits there to be set.
TEST_F(TimerCountdownTest, ResetWhileTheTitleWaitsForTheMainThreadLeavesNone) {
    // From here a platform call made on another thread waits until this thread drains the queue,
    // while calls made on this thread, such as the start below, go through at once.
    fake->use_main_queue();
    ASSERT_TRUE(start_timer(app, 3, state, menu, tray));
    std::atomic<bool> done{false};
    // A single pass takes 3 to 2 and then blocks on its first call for the main thread. The loop
    // after it waits for exactly that moment.
    std::thread pass([&] {
        countdown_pass(context());
        done = true;
    });
    while (fake->main_queue_waiting() == 0) std::this_thread::yield();
    reset_timer(app, state, menu, tray);
    // Joining straight away would hang: the pass cannot finish until its queued calls are run
    // here.
    while (!done) {
        fake->drain_main_queue();
        std::this_thread::yield();
    }
    pass.join();
    fake->drain_main_queue();
    // The title of the old second reaches the main thread after the reset has cleared it, and must
    // not bring a countdown text back.
    EXPECT_EQ(fake->tray()->title, std::nullopt);
}

// A tray lock that cannot be used and a pulse thread that cannot start each cost only their own
// step; the notification, the toast and `timer-done` still follow.
TEST_F(TimerCountdownTest, EndGoesOnWithoutTrayOrPulseThread) {
    tray.tray->mark_failed();
    fake->set_failure("start_thread", "no threads");
    // Setting the cells directly makes the next pass the ending one, and leaves the title history
    // empty because `start_timer` never set a title.
    state.remaining_secs->store(1);
    state.running->store(true);
    countdown_pass(context());

    EXPECT_EQ(fake->notifications().size(), 1u);
    EXPECT_TRUE(fake->window("timer-toast")->visible);
    EXPECT_EQ(fake->events().back().name, "timer-done");
    EXPECT_TRUE(fake->tray()->title_history.empty());
    EXPECT_FALSE(state.running->load());
}

// Cells that let a test run a reset (the commands' three stores) between any
// two accesses of the countdown step.
struct Interleaving {
    // Number of the step's next access, counted over all three cells together.
    int next_op = 0;
    std::vector<int> reset_before;  // the reset's k-th store happens before our op reset_before[k]
    int stores_done = 0;
    // Whether the reset had made at least one store when an exchange succeeded.
    bool reset_begun_at_decrement = false;
    std::function<void(int)> store;  // performs the reset's k-th store
    void before_op() {
        while (stores_done < 3 && reset_before[stores_done] <= next_op) store(stores_done++);
        // Stores that fall due together run in one gap: with `reset_before` {0, 2, 2} the first
        // store precedes access 0 and the other two precede access 2. The positions must not
        // decrease, as the loop stops at the first store not yet due.
        ++next_op;
    }
};

// Stands in for `std::atomic` in `take_one_second`, offering just the load and the exchange. The
// reset writes to `value` directly, so its stores are not counted as accesses of the step.
template <class T>
struct HookedCell {
    std::atomic<T> value;
    Interleaving* il;
    T load() {
        il->before_op();
        return value.load();
    }
    bool compare_exchange_strong(T& expected, T desired) {
        // Due stores land before the exchange, so one that changes this cell makes the exchange
        // fail, as a real race would.
        il->before_op();
        bool ok = value.compare_exchange_strong(expected, desired);
        if (ok) il->reset_begun_at_decrement = il->stores_done > 0;
        return ok;
    }
};

// Tries each placement of the three ordered stores among the accesses: 165 triples a <= b <= c
// from 0 to 8, for two starting values, 330 cases. Starting at 1 matters most, since a result of 0
// would set off the end sequence after a reset.
TEST(TimerCountdownStep, ResetRacingTheDecrementNeverEnds) {
    constexpr int kOps = 8;  // past the last access of any step
    int cases = 0;
    for (std::int64_t start : {1, 5}) {
        for (int a = 0; a <= kOps; ++a)
            for (int b = a; b <= kOps; ++b)
                for (int c = b; c <= kOps; ++c) {
                    Interleaving il;
                    il.reset_before = {a, b, c};
                    HookedCell<bool> running{{true}, &il}, paused{{false}, &il};
                    HookedCell<std::int64_t> remaining{{start}, &il};
                    // The order of the stores matters: running, then paused, then remaining.
                    il.store = [&](int k) {
                        if (k == 0) running.value.store(false);
                        if (k == 1) paused.value.store(false);
                        if (k == 2) remaining.value.store(0);
                    };
                    auto left = take_one_second(running, paused, remaining);
                    ++cases;
                    SCOPED_TRACE(testing::Message() << "start " << start << " reset at " << a << b << c);
                    if (left) {
                        // A step counts only when it came before the reset began.
                        EXPECT_FALSE(il.reset_begun_at_decrement);
                        EXPECT_EQ(*left, start - 1);
                    }
                    // With no store made the step ran undisturbed, so an empty answer, acceptable
                    // in a race, would be wrong here.
                    if (il.stores_done == 0) {
                        EXPECT_EQ(left, std::optional<std::int64_t>(start - 1));
                    }
                }
    }
    EXPECT_GT(cases, 100);
}

// Covers idle, paused, stopped with seconds left over, and running at 0. The last must not count
// down to -1.
TEST(TimerCountdownStep, IdleOrPausedTakesNothing) {
    struct Row {
        bool running, paused;
        std::int64_t remaining;
    };
    for (Row r : {Row{false, false, 0}, Row{true, true, 40}, Row{false, false, 5}, Row{true, false, 0}}) {
        std::atomic<bool> running{r.running}, paused{r.paused};
        std::atomic<std::int64_t> remaining{r.remaining};
        EXPECT_FALSE(take_one_second(running, paused, remaining));
        EXPECT_EQ(remaining.load(), r.remaining);
    }
}

// ---------------------------------------------------------------- pulse

struct TimerPulseTest : TimerCountdownTest {
    // Without icons the frames pointer is null, the case where no frames could be made. The tests
    // run the pulse on their own thread, with the fake's sleeps.
    PulseContext pulse_context(bool with_icons = true) {
        return PulseContext{app, icon, stop, tray,
                            with_icons ? std::make_shared<const PulseIcons>(*make_pulse_icons(icon)) : nullptr};
    }
};

TEST_F(TimerPulseTest, EightStepsAlternateThenRestore) {
    stop->store(true);  // a stop from before this pulse began does not end it
    pulse_tray_icon(pulse_context());

    auto frames = make_pulse_icons(icon);
    const auto& history = fake->tray()->icon_history;
    // Eight frames and then the normal icon. With 250 ms after each frame the pulse lasts two
    // seconds.
    ASSERT_EQ(history.size(), 9u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(history[i], i % 2 == 0 ? frames->large : frames->small) << i;
    EXPECT_EQ(history.back(), icon);
    EXPECT_EQ(fake->sleeps(), std::vector<std::chrono::nanoseconds>(8, 250ms));
    EXPECT_EQ(fake->tray()->title, std::nullopt);
    EXPECT_FALSE(stop->load());
}

TEST_F(TimerPulseTest, StopEndsAtNextStepAndRestores) {
    fake->set_sleep_hook([&](std::chrono::nanoseconds) {
        // A sleep is recorded before its hook runs, so the stop arrives during the third one. That
        // gives three frames and the restored icon, four entries, and no fourth sleep.
        if (fake->sleeps().size() == 3) stop->store(true);
    });
    pulse_tray_icon(pulse_context());
    const auto& history = fake->tray()->icon_history;
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history.back(), icon);
    EXPECT_EQ(fake->sleeps().size(), 3u);
}

TEST_F(TimerPulseTest, WithoutFramesOnlyTitlesThenNormalIcon) {
    pulse_tray_icon(pulse_context(false));
    EXPECT_EQ(fake->tray()->icon_history, std::vector<IconPixels>{icon});
    EXPECT_EQ(fake->tray()->title_history.size(), 18u);  // two clears a step, two at the end
}

// The steps keep their timing even though none of them, nor the final restore, can reach the tray.
TEST_F(TimerPulseTest, UnusableTrayLockSkipsTrayCalls) {
    tray.tray->mark_failed();
    pulse_tray_icon(pulse_context());
    EXPECT_TRUE(fake->tray()->icon_history.empty());
    EXPECT_EQ(fake->sleeps().size(), 8u);
}

// ---------------------------------------------------------------- frames

bool transparent_at(const IconPixels& img, std::uint32_t x, std::uint32_t y) {
    // Four bytes a pixel, row by row. Nothing is bounds-checked, so x and y must lie inside the
    // picture.
    const auto* p = &img.rgba[(y * img.width + x) * 4];
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
}

// Checks that exactly the n x n square at (o, o) holds the picture.
void expect_picture_square(const IconPixels& img, std::uint32_t o, std::uint32_t n) {
    ASSERT_EQ(img.width, 22u);
    ASSERT_EQ(img.height, 22u);
    // 22 * 22 * 4 bytes. These assertions leave only this helper, and they guard the indexing
    // below.
    ASSERT_EQ(img.rgba.size(), 1936u);
    for (std::uint32_t y = 0; y < 22; ++y)
        for (std::uint32_t x = 0; x < 22; ++x) {
            // The far edge is excluded: o = 4, n = 13 covers 4 to 16.
            const bool inside = x >= o && x < o + n && y >= o && y < o + n;
            ASSERT_EQ(transparent_at(img, x, y), !inside) << x << "," << y;
            if (inside) {
                EXPECT_EQ(img.rgba[(y * 22 + x) * 4 + 3], 255);
            }
        }
}

TEST(TimerPulseFrames, ThirtyTwoSquareIconGivesBothFrames) {
    auto frames = make_pulse_icons(solid_icon(32, 32));
    ASSERT_TRUE(frames);
    // Centring gives (22 - 20) / 2 = 1 here and (22 - 13) / 2 = 4.5, rounded down to 4, for the
    // small frame, which has one more empty row and column at the far side.
    expect_picture_square(frames->large, 1, 20);
    expect_picture_square(frames->small, 4, 13);
}

TEST(TimerPulseFrames, NoneFromBadBuffers) {
    // One byte short of the 4096 that 32 x 32 needs.
    IconPixels short_buffer = solid_icon(32, 32);
    short_buffer.rgba.pop_back();
    IconPixels overflowing;
    overflowing.width = 0x80000000u;
    overflowing.height = 0x80000000u;  // x 4 wraps 64 bits to 0
    overflowing.rgba.assign(64, 255);
    IconPixels huge;
    // Here width times height still fits 64 bits, at 2^64 - 2^33 + 1, and only the factor 4
    // overflows. A check of the first product alone would miss it.
    huge.width = huge.height = 0xFFFFFFFFu;
    IconPixels empty;
    for (const auto& bad : {short_buffer, overflowing, huge, empty}) EXPECT_FALSE(make_pulse_icons(bad));
}

}  // namespace
}  // namespace inkveil
