// Commands on the overlay window `main`.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "overlay/overlay.hpp"
#include "shell_test_support.hpp"

namespace inkveil {
namespace {

using platform::Rgba;
using platform::WindowOpKind;
using testing::FakeApp;

// Opacity is clamped to 0..1, multiplied by 255 and cut off, not rounded: 0.5 gives 127.5 and so
// 127, and 0.999 gives 254.745 and so 254. NaN needs its own rule, because it passes through
// ordinary comparisons and converting it to an integer is undefined; it counts as fully
// transparent.
TEST(OverlayOpacity, AlphaTable) {
    const std::vector<std::pair<double, int>> table = {
        {0, 0}, {0.5, 127}, {0.8, 204}, {1, 255}, {-2, 0}, {3, 255},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 255},
        {-std::numeric_limits<double>::infinity(), 0}, {0.999, 254},
    };
    for (auto [opacity, alpha] : table) {
        SCOPED_TRACE(opacity);
        EXPECT_EQ(opacity_to_alpha(opacity), alpha);
    }
}

TEST(OverlayOpacity, PaintsWindowThenPage) {
    FakeApp a(FakeApp::Setup::Skip);
    ASSERT_TRUE(set_window_opacity(a.app(), 0.8, 0, 0, 0));
    auto ops = a.fake->window_ops("main");
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].op.kind, WindowOpKind::SetWindowBackground);
    EXPECT_EQ(ops[1].op.kind, WindowOpKind::SetPageBackground);
    EXPECT_EQ(ops[0].op.color, (Rgba{0, 0, 0, 204}));
    EXPECT_EQ(ops[1].op.color, (Rgba{0, 0, 0, 204}));

    // Alpha 0 keeps the colour channels as given instead of clearing them to black.
    ASSERT_TRUE(set_window_opacity(a.app(), 0, 10, 20, 30));
    EXPECT_EQ(a.fake->window("main")->page_background, (Rgba{10, 20, 30, 0}));
}

TEST(OverlayOpacity, StopsAtFirstFailure) {
    FakeApp a(FakeApp::Setup::Skip);
    a.fake->set_failure("window_op:main:window_background", "window gone");
    auto r = set_window_opacity(a.app(), 0.8, 0, 0, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "window gone");
    // The fake does not record operations that fail, so an empty log shows that the page was not
    // painted after the window had failed.
    EXPECT_TRUE(a.fake->window_ops("main").empty());

    a.fake->clear_failures();
    a.fake->set_failure("window_op:main:page_background", "view gone");
    r = set_window_opacity(a.app(), 0.8, 0, 0, 0);
    EXPECT_EQ(r.error(), "view gone");
    // There is no rollback: when the page fails, the window keeps the colour it has just been
    // given.
    EXPECT_EQ(a.fake->window("main")->window_background, (Rgba{0, 0, 0, 204}));
}

TEST(OverlayWindow, MissingMain) {
    FakeApp a(FakeApp::Setup::Skip);
    a.fake->remove_window("main");
    EXPECT_EQ(set_window_opacity(a.app(), 1, 0, 0, 0).error(), "Window not found");
    EXPECT_EQ(toggle_window_visibility(a.app()).error(), "Window not found");
    // This call returns nothing, so a missing window is passed over in silence, and the log of all
    // windows shows that no operation was sent.
    show_main_window(a.app());
    EXPECT_TRUE(a.fake->window_ops().empty());
}

TEST(OverlayWindow, ToggleHidesWithoutFocusAndShowsWithFocus) {
    FakeApp a(FakeApp::Setup::Skip);
    ASSERT_TRUE(toggle_window_visibility(a.app()));
    auto ops = a.fake->window_ops("main");
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].op.kind, WindowOpKind::Hide);

    ASSERT_TRUE(toggle_window_visibility(a.app()));
    ops = a.fake->window_ops("main");
    // The log keeps growing across calls: one Hide from the first toggle, then Show and Focus from
    // the second.
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[1].op.kind, WindowOpKind::Show);
    EXPECT_EQ(ops[2].op.kind, WindowOpKind::Focus);
}

// A minimized window is brought back by the toggle, not hidden; a check of visibility alone would
// take it off the screen for good until the next toggle.
TEST(OverlayWindow, MinimizedCountsAsHidden) {
    FakeApp a(FakeApp::Setup::Skip);
    a.fake->set_minimized("main", true);
    ASSERT_TRUE(toggle_window_visibility(a.app()));
    auto w = a.fake->window("main");
    EXPECT_TRUE(w->visible);
    EXPECT_FALSE(w->minimized);
    EXPECT_TRUE(w->focused);
}

TEST(OverlayWindow, ToggleReportsErrorsAndSkipsFocusWhenShowFails) {
    FakeApp a(FakeApp::Setup::Skip);
    a.fake->set_failure("query_window_visible", "no answer");
    EXPECT_EQ(toggle_window_visibility(a.app()).error(), "no answer");
    a.fake->clear_failures();

    // The failed query changed nothing, so this toggle still finds the window visible and hides
    // it, which the show failure below depends on.
    ASSERT_TRUE(toggle_window_visibility(a.app()));  // now hidden
    a.fake->set_failure("window_op:main:show", "cannot show");
    EXPECT_EQ(toggle_window_visibility(a.app()).error(), "cannot show");
    for (const auto& op : a.fake->window_ops("main")) EXPECT_NE(op.op.kind, WindowOpKind::Focus);
}

// Unlike the toggle, this call drops the error from Show and still asks for focus.
TEST(OverlayWindow, ShowMainFocusesEvenWhenShowFails) {
    FakeApp a(FakeApp::Setup::Skip);
    a.fake->set_failure("window_op:main:show", "cannot show");
    show_main_window(a.app());
    auto ops = a.fake->window_ops("main");
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].op.kind, WindowOpKind::Focus);
}

}  // namespace
}  // namespace inkveil
