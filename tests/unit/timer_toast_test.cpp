// Showing, placing and dismissing the timer toast.
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"
#include "timer/countdown.hpp"
#include "timer/timer.hpp"

namespace inkveil {
namespace {

using platform::PhysicalRect;
using platform::WindowOpKind;
using platform::fake::FakePlatform;

// Sets up a tray and a hidden toast without the rest of the application. The normal icon is a 2 x
// 2 picture of 16 equal bytes, easy to tell from a pulse frame.
struct TimerToastTest : ::testing::Test {
    std::shared_ptr<FakePlatform> fake = FakePlatform::create();
    AppHandle app = fake;
    TrayHandle tray;
    IconPixels normal{std::vector<std::uint8_t>(16, 7), 2, 2};

    void SetUp() override {
        auto built = fake->build_tray({normal, *fake->new_menu({}), {}});
        tray.tray->with([&](std::optional<TrayRef>& t) { t = *built; });
        platform::WindowDecl toast;
        toast.label = "timer-toast";
        toast.visible = false;
        fake->add_window(toast);
    }
    void TearDown() override { fake->release_handlers(); }
};

// Under an icon the toast, 320 x 160 at scale 1, is centred with a gap of 12: x = 1800 + 12 - 160
// = 1652, y = 0 + 24 + 12 = 36. The result is then kept inside the work area: an icon at x 10
// gives -138, raised to 0; one at 1900 gives 1752, lowered to 1920 - 320 = 1600; a tray at the
// bottom gives y 1076, lowered to 1040 - 160 = 880.
TEST_F(TimerToastTest, PlacementTable) {
    struct Row {
        const char* what;
        std::optional<PhysicalRect> icon;
        PhysicalRect area;
        double scale;
        double x, y;
    };
    // Without an icon rectangle the toast goes to the area's top right corner. At scale 2 its
    // width doubles but the gap stays 12 physical pixels: 3840 - 640 - 12 = 3188. An offset area
    // adds its own origin: 100 + 1820 - 320 - 12 = 1588 and 40 + 12 = 52.
    const Row rows[] = {
        {"below the icon", PhysicalRect{1800, 0, 24, 24}, {0, 0, 2560, 1400}, 1, 1652, 36},
        {"fractional rectangle rounded", PhysicalRect{1799.6, 0.4, 24.2, 23.6}, {0, 0, 2560, 1400}, 1, 1652, 36},
        {"left edge: 0, not negative", PhysicalRect{10, 0, 24, 24}, {0, 0, 1920, 1040}, 1, 0, 36},
        {"bottom tray kept inside", PhysicalRect{10, 1040, 24, 24}, {0, 0, 1920, 1040}, 1, 0, 880},
        {"right edge kept inside", PhysicalRect{1900, 0, 24, 24}, {0, 0, 1920, 1040}, 1, 1600, 36},
        {"inside a panel-shifted area", PhysicalRect{1800, 0, 24, 24}, {0, 30, 1920, 1010}, 1, 1600, 36},
        {"no rectangle: corner", std::nullopt, {0, 0, 1920, 1040}, 1, 1588, 12},
        {"corner at scale 2", std::nullopt, {0, 0, 3840, 2080}, 2, 3188, 12},
        {"corner of an offset area", std::nullopt, {100, 40, 1820, 1000}, 1, 1588, 52},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A new fake for each row keeps the window operations of earlier rows out of the count
        // below.
        auto f = FakePlatform::create();
        platform::WindowDecl toast;
        toast.label = "timer-toast";
        f->add_window(toast);
        auto t = *f->build_tray({normal, *f->new_menu({}), {}});
        TrayHandle handle;
        handle.tray->with([&](std::optional<TrayRef>& cell) { cell = t; });
        f->set_tray_rect(r.icon);
        f->set_work_area(r.area);
        f->set_scale_factor(r.scale);

        show_timer_toast(f, handle);

        auto ops = f->window_ops("timer-toast");
        // The move must come before the show, or the toast would appear at its old place first.
        ASSERT_EQ(ops.size(), 2u);
        EXPECT_EQ(ops[0].op.kind, WindowOpKind::Move);
        EXPECT_TRUE(ops[0].op.physical);
        EXPECT_EQ(ops[0].op.x, r.x);
        EXPECT_EQ(ops[0].op.y, r.y);
        EXPECT_EQ(ops[1].op.kind, WindowOpKind::Show);
    }
}

TEST_F(TimerToastTest, ShowPostsMoveAndShowThenTellsThePage) {
    fake->set_tray_rect(PhysicalRect{1800, 0, 24, 24});
    fake->set_work_area({0, 0, 2560, 1400});
    show_timer_toast(app, tray);

    auto ops = fake->window_ops("timer-toast");
    ASSERT_EQ(ops.size(), 2u);
    // Neither operation waits for the window to carry it out.
    for (const auto& op : ops) EXPECT_EQ(op.wait, platform::Wait::No);
    ASSERT_EQ(fake->events().size(), 1u);
    EXPECT_EQ(fake->events()[0].name, "timer-toast-show");
    EXPECT_TRUE(fake->events()[0].payload.is_null());
}

// With neither the icon's rectangle nor a work area there is nothing to place against, so the move
// is left out, but the toast still appears and the page is still told.
TEST_F(TimerToastTest, NothingKnownShowsInPlace) {
    fake->set_failure("tray_icon_rect", "no rectangle");
    fake->set_failure("work_area", "no work area");
    show_timer_toast(app, tray);
    auto ops = fake->window_ops("timer-toast");
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].op.kind, WindowOpKind::Show);
    EXPECT_EQ(fake->events().size(), 1u);
}

// Without the window the page gets no event either.
TEST_F(TimerToastTest, MissingWindowDoesNothing) {
    fake->remove_window("timer-toast");
    show_timer_toast(app, tray);
    EXPECT_TRUE(fake->window_ops().empty());
    EXPECT_TRUE(fake->events().empty());
}

// Starts from the middle of a pulse, with a player running and the toast on screen, so that each
// clean-up step of `hide_timer_toast` has something visible to undo.
struct TimerToastHideTest : TimerToastTest {
    SoundState sound;
    HeartbeatState heartbeat{normal, make_flag(false)};
    int kills = 0;

    void SetUp() override {
        // Must come first: the lines below need the tray and the toast window it creates.
        TimerToastTest::SetUp();
        (void)fake->set_tray_icon(fake->tray(), IconPixels{std::vector<std::uint8_t>(1936, 1), 22, 22});
        (void)fake->set_tray_title(fake->tray(), std::string("00:00"));
        // The kill is counted but reports failure, as for a player that has already ended. The
        // hide must ignore that and still empty the slot.
        sound.player->with([&](std::optional<ChildProcess>& p) {
            p = ChildProcess{[this]() -> platform::Status {
                ++kills;
                return platform::fail("already gone");
            }};
        });
        (void)fake->send_window_op(*fake->lookup_window("timer-toast"), platform::WindowOp::show());
    }

    bool slot_empty() {
        bool empty = false;
        sound.player->with([&](std::optional<ChildProcess>& p) { empty = !p.has_value(); });
        return empty;
    }
};

TEST_F(TimerToastHideTest, StopsPulseRestoresIconEndsPlayerHides) {
    // The first call empties the player slot, which is why the repeated call below leaves `kills`
    // at 1.
    auto result = hide_timer_toast(app, sound, tray, heartbeat);
    ASSERT_TRUE(result);
    EXPECT_TRUE(heartbeat.stop->load());
    EXPECT_EQ(fake->tray()->icon, normal);
    EXPECT_EQ(fake->tray()->title, std::nullopt);
    EXPECT_EQ(kills, 1);
    EXPECT_TRUE(slot_empty());
    EXPECT_FALSE(fake->window("timer-toast")->visible);

    // Again, with the toast already hidden and the slot empty: still success.
    EXPECT_TRUE(hide_timer_toast(app, sound, tray, heartbeat));
    EXPECT_EQ(kills, 1);
}

// A missing window is not an error, and it must not cut the clean-up short.
TEST_F(TimerToastHideTest, MissingWindowStillCleansUp) {
    fake->remove_window("timer-toast");
    EXPECT_TRUE(hide_timer_toast(app, sound, tray, heartbeat));
    EXPECT_TRUE(heartbeat.stop->load());
    EXPECT_EQ(fake->tray()->icon, normal);
    EXPECT_EQ(kills, 1);
}

// Only the hide's own failure reaches the caller, and by then the icon is restored and the player
// ended.
TEST_F(TimerToastHideTest, FailedHideAnswersItsTextAfterTheRest) {
    fake->set_failure("window_op:timer-toast:hide", "cannot hide");
    auto result = hide_timer_toast(app, sound, tray, heartbeat);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "cannot hide");
    EXPECT_EQ(fake->tray()->icon, normal);
    EXPECT_EQ(kills, 1);
}

// With its lock unusable the tray keeps the pulse icon and the player is not killed, yet the stop
// flag is set, the toast is hidden and the answer is success.
TEST_F(TimerToastHideTest, UnusableLocksSkipOnlyTheirStep) {
    tray.tray->mark_failed();
    sound.player->mark_failed();
    EXPECT_TRUE(hide_timer_toast(app, sound, tray, heartbeat));
    EXPECT_TRUE(heartbeat.stop->load());
    EXPECT_NE(fake->tray()->icon, normal);
    EXPECT_EQ(kills, 0);
    EXPECT_FALSE(fake->window("timer-toast")->visible);
}

}  // namespace
}  // namespace inkveil
