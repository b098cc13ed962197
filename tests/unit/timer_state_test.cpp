// The countdown model: commands, menu refresh, countdown text and presets.
#include <gtest/gtest.h>

#include "shell_test_support.hpp"
#include "timer/timer.hpp"

namespace inkveil {
namespace {

using testing::FakeApp;

// Exercises the timer functions on the state, menu and tray that the application's set-up
// registered. No countdown pass runs in these tests, so the seconds change only when a test or a
// timer function stores them.
class TimerStateTest : public ::testing::Test {
protected:
    FakeApp a;
    // These references point into the fake's registered state, so `a` must be declared before
    // them: members are initialised in order of declaration.
    TimerState& st = *a.fake->lookup_state<TimerState>();
    TimerMenu& menu = *a.fake->lookup_state<TimerMenu>();
    TrayHandle& tray = *a.fake->lookup_state<TrayHandle>();

    // An empty optional means no title at all, which differs from an empty string; a reset goes
    // through both.
    std::optional<std::string> title() const { return a.fake->tray()->title; }
    void expect_idle_menu() {
        EXPECT_TRUE(menu.start_submenu->enabled);
        EXPECT_FALSE(menu.pause_item->enabled);
        EXPECT_FALSE(menu.reset_item->enabled);
        EXPECT_EQ(menu.pause_item->text, "Pause Timer");
    }
};

// Minutes never roll over into hours: 3661 seconds is 61 * 60 + 1 and reads 61:01. From 100
// minutes on the text simply grows wider.
TEST(TimerText, CountdownText) {
    const std::vector<std::pair<std::int64_t, std::string>> table = {
        {1, "00:01"}, {59, "00:59"}, {60, "01:00"}, {300, "05:00"}, {3600, "60:00"}, {3661, "61:01"}, {6000, "100:00"},
    };
    for (const auto& [secs, text] : table) EXPECT_EQ(countdown_text(secs), text) << secs;
}

TEST(TimerText, Presets) {
    const std::vector<std::pair<std::string, std::int64_t>> table = {
        {"timer_test_1m", 60}, {"timer_5", 300},   {"timer_10", 600},  {"timer_15", 900},
        {"timer_25", 1500},    {"timer_45", 2700}, {"timer_60", 3600},
    };
    for (const auto& [id, secs] : table) EXPECT_EQ(timer_preset_seconds(id), secs) << id;
    // An id must match exactly: other case, a trailing space, a bare prefix or a length that is
    // not offered gives no preset.
    for (const char* id : {"TIMER_5", "timer_5 ", "timer_", "timer_30", "start_timer", ""})
        EXPECT_EQ(timer_preset_seconds(id), std::nullopt) << id;
}

TEST(TimerText, StatusJson) {
    EXPECT_EQ(serialize_timer_status({true, false, 298}), R"({"running":true,"paused":false,"remaining_secs":298})");
    // The smallest 64-bit value must come out digit for digit. It is written as a subtraction
    // because its positive counterpart does not fit a `long long` literal.
    EXPECT_EQ(serialize_timer_status({true, true, -9223372036854775807LL - 1}),
              R"({"running":true,"paused":true,"remaining_secs":-9223372036854775808})");
}

TEST_F(TimerStateTest, StartSetsStateTitleAndMenu) {
    // Each start after the first replaces a countdown that is still running, without a reset
    // between them, so the last one, 6000, is what remains.
    for (auto [secs, text] : std::vector<std::pair<std::int64_t, std::string>>{{1, "00:01"}, {3600, "60:00"}, {6000, "100:00"}}) {
        ASSERT_TRUE(start_timer(a.app(), secs, st, menu, tray));
        EXPECT_EQ(title(), text);
    }
    EXPECT_TRUE(st.running->load());
    EXPECT_FALSE(st.paused->load());
    EXPECT_EQ(st.remaining_secs->load(), 6000);
    EXPECT_FALSE(menu.start_submenu->enabled);
    EXPECT_TRUE(menu.pause_item->enabled);
    EXPECT_TRUE(menu.reset_item->enabled);
    EXPECT_EQ(menu.pause_item->text, "Pause Timer");
}

// The refusal comes before anything is touched: the state, the menu and the title stay as set-up
// left them.
TEST_F(TimerStateTest, StartRefusesNonPositive) {
    for (std::int64_t secs : {0LL, -5LL, -9223372036854775807LL - 1}) {
        auto r = start_timer(a.app(), secs, st, menu, tray);
        EXPECT_EQ(r.error(), "Duration must be positive");
    }
    EXPECT_FALSE(st.running->load());
    EXPECT_EQ(st.remaining_secs->load(), 0);
    expect_idle_menu();
    EXPECT_TRUE(a.fake->tray()->title_history.empty());
}

TEST_F(TimerStateTest, PauseResumeAndRestartWhilePaused) {
    // Pausing an idle timer is an error and not a silent success; the `pause_timer` command passes
    // this text on to the page.
    EXPECT_EQ(pause_timer(a.app(), st, menu, tray).error(), "No timer running");
    ASSERT_TRUE(start_timer(a.app(), 300, st, menu, tray));
    st.remaining_secs->store(240);  // as the countdown thread would leave it
    ASSERT_TRUE(pause_timer(a.app(), st, menu, tray));
    EXPECT_TRUE(st.paused->load());
    EXPECT_EQ(menu.pause_item->text, "Resume Timer");
    EXPECT_EQ(title(), "05:00");  // the title keeps the last text while paused
    ASSERT_TRUE(pause_timer(a.app(), st, menu, tray));
    EXPECT_FALSE(st.paused->load());
    // Pausing and resuming leave the seconds alone. Only the flag and the menu text change.
    EXPECT_EQ(st.remaining_secs->load(), 240);
    EXPECT_EQ(menu.pause_item->text, "Pause Timer");

    ASSERT_TRUE(pause_timer(a.app(), st, menu, tray));
    // A start must also clear the pause. If the flag stayed set, the new 90 seconds would stand
    // still under a menu item that still offers to resume.
    ASSERT_TRUE(start_timer(a.app(), 90, st, menu, tray));
    EXPECT_FALSE(st.paused->load());
    EXPECT_EQ(st.remaining_secs->load(), 90);
    EXPECT_EQ(menu.pause_item->text, "Pause Timer");
}

TEST_F(TimerStateTest, ResetClearsTitleTwoStepsEvenWhenIdle) {
    ASSERT_TRUE(start_timer(a.app(), 300, st, menu, tray));
    ASSERT_TRUE(pause_timer(a.app(), st, menu, tray));
    reset_timer(a.app(), st, menu, tray);
    EXPECT_FALSE(st.running->load());
    EXPECT_FALSE(st.paused->load());
    EXPECT_EQ(st.remaining_secs->load(), 0);
    expect_idle_menu();
    // A copy, so that its size still holds the count from before the second reset.
    auto h = a.fake->tray()->title_history;
    ASSERT_GE(h.size(), 2u);
    EXPECT_EQ(h[h.size() - 2], std::optional<std::string>(""));
    EXPECT_EQ(h.back(), std::nullopt);

    reset_timer(a.app(), st, menu, tray);
    // An idle reset clears the title again, adding the same two entries: the empty string, then
    // none.
    EXPECT_EQ(a.fake->tray()->title_history.size(), h.size() + 2);
}

// The countdown state is what counts: a start succeeds even when the menu and title calls fail.
TEST_F(TimerStateTest, MenuAndTrayErrorsAreDroppedAndAFailedTrayLockIsSkipped) {
    a.fake->set_failure("set_item_enabled", "menu gone");
    a.fake->set_failure("set_tray_title", "tray gone");
    EXPECT_TRUE(start_timer(a.app(), 10, st, menu, tray));
    EXPECT_TRUE(st.running->load());
    // The menu calls must work again, or the idle menu expected at the end could not be reached.
    a.fake->clear_failures();

    tray.tray->mark_failed();
    ASSERT_TRUE(start_timer(a.app(), 20, st, menu, tray));
    reset_timer(a.app(), st, menu, tray);
    // Empty for two reasons: the first start's title call failed and so left no entry, and later
    // ones were skipped because of the tray lock.
    EXPECT_TRUE(a.fake->tray()->title_history.empty());
    expect_idle_menu();
}

}  // namespace
}  // namespace inkveil
