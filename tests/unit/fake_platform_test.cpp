// The recording platform's own rules that other tests rely on.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/fake/fake_platform.hpp"

namespace platform::fake {
namespace {

using namespace std::chrono_literals;

WindowDecl labelled(std::string label) {
    WindowDecl d;
    d.label = std::move(label);
    return d;
}

TEST(FakePlatform, FailuresMatchMostSpecificKeyAndCount) {
    auto f = FakePlatform::create();
    f->add_window(labelled("a"));
    f->set_failure("window_op:a:show", "no show", 1);
    EXPECT_EQ(f->send_window_op({"a"}, WindowOp::show()).error(), "no show");
    EXPECT_TRUE(f->send_window_op({"a"}, WindowOp::show()));
    f->set_failure("window_op", "nothing works");
    EXPECT_FALSE(f->send_window_op({"a"}, WindowOp::hide()));
    EXPECT_EQ(f->window_ops().size(), 1u);  // failed ops are not recorded
}

TEST(FakePlatform, ClockMovesOnlyByHand) {
    auto f = FakePlatform::create();
    const auto t0 = f->monotonic_now();
    f->sleep_for(250ms);
    f->advance(1s);
    EXPECT_EQ(f->monotonic_now() - t0, 1250ms);
    EXPECT_EQ(f->sleeps(), std::vector<std::chrono::nanoseconds>{250ms});
}

TEST(FakePlatform, DisabledMenuEntriesDoNotFire) {
    auto f = FakePlatform::create();
    std::vector<std::string> clicked;
    auto item = *f->new_menu_item("x", "X", true, std::nullopt);
    auto sub = *f->new_submenu("s", "S", false);
    auto inner = *f->new_menu_item("y", "Y", true, std::nullopt);
    ASSERT_TRUE(f->submenu_append(sub, inner));
    TrayDecl decl;
    decl.menu = *f->new_menu({item, sub});
    decl.on_menu = [&](const AppHandle&, const std::string& id) { clicked.push_back(id); };
    ASSERT_TRUE(f->build_tray(std::move(decl)));
    EXPECT_TRUE(f->click_menu("x"));
    EXPECT_FALSE(f->click_menu("y"));  // inside a disabled submenu
    EXPECT_FALSE(f->click_menu("s"));
    EXPECT_EQ(clicked, std::vector<std::string>{"x"});
    f->release_handlers();
}

// The interface's threading rule, as both backends get it: main-thread work
// asked for elsewhere waits in the queue until the main thread drains it.
TEST(FakePlatform, OtherThreadsGoThroughTheMainQueue) {
    auto f = FakePlatform::create();
    f->add_window(labelled("a"));
    f->use_main_queue(5s);

    // Events keep the order in which any thread sent them.
    std::thread([&] { EXPECT_TRUE(f->emit_event("first", 1)); }).join();
    EXPECT_TRUE(f->emit_event("second", 2));
    // A caller that does not wait is back before its op has run.
    std::thread([&] { EXPECT_TRUE(f->send_window_op({"a"}, WindowOp::move(5, 6), Wait::No)); }).join();
    EXPECT_TRUE(f->events().empty());
    EXPECT_TRUE(f->window_ops().empty());
    EXPECT_EQ(f->drain_main_queue(), 3u);
    ASSERT_EQ(f->events().size(), 2u);
    EXPECT_EQ(f->events()[0].name, "first");
    EXPECT_EQ(f->events()[1].name, "second");
    ASSERT_EQ(f->window_ops().size(), 1u);
    EXPECT_EQ(f->window_ops()[0].wait, Wait::No);

    // A waiting caller gets the main thread's answer.
    auto visible = std::async(std::launch::async, [&] { return f->query_window_visible({"a"}); });
    while (visible.wait_for(1ms) != std::future_status::ready) f->drain_main_queue();
    auto answer = visible.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(*answer);
    EXPECT_EQ(f->main_queue_timeouts(), 0u);
}

TEST(FakePlatform, AWaitTheMainThreadNeverAnswersGivesUp) {
    auto f = FakePlatform::create();
    f->add_window(labelled("a"));
    f->use_main_queue(20ms);
    Status shown = ok();
    std::thread([&] { shown = f->send_window_op({"a"}, WindowOp::show()); }).join();
    EXPECT_EQ(shown.error(), "the main thread did not answer in time");
    EXPECT_EQ(f->main_queue_timeouts(), 1u);
    // The late answer still has somewhere to go.
    EXPECT_EQ(f->drain_main_queue(), 1u);
    EXPECT_EQ(f->window_ops().size(), 1u);
}

TEST(FakePlatform, MinimizedWindowIsNotVisible) {
    auto f = FakePlatform::create();
    f->add_window(labelled("main"));
    EXPECT_TRUE(*f->query_window_visible({"main"}));
    f->set_minimized("main", true);
    EXPECT_FALSE(*f->query_window_visible({"main"}));
}

}  // namespace
}  // namespace platform::fake
