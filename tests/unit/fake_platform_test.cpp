// The recording platform's own rules that other tests rely on.
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"

namespace platform::fake {
namespace {

using namespace std::chrono_literals;

TEST(FakePlatform, FailuresMatchMostSpecificKeyAndCount) {
    auto f = FakePlatform::create();
    WindowDecl d;
    d.label = "a";
    f->add_window(d);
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

TEST(FakePlatform, MinimizedWindowIsNotVisible) {
    auto f = FakePlatform::create();
    WindowDecl d;
    d.label = "main";
    f->add_window(d);
    EXPECT_TRUE(*f->query_window_visible({"main"}));
    f->set_minimized("main", true);
    EXPECT_FALSE(*f->query_window_visible({"main"}));
}

}  // namespace
}  // namespace platform::fake
