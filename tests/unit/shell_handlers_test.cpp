// The tray-menu handler and the four shortcut handlers, driven through the
// handlers setup installed.
#include <gtest/gtest.h>

#include "shell_test_support.hpp"

namespace inkveil {
namespace {

using namespace std::chrono_literals;
using platform::ShortcutState;
using platform::WindowOpKind;
using testing::FakeApp;

// The default fake has run setup, so the tray, menu and states are in place. The state reference
// must stay declared after the fake application, because its initializer looks the state up there.
class TrayHandler : public ::testing::Test {
protected:
    FakeApp a;
    TimerState& st = *a.fake->lookup_state<TimerState>();

    // Runs the installed handler whatever the item's enabled state.
    void click(const std::string& id) {
        // Calling the callback directly gets past the enabled check that makes click_menu return
        // false, so a test can reach cases the menu itself would block, such as pausing while
        // idle.
        a.fake->tray()->decl.on_menu(a.app(), id);
    }
    std::vector<std::string> event_names() const {
        std::vector<std::string> out;
        for (const auto& e : a.fake->events()) out.push_back(e.name);
        return out;
    }
};

TEST_F(TrayHandler, PresetWhileIdle) {
    ASSERT_TRUE(a.fake->click_menu("timer_5"));
    EXPECT_TRUE(st.running->load());
    EXPECT_FALSE(st.paused->load());
    // Five minutes are stored as 5 * 60 = 300 seconds, which the tray title shows as "05:00".
    EXPECT_EQ(st.remaining_secs->load(), 300);
    EXPECT_FALSE(a.item("start_timer")->enabled);
    EXPECT_TRUE(a.item("timer_pause")->enabled);
    EXPECT_EQ(a.item("timer_pause")->text, "Pause Timer");
    EXPECT_TRUE(a.item("timer_reset")->enabled);
    EXPECT_EQ(a.fake->tray()->title, "05:00");
    // While counting, the presets sit in a disabled submenu.
    EXPECT_FALSE(a.fake->click_menu("timer_10"));
    EXPECT_EQ(st.remaining_secs->load(), 300);
}

TEST_F(TrayHandler, PauseResumeAndIdlePause) {
    // With no timer running, the pause request must change neither the flag nor the item's text.
    click("timer_pause");
    EXPECT_FALSE(st.paused->load());
    EXPECT_EQ(a.item("timer_pause")->text, "Pause Timer");

    click("timer_test_1m");
    click("timer_pause");
    EXPECT_TRUE(st.paused->load());
    EXPECT_EQ(a.item("timer_pause")->text, "Resume Timer");
    EXPECT_EQ(a.fake->tray()->title, "01:00");
    click("timer_pause");
    EXPECT_FALSE(st.paused->load());
    EXPECT_EQ(a.item("timer_pause")->text, "Pause Timer");
}

TEST_F(TrayHandler, ResetWhilePaused) {
    click("timer_25");
    click("timer_pause");
    click("timer_reset");
    EXPECT_FALSE(st.running->load());
    EXPECT_FALSE(st.paused->load());
    EXPECT_EQ(st.remaining_secs->load(), 0);
    EXPECT_TRUE(a.item("start_timer")->enabled);
    EXPECT_FALSE(a.item("timer_pause")->enabled);
    EXPECT_FALSE(a.item("timer_reset")->enabled);
    EXPECT_EQ(a.item("timer_pause")->text, "Pause Timer");
    const auto& h = a.fake->tray()->title_history;
    // Pausing adds no title entry, so the history holds the starting title and the two clearing
    // steps, which are an empty string and then no title at all.
    ASSERT_EQ(h.size(), 3u);  // "25:00", then the two-step clear
    EXPECT_EQ(h[1], std::optional<std::string>(""));
    EXPECT_EQ(h[2], std::nullopt);
}

TEST_F(TrayHandler, TitleSkippedWhenTrayLockFailedOrErrorsDropped) {
    // Two faults are set up together: the tray's lock counts as failed, so the title cannot be
    // written, and enabling or disabling an item returns an error. The timer must still start and
    // reset, since its flags do not depend on the display.
    a.fake->lookup_state<TrayHandle>()->tray->mark_failed();
    a.fake->set_failure("set_item_enabled", "menu gone");
    click("timer_5");
    EXPECT_TRUE(st.running->load());
    EXPECT_EQ(a.item("timer_pause")->text, "Pause Timer");
    click("timer_reset");
    EXPECT_FALSE(st.running->load());
    EXPECT_TRUE(a.fake->tray()->title_history.empty());
}

TEST_F(TrayHandler, HighlightToggles) {
    struct Case {
        const char* id;
        const char* window;
        const char* show_text;
        const char* hide_text;
    };
    // Both highlights start off. The item's text names the action the next click will take, so it
    // reads "Hide" while the window is shown.
    for (const Case c : {Case{"cursor_highlight_toggle", "cursor-highlight", "Show Cursor Highlight", "Hide Cursor Highlight"},
                         Case{"cursor_circle_toggle", "cursor-circle-highlight", "Show Circle Highlight", "Hide Circle Highlight"}}) {
        SCOPED_TRACE(c.id);
        click(c.id);
        EXPECT_EQ(a.item(c.id)->text, c.hide_text);
        EXPECT_TRUE(a.fake->window(c.window)->visible);
        click(c.id);
        EXPECT_EQ(a.item(c.id)->text, c.show_text);
        EXPECT_FALSE(a.fake->window(c.window)->visible);
    }
    // A page switches the square highlight on: the item offers to hide it, and the tray switches it off.
    ASSERT_TRUE(a.call("toggle_cursor_highlight").ok());
    EXPECT_TRUE(a.fake->lookup_state<CursorHighlightState>()->enabled->load());
    EXPECT_EQ(a.item("cursor_highlight_toggle")->text, "Hide Cursor Highlight");
    click("cursor_highlight_toggle");
    EXPECT_FALSE(a.fake->lookup_state<CursorHighlightState>()->enabled->load());
    EXPECT_EQ(a.item("cursor_highlight_toggle")->text, "Show Cursor Highlight");
    ASSERT_TRUE(a.call("toggle_cursor_circle_highlight").ok());
    EXPECT_EQ(a.item("cursor_circle_toggle")->text, "Hide Circle Highlight");
    ASSERT_TRUE(a.call("toggle_cursor_circle_highlight").ok());
    EXPECT_EQ(a.item("cursor_circle_toggle")->text, "Show Circle Highlight");
    // Without its window the flag and text still change.
    a.fake->remove_window("cursor-circle-highlight");
    click("cursor_circle_toggle");
    EXPECT_TRUE(a.fake->lookup_state<CircleHighlightState>()->enabled->load());
    EXPECT_EQ(a.item("cursor_circle_toggle")->text, "Hide Circle Highlight");
}

TEST_F(TrayHandler, MainPageRequests) {
    // Main is hidden first, so the later checks prove that the page requests bring it back and
    // focus it.
    ASSERT_TRUE(a.fake->click_menu("toggle"));
    EXPECT_FALSE(a.fake->window("main")->visible);
    for (const char* id : {"settings", "shortcuts", "instruction"}) click(id);
    EXPECT_EQ(event_names(), (std::vector<std::string>{"show-settings", "show-shortcuts", "show-tutorial"}));
    for (const auto& e : a.fake->events()) EXPECT_TRUE(e.payload.is_null());
    EXPECT_TRUE(a.fake->window("main")->visible);
    EXPECT_TRUE(a.fake->window("main")->focused);

    // With main gone, the same requests must be harmless and emit nothing, so the count stays at
    // the three events from before.
    a.fake->remove_window("main");
    for (const char* id : {"settings", "shortcuts", "instruction", "toggle"}) click(id);
    EXPECT_EQ(a.fake->events().size(), 3u);
}

TEST_F(TrayHandler, QuitAndUnknownIds) {
    const auto before = a.fake->log().size();
    // Ids are matched exactly: a change of case or a trailing space makes them unknown.
    // "start_timer" belongs to the submenu and has no action of its own. The unchanged log length
    // shows that no platform call was recorded.
    for (const char* id : {"Quit", "quit ", "", "start_timer", "nonsense", "TOGGLE"}) click(id);
    EXPECT_EQ(a.fake->log().size(), before);
    EXPECT_EQ(a.fake->exit_code(), std::nullopt);
    click("quit");
    EXPECT_EQ(a.fake->exit_code(), 0);
}

class Shortcuts : public ::testing::Test {
protected:
    FakeApp a;
    bool main_visible() const { return a.fake->window("main")->visible; }
    bool square_on() const { return a.fake->lookup_state<CursorHighlightState>()->enabled->load(); }
    bool circle_on() const { return a.fake->lookup_state<CircleHighlightState>()->enabled->load(); }
    // A tap is a press followed by a release with no time between them. The ASSERT lines return
    // from this helper alone, so the calling test goes on after a failed tap.
    void tap(const std::string& accel) {
        ASSERT_TRUE(a.fake->fire_shortcut(accel, ShortcutState::Pressed));
        ASSERT_TRUE(a.fake->fire_shortcut(accel, ShortcutState::Released));
    }
};

TEST_F(Shortcuts, FirstPressAfterStartIsAccepted) {
    // The clock is not advanced first: a debounce that has accepted nothing yet must let the first
    // press through, however soon after the start it comes.
    tap("Control+Shift+D");
    EXPECT_FALSE(main_visible());
    tap("Control+Shift+C");
    EXPECT_TRUE(square_on());
    EXPECT_EQ(a.item("cursor_highlight_toggle")->text, "Hide Cursor Highlight");
    EXPECT_TRUE(a.fake->window("cursor-highlight")->visible);
    tap("Control+Shift+X");
    EXPECT_TRUE(circle_on());
    EXPECT_EQ(a.item("cursor_circle_toggle")->text, "Hide Circle Highlight");
}

TEST_F(Shortcuts, ReleaseDoesNothing) {
    const auto before = a.fake->log().size();
    for (const char* accel : {"Control+Shift+D", "Control+Shift+C", "Control+Shift+X", "Control+Shift+Slash"})
        ASSERT_TRUE(a.fake->fire_shortcut(accel, ShortcutState::Released));
    EXPECT_EQ(a.fake->log().size(), before);
    // A release does not move the stored time either: the next press is accepted.
    a.fake->advance(100ms);
    // The press comes 100 ms after the release, inside the 300 ms limit, so it would be refused if
    // the release had been stored as an accepted press.
    tap("Control+Shift+D");
    EXPECT_FALSE(main_visible());
}

TEST_F(Shortcuts, PressTest) {
    // Two taps 200 ms apart toggle once.
    tap("Control+Shift+X");
    a.fake->advance(200ms);
    tap("Control+Shift+X");
    EXPECT_TRUE(circle_on());
    // Refused presses do not move the stored time: taps every 200 ms toggle every second tap.
    std::vector<bool> states;
    // The tap accepted at 0 ms left the circle on, and the one at 200 ms was refused. The loop
    // taps at 400, 600, 800, 1000, 1200 and 1400 ms; those at 400, 800 and 1200 are accepted,
    // which turns it off, on and off. Had refusals moved the stored time, each tap would be only
    // 200 ms after the last and the circle would stay on.
    for (int i = 0; i < 6; ++i) {
        a.fake->advance(200ms);
        tap("Control+Shift+X");
        states.push_back(circle_on());
    }
    EXPECT_EQ(states, (std::vector<bool>{false, false, true, true, false, false}));
    // Exactly 300 ms is not enough; just over it is.
    a.fake->advance(400ms);
    tap("Control+Shift+C");
    EXPECT_TRUE(square_on());
    a.fake->advance(300ms);
    tap("Control+Shift+C");
    EXPECT_TRUE(square_on());
    // The refused tap at exactly 300 ms left the stored time alone, so this one nanosecond makes
    // 300 ms and 1 ns since the accepted press, just over the limit.
    a.fake->advance(1ns);
    tap("Control+Shift+C");
    EXPECT_FALSE(square_on());
}

TEST_F(Shortcuts, EachShortcutHasItsOwnDebounce) {
    // All three fall at the same instant; a debounce shared between them would accept only the
    // first.
    tap("Control+Shift+C");
    tap("Control+Shift+X");
    tap("Control+Shift+D");
    EXPECT_TRUE(square_on());
    EXPECT_TRUE(circle_on());
    EXPECT_FALSE(main_visible());
}

TEST_F(Shortcuts, ShowShortcutsHasNoPressTest) {
    tap("Control+Shift+D");  // hide main
    // The second tap comes with no time passed and must still emit its event, since asking for the
    // page twice does no harm while a double toggle would undo itself.
    tap("Control+Shift+Slash");
    tap("Control+Shift+Slash");
    EXPECT_EQ(a.fake->events().size(), 2u);
    for (const auto& e : a.fake->events()) EXPECT_EQ(e.name, "show-shortcuts");
    EXPECT_TRUE(main_visible());
    EXPECT_TRUE(a.fake->window("main")->focused);
    a.fake->remove_window("main");
    tap("Control+Shift+Slash");
    EXPECT_EQ(a.fake->events().size(), 2u);
}

// A second start brings the overlay up and never hides it, unlike Show/Hide.
TEST(SecondStart, ShowsTheOverlayWhetherHiddenOrNot) {
    FakeApp a;
    ASSERT_TRUE(a.fake->click_menu("toggle"));
    ASSERT_FALSE(a.fake->window("main")->visible);
    // The first round finds the window hidden and the second finds it shown; a toggle would hide
    // it in the second.
    for (int start = 0; start < 2; ++start) {
        on_second_start(a.app());
        EXPECT_TRUE(a.fake->window("main")->visible);
        EXPECT_TRUE(a.fake->window("main")->focused);
    }
    a.fake->remove_window("main");
    // There is nothing to assert here: the call only has to return when the main window is gone.
    on_second_start(a.app());
}

TEST(PressTest, ClockGoingBackwardsIsRefused) {
    FakeApp a(FakeApp::Setup::Skip);
    ShortcutDebounce d;
    // The stored time lies one second ahead of the clock, so the elapsed time is negative. It must
    // count as too short; an unsigned difference would wrap to a huge value and let the press
    // through.
    d.last_accepted = a.app()->monotonic_now() + 1s;
    EXPECT_FALSE(accept_press(a.app(), d));
    // One second brings the clock level with the stored time, and the rest takes it just past the
    // 300 ms limit.
    a.fake->advance(1s + 300ms + 1ns);
    EXPECT_TRUE(accept_press(a.app(), d));
}

}  // namespace
}  // namespace inkveil
