// Highlight commands and the pointer-follower passes.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "highlight/follower.hpp"
#include "highlight/highlight.hpp"
#include "platform/fake/fake_platform.hpp"

namespace inkveil {
namespace {

using platform::WindowOpKind;
using platform::fake::FakePlatform;
using platform::fake::StopThread;
using namespace std::chrono_literals;

// Gives each test a fresh fake holding both highlight windows, hidden at first. `app` and `fake`
// point to the same object, so what the code under test does through the handle can be read back
// from the fake.
struct HighlightTest : ::testing::Test {
    std::shared_ptr<FakePlatform> fake = FakePlatform::create();
    AppHandle app = fake;

    void SetUp() override {
        for (const char* label : {"cursor-highlight", "cursor-circle-highlight"}) {
            platform::WindowDecl decl;
            decl.label = label;
            decl.visible = false;
            fake->add_window(decl);
        }
    }
};

TEST(HighlightHexColor, Table) {
    // An accepted colour comes back exactly as given, with its letter case kept, since the same
    // text is later placed in the page script.
    for (const char* ok : {"#00ff00", "#FFE066", "#AbCdEf", "#000000", "#999999"}) {
        auto r = validate_hex_color(ok);
        ASSERT_TRUE(r) << ok;
        EXPECT_EQ(r.value(), ok);
    }
    // Four of these are 7 bytes long like a good colour: the one ending in g, the three two-byte
    // letters, the one with # in second place and the one ending in a newline. A length check
    // alone would let them through, so the place of # and each digit must be checked too.
    const std::string refused[] = {"#0f0",      "00ff00",   "#00ff0g", "#00ff00 ", "green", "",
                                   "#\xc3\xa9\xc3\xa9\xc3\xa9",  // 7 bytes, three two-byte letters
                                   "#00ff00ff", "rgb(0,255,0)", "0#00ff0", "#00ff0\n"};
    for (const auto& bad : refused) {
        auto r = validate_hex_color(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "Invalid hex color: " + bad);
    }
}

TEST_F(HighlightTest, ColourReachesThePageByExactScript) {
    ASSERT_TRUE(set_cursor_highlight_color(app, "#AbCdEf"));
    ASSERT_TRUE(set_cursor_circle_highlight_color(app, "#FFE066"));
    auto scripts = fake->scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].label, "cursor-highlight");
    // The `?.` call makes the script do nothing when the page has not defined the function,
    // instead of throwing. The colour goes between single quotes, which a validated value cannot
    // contain.
    EXPECT_EQ(scripts[0].script, "window.__setCursorColor?.('#AbCdEf')");
    EXPECT_EQ(scripts[1].label, "cursor-circle-highlight");
    EXPECT_EQ(scripts[1].script, "window.__setCursorCircleColor?.('#FFE066')");
    // Neither the flag nor the window is touched.
    EXPECT_TRUE(fake->window_ops().empty());
}

TEST_F(HighlightTest, ColourErrors) {
    auto bad = set_cursor_highlight_color(app, "green");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Invalid hex color: green");

    // The failure key joins the operation and the window label, so just the circle window's script
    // fails. Neither this script nor the one for the refused colour may be recorded.
    fake->set_failure("eval_page_script:cursor-circle-highlight", "webview gone");
    auto gone = set_cursor_circle_highlight_color(app, "#00ff00");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "webview gone");
    EXPECT_TRUE(fake->scripts().empty());

    // A missing window is answered before the colour is looked at.
    fake->remove_window("cursor-highlight");
    fake->remove_window("cursor-circle-highlight");
    EXPECT_EQ(set_cursor_highlight_color(app, "green").error(), "Cursor highlight window not found");
    EXPECT_EQ(set_cursor_circle_highlight_color(app, "green").error(), "Cursor circle highlight window not found");
}

// The item's text names what the next click will do, so it is the reverse of the current state:
// "Hide" while shown, "Show" while hidden. The two highlights keep separate flags, so switching
// the circle on leaves the square hidden.
TEST_F(HighlightTest, TogglesFlipFlagVisibilityAndTheItemsOffer) {
    CursorHighlightState square;
    square.toggle_item = *fake->new_menu_item("cursor_highlight_toggle", "Show Cursor Highlight", true, std::nullopt);
    CircleHighlightState circle;
    circle.toggle_item = *fake->new_menu_item("cursor_circle_toggle", "Show Circle Highlight", true, std::nullopt);
    ASSERT_TRUE(toggle_cursor_highlight(app, square));
    EXPECT_TRUE(square.enabled->load());
    EXPECT_TRUE(fake->window("cursor-highlight")->visible);
    EXPECT_EQ(square.toggle_item->text, "Hide Cursor Highlight");
    ASSERT_TRUE(toggle_cursor_highlight(app, square));
    EXPECT_FALSE(square.enabled->load());
    EXPECT_FALSE(fake->window("cursor-highlight")->visible);
    EXPECT_EQ(square.toggle_item->text, "Show Cursor Highlight");

    ASSERT_TRUE(toggle_cursor_circle_highlight(app, circle));
    EXPECT_TRUE(circle.enabled->load());
    EXPECT_TRUE(fake->window("cursor-circle-highlight")->visible);
    EXPECT_FALSE(fake->window("cursor-highlight")->visible);
    EXPECT_EQ(circle.toggle_item->text, "Hide Circle Highlight");
}

TEST_F(HighlightTest, ToggleErrors) {
    CursorHighlightState square;
    // The flag flips before the window is shown, so a failed show leaves it on. A missing window
    // is found earlier, before the flag changes, which is why the circle's flag below stays off.
    fake->set_failure("window_op:cursor-highlight:show", "cannot show");
    auto failed = toggle_cursor_highlight(app, square);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "cannot show");
    EXPECT_TRUE(square.enabled->load());  // not put back

    CircleHighlightState circle;
    fake->remove_window("cursor-circle-highlight");
    EXPECT_EQ(toggle_cursor_circle_highlight(app, circle).error(), "Cursor circle highlight window not found");
    EXPECT_FALSE(circle.enabled->load());
}

// ---------------------------------------------------------------- followers

TEST_F(HighlightTest, FollowerPassTable) {
    struct Row {
        const char* what;
        double scale;
        platform::PhysicalPoint pointer;
        const char* failing;  // an operation made to fail, or ""
        double offset;
        std::optional<std::pair<double, double>> moved_to;
    };
    // The expected place is the pointer divided by the scale, minus the offset, which is 55 for
    // the square and 29 for the circle. At scale 1.5 a pointer at 300 gives 200, so 145 and 171.
    // When the scale cannot be read, 1 is used: 300 - 29 = 271. Results below zero are not
    // clamped.
    const Row rows[] = {
        {"square, scale 1", 1.0, {100, 100}, "", kSquareOffset, std::pair{45.0, 45.0}},
        {"circle, scale 1", 1.0, {100, 100}, "", kCircleOffset, std::pair{71.0, 71.0}},
        {"square, scale 1.5", 1.5, {300, 300}, "", kSquareOffset, std::pair{145.0, 145.0}},
        {"circle, scale 1.5", 1.5, {300, 300}, "", kCircleOffset, std::pair{171.0, 171.0}},
        {"top-left corner goes negative", 1.0, {0, 0}, "", kSquareOffset, std::pair{-55.0, -55.0}},
        {"scale 2, divided once", 2.0, {1000, 800}, "", kSquareOffset, std::pair{445.0, 345.0}},
        {"pointer error moves nothing", 1.5, {300, 300}, "read_cursor_position", kSquareOffset, std::nullopt},
        {"scale error uses 1", 1.5, {300, 300}, "query_scale_factor", kCircleOffset, std::pair{271.0, 271.0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto f = FakePlatform::create();
        platform::WindowDecl decl;
        decl.label = "cursor-highlight";
        f->add_window(decl);
        f->set_scale_factor(r.scale);
        f->set_cursor(r.pointer);
        if (*r.failing) f->set_failure(r.failing, "unavailable");

        // Fresh memory for each row means there is no earlier placement to compare with, so a
        // successful pass must post a move.
        FollowerMemory memory;
        follower_pass(FollowerContext{f, {"cursor-highlight"}, make_flag(true)}, r.offset, memory);

        auto ops = f->window_ops("cursor-highlight");
        if (!r.moved_to) {
            EXPECT_TRUE(ops.empty());
            continue;
        }
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0].op.kind, WindowOpKind::Move);
        // The coordinates have already been divided by the scale, so they must be sent as logical
        // ones; marked physical, they would put the window in the wrong place on a scaled screen.
        // Wait::No keeps the follower from being held up by the main thread.
        EXPECT_FALSE(ops[0].op.physical);
        EXPECT_EQ(ops[0].wait, platform::Wait::No);
        EXPECT_DOUBLE_EQ(ops[0].op.x, r.moved_to->first);
        EXPECT_DOUBLE_EQ(ops[0].op.y, r.moved_to->second);
    }
}

TEST_F(HighlightTest, FlagOffAsksNothing) {
    // Failures are logged when met, so an empty log shows nothing was asked.
    fake->set_failure("read_cursor_position", "asked");
    fake->set_failure("query_scale_factor", "asked");
    FollowerMemory memory;
    follower_pass(FollowerContext{app, {"cursor-highlight"}, make_flag(false)}, kSquareOffset, memory);
    EXPECT_TRUE(fake->log().empty());
    EXPECT_TRUE(fake->window_ops().empty());
}

// While its highlight is off a follower thread makes no pass and no sleep at
// all; the switch wakes it, it then passes every 16 ms, and rests again once
// switched off.
TEST_F(HighlightTest, ThreadRestsWhileOffAndPassesEverySixteenMsWhileOn) {
    HighlightSwitch square;
    fake->set_cursor({500, 400});
    // The hook runs on the follower's thread while the test reads and sets these from its own,
    // hence the atomics.
    std::atomic<int> passes{0};
    std::atomic<bool> stopping{false};
    // Each pass ends in a sleep, so counting sleeps counts passes. The third one moves the pointer
    // for the fourth pass to follow. Throwing StopThread unwinds the follower out of its loop, and
    // the real 1 ms pause keeps that loop from spinning, as the fake's sleep need not take real
    // time.
    fake->set_sleep_hook([&](std::chrono::nanoseconds) {
        if (stopping.load()) throw StopThread{};
        if (++passes == 3) fake->set_cursor({1000, 800});
        std::this_thread::sleep_for(1ms);
    });
    std::thread thread([&] {
        try {
            follow_cursor_highlight(FollowerContext{app, {"cursor-highlight"}, square.enabled});
        } catch (const StopThread&) {
        }
    });
    // Polls against a real ten-second deadline, so a follower that never wakes fails the test
    // instead of hanging it.
    auto until = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return done();
    };
    auto moves = [&] {
        std::vector<std::pair<double, double>> out;
        for (const auto& op : fake->window_ops("cursor-highlight"))
            if (op.op.kind == WindowOpKind::Move) out.emplace_back(op.op.x, op.op.y);
        return out;
    };

    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passes.load(), 0) << "passes while the highlight is off";

    ASSERT_TRUE(switch_cursor_highlight(app, square));
    // Six passes leave room for the pointer's jump after the third, the move in the fourth and
    // further passes where nothing changes.
    EXPECT_TRUE(until([&] { return passes.load() >= 6; })) << "the switch did not wake the follower";
    ASSERT_TRUE(switch_cursor_highlight(app, square));
    std::this_thread::sleep_for(20ms);  // the pass under way ends
    const int at_rest = passes.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passes.load(), at_rest) << "passes after the highlight was switched off";
    // Placed when switched on, left alone while the pointer stood still, then followed.
    const std::vector<std::pair<double, double>> expected{{445, 345}, {945, 745}};
    EXPECT_EQ(moves(), expected);
    for (auto d : fake->sleeps()) EXPECT_EQ(d, 16ms);

    // The order matters: the stop flag is set first, then the highlight is switched on to wake the
    // resting follower, whose next sleep throws. Without that switch it would go on resting and
    // join would never return.
    stopping.store(true);
    ASSERT_TRUE(switch_cursor_highlight(app, square));
    thread.join();
    // The hook holds references to locals of this test, so it is dropped before they go out of
    // scope, and after the thread that calls it has ended.
    fake->set_sleep_hook({});
}

// Passes run on a thread of their own beside a main thread: a pass that finds
// the pointer and the scale as the last move left them posts nothing to it.
TEST_F(HighlightTest, OnlyAChangePostsToTheMainThread) {
    // With the main queue in use, a move asked for on another thread stays queued until drained,
    // so the number that drain_main_queue returns is the number of moves the pass posted.
    fake->use_main_queue();
    auto enabled = make_flag(true);
    FollowerContext ctx{app, {"cursor-highlight"}, enabled};
    // One memory is carried through all the steps, so each row depends on those before it and they
    // cannot be reordered.
    FollowerMemory memory;
    struct Step {
        const char* what;
        std::function<void()> change;
        std::size_t posted;
    };
    // Switching off must forget the last placement, since the next pass posts a move though the
    // pointer stood still. A failed pointer read must keep it, since the pass after it posts
    // nothing. That failure is set for one use, so it is spent by the time of the last step.
    const Step steps[] = {
        {"first pass places the window", [] {}, 1},
        {"pointer still", [] {}, 0},
        {"still again", [] {}, 0},
        {"pointer moved", [&] { fake->set_cursor({10, 20}); }, 1},
        {"still at the new place", [] {}, 0},
        {"scale changed", [&] { fake->set_scale_factor(2.0); }, 1},
        {"switched off", [&] { enabled->store(false); }, 0},
        {"switched on again, pointer still", [&] { enabled->store(true); }, 1},
        {"a failed pointer read", [&] { fake->set_failure("read_cursor_position", "gone", 1); }, 0},
        {"pointer back, still where it was", [] {}, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The pass runs on its own thread so that its move goes through the queue, and the join
        // ensures it has been posted before the queue is drained.
        std::thread([&] { follower_pass(ctx, kSquareOffset, memory); }).join();
        EXPECT_EQ(fake->drain_main_queue(), step.posted);
    }
    auto w = fake->window("cursor-highlight");
    ASSERT_TRUE(w);
    // The last pointer (10, 20) at scale 2 is (5, 10), so the window ends at (-50, -45).
    EXPECT_DOUBLE_EQ(w->x, 10 / 2.0 - kSquareOffset);
    EXPECT_DOUBLE_EQ(w->y, 20 / 2.0 - kSquareOffset);
}

}  // namespace
}  // namespace inkveil
