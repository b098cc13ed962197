// The countdown, pulse and follower threads running for real beside a main
// thread that drains the fake's main-thread queue and acts as the user: tray
// clicks, shortcuts and page commands. The ThreadSanitizer build runs this to
// find races; any build finds a deadlock (a wait that times out) or a thread
// that will not stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "shell_test_support.hpp"

namespace inkveil {
namespace {

using namespace std::chrono_literals;
using platform::fake::StopThread;
using platform::fake::ThreadMode;
using testing::FakeApp;

struct ThreadedApp : ::testing::Test {
    FakeApp a{FakeApp::Setup::Skip};
    std::atomic<bool> stopping{false};

    void SetUp() override {
        a.fake->set_thread_mode(ThreadMode::RunReal);
        // Each pass of a thread yields for real; the fake clock still jumps by the asked time.
        a.fake->set_sleep_hook([this](std::chrono::nanoseconds) {
            if (stopping.load()) throw StopThread{};
            std::this_thread::sleep_for(100us);
        });
        a.fake->use_main_queue(5s);
        auto s = setup_application(a.fake);
        ASSERT_TRUE(s.ok()) << s.error();
        ASSERT_EQ(a.fake->live_threads(), 3u);  // two followers and the countdown
    }

    // Drains the queue until every real thread has ended; false when one will not.
    bool halt() {
        stopping.store(true);
        // A follower whose highlight is off waits for it; switched on, it meets the stop at its next pause.
        for (const Flag& on : {a.fake->lookup_state<CursorHighlightState>()->enabled,
                               a.fake->lookup_state<CircleHighlightState>()->enabled}) {
            on->store(true);
            on->notify_all();
        }
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (a.fake->live_threads() > 0 && std::chrono::steady_clock::now() < deadline) {
            a.fake->drain_main_queue();
            std::this_thread::sleep_for(100us);
        }
        a.fake->drain_main_queue();
        return a.fake->live_threads() == 0;
    }
    void stop_threads() { ASSERT_TRUE(halt()) << "a thread did not stop"; }
    // A failed assertion leaves the threads running: they must not outlive the fixture.
    void TearDown() override {
        if (!halt()) std::abort();
    }

    std::size_t count_events(const std::string& name) {
        std::size_t n = 0;
        for (const auto& e : a.fake->events()) n += e.name == name;
        return n;
    }

    std::size_t count_moves(const std::string& label) {
        std::size_t n = 0;
        for (const auto& op : a.fake->window_ops(label))
            n += op.op.kind == platform::WindowOpKind::Move && op.wait == platform::Wait::No;
        return n;
    }
};

TEST_F(ThreadedApp, CountdownsPulsesAndFollowersBesideTheUser) {
    auto timer = a.fake->lookup_state<TimerState>();
    ASSERT_TRUE(timer);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    int step = 0;
    // Until enough countdowns ended and both highlights followed the pointer, with a floor of work.
    while (step < 400 || count_events("timer-done") < 3 || count_moves("cursor-highlight") < 5 ||
           count_moves("cursor-circle-highlight") < 5) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the threads made no progress";
        ++step;
        a.fake->set_cursor({double(step * 7 % 1900), double(step * 3 % 1000)});
        // Refused while an ending countdown's menu changes still wait in the queue.
        if (!timer->running->load()) a.fake->click_menu("timer_test_1m");
        switch (step % 40) {
            case 3: a.fake->click_menu("cursor_highlight_toggle"); break;
            case 9: a.fake->fire_shortcut("Control+Shift+X", platform::ShortcutState::Pressed); break;
            case 13: {
                auto r = a.call("pause_timer");  // the countdown may just have ended
                EXPECT_TRUE(r.ok() || r.error() == "No timer running") << r.error();
                break;
            }
            case 14: a.fake->click_menu("timer_pause"); break;
            case 21: EXPECT_TRUE(a.call("hide_timer_toast").ok()); break;
            case 27: EXPECT_TRUE(a.call("toggle_cursor_highlight").ok()); break;
            case 33: EXPECT_TRUE(a.call("get_timer_status").ok()); break;
            case 37:
                if (step % 200 == 37) a.fake->click_menu("timer_reset");
                break;
        }
        // Highlights end up on for most of the run, so the followers keep moving.
        auto cursor = a.fake->lookup_state<CursorHighlightState>();
        auto circle = a.fake->lookup_state<CircleHighlightState>();
        if (step % 40 == 0 && !cursor->enabled->load()) a.fake->click_menu("cursor_highlight_toggle");
        if (step % 40 == 0 && !circle->enabled->load()) a.fake->click_menu("cursor_circle_toggle");
        a.fake->drain_main_queue();
        std::this_thread::sleep_for(200us);
    }
    stop_threads();

    EXPECT_EQ(a.fake->main_queue_timeouts(), 0u) << "a thread waited for the main thread in vain";
    EXPECT_GT(a.fake->main_queue_runs(), 0u);
    EXPECT_GT(count_events("timer-tick"), 0u);
    EXPECT_FALSE(a.fake->tray()->icon_history.empty()) << "no pulse reached the tray";
    EXPECT_GE(a.fake->notifications().size(), 3u);
}

// A follower's move waits for the main thread: it is applied there, when the
// main thread drains its queue, never on the follower's own thread.
TEST_F(ThreadedApp, WorkerCallsRunOnlyWhenTheMainThreadDrains) {
    a.fake->set_cursor({500, 300});
    a.fake->click_menu("cursor_highlight_toggle");
    const std::size_t before = count_moves("cursor-highlight");
    std::this_thread::sleep_for(20ms);  // the follower's move now waits in the queue
    EXPECT_EQ(count_moves("cursor-highlight"), before);

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (count_moves("cursor-highlight") == before && std::chrono::steady_clock::now() < deadline) {
        a.fake->drain_main_queue();
        std::this_thread::sleep_for(100us);
    }
    stop_threads();
    auto w = a.fake->window("cursor-highlight");
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->x, 500 - 55.0);
    EXPECT_DOUBLE_EQ(w->y, 300 - 55.0);
}

}  // namespace
}  // namespace inkveil
