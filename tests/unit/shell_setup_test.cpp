// Setup: order of its steps, the windows, the tray menu, the states, threads
// and shortcuts, and which failures abort it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "settings/settings.hpp"
#include "shell_test_support.hpp"

namespace inkveil {
namespace {

using platform::MenuKind;
using platform::WindowOpKind;
using testing::FakeApp;

// Index of the first log line starting with `prefix`, failing when absent.
std::size_t at(const std::vector<std::string>& log, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test. When nothing matches, the failure is recorded without stopping the test,
    // and the returned length lies past every real index, so in an order check the steps after a
    // missing one are reported as well.
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].rfind(prefix, 0) == 0) return i;
    ADD_FAILURE() << "no log line " << prefix;
    return log.size();
}

TEST(ShellSetup, StepsRunInOrder) {
    FakeApp a;
    const auto log = a.fake->log();
    // The list is a sequence of landmarks, not the full log: other lines may come between them.
    // States are logged under the compiler's type name, hence typeid. The 13 in the menu line
    // agrees with the 13 rows checked in TrayMenuTable.
    const std::vector<std::string> order = {
        "build_window cursor-highlight",
        "window_op cursor-highlight click_through true",
        std::string("register_state ") + typeid(CursorHighlightState).name(),
        "build_window cursor-circle-highlight",
        "window_op cursor-circle-highlight click_through true",
        "build_window timer-toast",
        "window_op timer-toast click_through false",
        std::string("register_state ") + typeid(CircleHighlightState).name(),
        "new_menu_item timer_pause",
        "new_submenu start_timer",
        "new_menu 13",
        "build_tray",
        "start_thread",
        std::string("register_state ") + typeid(TimerState).name(),
        std::string("register_state ") + typeid(TrayHandle).name(),
        std::string("register_state ") + typeid(SoundState).name(),
        std::string("register_state ") + typeid(HeartbeatState).name(),
        std::string("register_state ") + typeid(TimerMenu).name(),
        "register_shortcut Control+Shift+D",
        "register_shortcut Control+Shift+C",
        "register_shortcut Control+Shift+X",
        "register_shortcut Control+Shift+Slash",
    };
    std::size_t last = 0;
    for (const auto& line : order) {
        // Each step is located by its first occurrence and must not come before the step found
        // previously. For the thread line this places only the first start; the number of starts
        // is counted separately below.
        std::size_t i = at(log, line);
        EXPECT_GE(i, last) << line;
        last = i;
    }
    EXPECT_EQ(a.fake->thread_count(), 3u);
    // Seven is also the number of states in the ordered list, so a newly registered state needs a
    // change in both places.
    EXPECT_EQ(a.fake->registered_states().size(), 7u);
    // Every thread starts after the tray icon is stored, every state before setup returns.
    EXPECT_EQ(std::count(log.begin(), log.end(), "start_thread"), 3);
    // The icon is reached through its lock. The outer check is that access succeeded, the inner
    // one that setup had put an icon there.
    EXPECT_TRUE(a.fake->lookup_state<TrayHandle>()->tray->with([](auto& t) { EXPECT_TRUE(t.has_value()); }));
    EXPECT_TRUE(a.fake->window("main")->visible);
}

TEST(ShellSetup, ExtraWindows) {
    FakeApp a;
    const auto built = a.fake->built_windows();
    ASSERT_EQ(built.size(), 3u);
    // The rows follow the order in which setup builds the windows, because they are matched by
    // index. Only the toast takes mouse input; clicks pass through the two highlights.
    const std::vector<std::tuple<std::string, double, double, bool>> table = {
        {"cursor-highlight", 110, 110, true},
        {"cursor-circle-highlight", 58, 58, true},
        {"timer-toast", 320, 160, false},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [label, w, h, click_through] = table[i];
        const auto& d = built[i];
        SCOPED_TRACE(label);
        EXPECT_EQ(d.label, label);
        EXPECT_EQ(d.page, "index.html");
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        // The windows are built hidden; the highlights are shown later, when their toggles are
        // used.
        EXPECT_FALSE(d.visible);
        EXPECT_TRUE(d.transparent);
        EXPECT_FALSE(d.decorations);
        EXPECT_FALSE(d.resizable);
        EXPECT_TRUE(d.always_on_top);
        EXPECT_TRUE(d.skip_taskbar);
        EXPECT_FALSE(d.focused);
        EXPECT_FALSE(d.accept_focus);
        // Click-through is read from the live window and not from its declaration, since setup
        // applies it by a separate window operation after building.
        EXPECT_EQ(a.fake->window(label)->click_through, click_through);
    }
}

TEST(ShellSetup, TrayMenuTable) {
    FakeApp a;
    auto menu = a.fake->tray_menu();
    ASSERT_TRUE(menu);
    struct Row {
        MenuKind kind;
        std::string id, text;
        std::optional<std::string> accel;
        bool enabled;
    };
    // Pause and reset start disabled because no timer is running yet. The presets are not listed
    // here, since they are children of the first entry and are checked further down.
    const std::vector<Row> rows = {
        {MenuKind::Submenu, "start_timer", "Start Timer", std::nullopt, true},
        {MenuKind::Item, "timer_pause", "Pause Timer", std::nullopt, false},
        {MenuKind::Item, "timer_reset", "Reset Timer", std::nullopt, false},
        {MenuKind::Separator, "", "", std::nullopt, true},
        {MenuKind::Item, "cursor_highlight_toggle", "Show Cursor Highlight", "Ctrl+Shift+C", true},
        {MenuKind::Separator, "", "", std::nullopt, true},
        {MenuKind::Item, "cursor_circle_toggle", "Show Circle Highlight", "Ctrl+Shift+X", true},
        {MenuKind::Separator, "", "", std::nullopt, true},
        {MenuKind::Item, "toggle", "Show/Hide", "Ctrl+Shift+D", true},
        {MenuKind::Item, "shortcuts", "Show Shortcuts", "Ctrl+Shift+/", true},
        {MenuKind::Item, "instruction", "Show Instruction", std::nullopt, true},
        {MenuKind::Item, "settings", "Settings", std::nullopt, true},
        {MenuKind::Item, "quit", "Quit", std::nullopt, true},
    };
    // A differing count must stop the test here, before the loop indexes both lists by the same
    // number.
    ASSERT_EQ(menu->entries.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& e = *menu->entries[i];
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(e.kind, rows[i].kind);
        // For separators only the kind is compared, so the other values in their rows are filler.
        if (e.kind == MenuKind::Separator) continue;
        EXPECT_EQ(e.id, rows[i].id);
        EXPECT_EQ(e.text, rows[i].text);
        EXPECT_EQ(e.accelerator, rows[i].accel);
        EXPECT_EQ(e.enabled, rows[i].enabled);
    }
    const std::vector<std::pair<std::string, std::string>> presets = {
        {"timer_test_1m", "1 minute"}, {"timer_5", "5 minutes"},   {"timer_10", "10 minutes"},
        {"timer_15", "15 minutes"},    {"timer_25", "25 minutes"}, {"timer_45", "45 minutes"},
        {"timer_60", "60 minutes"},
    };
    const auto& sub = menu->entries[0]->children;
    ASSERT_EQ(sub.size(), presets.size());
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(sub[i]->id, presets[i].first);
        EXPECT_EQ(sub[i]->text, presets[i].second);
        EXPECT_TRUE(sub[i]->enabled);
        EXPECT_EQ(sub[i]->accelerator, std::nullopt);
    }
    // The registered menu handles are the tray's own entries.
    auto timer_menu = a.fake->lookup_state<TimerMenu>();
    // These compare handles, not contents. If the state held copies, the timer code would change
    // the text and enabled flag of items the tray does not show.
    EXPECT_EQ(timer_menu->start_submenu, menu->entries[0]);
    EXPECT_EQ(timer_menu->pause_item, menu->entries[1]);
    EXPECT_EQ(timer_menu->reset_item, menu->entries[2]);
}

TEST(ShellSetup, TrayIconAndHeartbeatShareTheDecodedImage) {
    FakeApp a;
    auto tray = a.fake->tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->decl.icon.width, 32u);
    EXPECT_EQ(tray->decl.icon.height, 32u);
    // Four bytes for each pixel, red, green, blue and alpha, make 32 * 32 * 4 = 4096 bytes.
    EXPECT_EQ(tray->decl.icon.rgba.size(), 32u * 32u * 4u);
    auto heartbeat = a.fake->lookup_state<HeartbeatState>();
    EXPECT_EQ(heartbeat->icon, tray->decl.icon);
    EXPECT_FALSE(heartbeat->stop->load());
    // Setup leaves the title unset; it first appears when a timer starts.
    EXPECT_EQ(tray->title, std::nullopt);
}

TEST(ShellSetup, StartMinimizedHidesMainOnly) {
    // Setup is held back because it reads the setting while it runs: the file has to exist before
    // the call.
    FakeApp pre(FakeApp::Setup::Skip);
    // Write the settings file, then run setup on that same fake.
    ASSERT_TRUE(set_start_minimized(pre.app(), true));
    ASSERT_TRUE(setup_application(pre.app()));
    EXPECT_FALSE(pre.fake->window("main")->visible);
    auto ops = pre.fake->window_ops();
    ASSERT_FALSE(ops.empty());
    // Hiding main must be the first window operation of all, ahead of the click-through calls on
    // the extra windows. The remaining checks show that starting minimized skips no other part of
    // setup.
    EXPECT_EQ(ops[0].label, "main");
    EXPECT_EQ(ops[0].op.kind, WindowOpKind::Hide);
    EXPECT_EQ(pre.fake->built_windows().size(), 3u);
    EXPECT_TRUE(pre.fake->tray());
    EXPECT_EQ(pre.fake->shortcut_accelerators().size(), 4u);

    // "Show/Hide" brings it back.
    ASSERT_TRUE(pre.fake->click_menu("toggle"));
    EXPECT_TRUE(pre.fake->window("main")->visible);
}

TEST(ShellSetup, PassedOverFailures) {
    FakeApp a(FakeApp::Setup::Skip);
    ASSERT_TRUE(set_start_minimized(a.app(), true));
    // Failures are keyed by operation, window and action, so only these two calls fail. Neither is
    // worth giving up the start for: main merely stays visible, and the toast's input setting is
    // passed over. The same click-through failure on either highlight window does abort setup, as
    // AbortingFailures shows.
    a.fake->set_failure("window_op:main:hide", "cannot hide");
    a.fake->set_failure("window_op:timer-toast:click_through", "cannot change input");
    auto s = setup_application(a.app());
    EXPECT_TRUE(s) << s.error();
    EXPECT_TRUE(a.fake->window("main")->visible);
}

TEST(ShellSetup, AbortingFailures) {
    // Each key breaks one step in a fresh fake. The menu item keys cover both an entry of the tray
    // menu and a preset inside the submenu.
    for (const char* key : {"build_window:cursor-highlight", "build_window:cursor-circle-highlight",
                            "build_window:timer-toast", "window_op:cursor-highlight:click_through",
                            "window_op:cursor-circle-highlight:click_through", "new_menu_item:quit",
                            "new_menu_item:timer_60", "new_separator", "new_submenu", "submenu_append",
                            "new_menu", "build_tray"}) {
        SCOPED_TRACE(key);
        FakeApp a(FakeApp::Setup::Skip);
        a.fake->set_failure(key, "broken");
        auto s = setup_application(a.app());
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error(), "broken");
        // The steps broken here come before any thread is started or shortcut registered, so an
        // aborted setup must leave neither behind.
        EXPECT_TRUE(a.fake->shortcut_accelerators().empty());
        EXPECT_EQ(a.fake->thread_count(), 0u);
    }
}

TEST(ShellSetup, ShortcutFailureLinesAndTheRestStillRegistered) {
    FakeApp a(FakeApp::Setup::Skip);
    // The first and last of the four registrations fail, which shows that a failure neither stops
    // those after it nor undoes those between.
    a.fake->set_failure("register_shortcut:Control+Shift+D", "already grabbed");
    a.fake->set_failure("register_shortcut:Control+Shift+Slash", "already grabbed");
    ASSERT_TRUE(setup_application(a.app()));
    // The messages use a display name, not the accelerator passed to the platform: the Slash
    // shortcut is reported as "Ctrl+Shift+?", although its menu item shows "Ctrl+Shift+/".
    EXPECT_EQ(a.fake->stderr_text(),
              "Failed to register global shortcut Ctrl+Shift+D: already grabbed. You can still use the tray icon.\n"
              "Failed to register global shortcut Ctrl+Shift+?: already grabbed. You can still use the tray icon.\n");
    EXPECT_EQ(a.fake->shortcut_accelerators(), (std::vector<std::string>{"Control+Shift+C", "Control+Shift+X"}));
}

TEST(ShellSetup, WithoutACompositorANotificationSaysHowToHideTheOverlay) {
    for (bool composited : {true, false}) {
        SCOPED_TRACE(composited);
        FakeApp a(FakeApp::Setup::Skip);
        // This has to be set before setup runs, because the notification is raised during setup.
        a.fake->set_composited(composited);
        ASSERT_TRUE(setup_application(a.app()));
        const auto notes = a.fake->notifications();
        if (composited) {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].title, "Inkveil");
        // Only key phrases are looked for, so the wording around them can change, but the text
        // must keep naming the cause and both ways of hiding the overlay.
        EXPECT_NE(notes[0].body.find("needs a compositing manager"), std::string::npos) << notes[0].body;
        EXPECT_NE(notes[0].body.find("Ctrl+Shift+D"), std::string::npos) << notes[0].body;
        EXPECT_NE(notes[0].body.find("tray"), std::string::npos) << notes[0].body;
        EXPECT_EQ(notes[0].sound, "");
        // Raised once the tray and the shortcut it names exist.
        const auto log = a.fake->log();
        EXPECT_GT(at(log, "show_notification Inkveil"), at(log, "register_shortcut Control+Shift+D"));
        EXPECT_GT(at(log, "show_notification Inkveil"), at(log, "build_tray"));
    }
}

TEST(ShellSetupDeath, ThreadThatCannotStartEndsTheProgram) {
    FakeApp a(FakeApp::Setup::Skip);
    a.fake->set_failure("start_thread", "no threads");
    // A thread that cannot start is not returned as a setup error like the failures above; the
    // process ends. EXPECT_DEATH runs the statement in a child process and matches the text
    // against its stderr.
    EXPECT_DEATH((void)setup_application(a.app()), "failed to spawn thread");
}

TEST(ShellSetupDeath, UndecodableIconEndsTheProgram) {
    // A failed decode is passed in directly, so no broken icon file is needed. The message must
    // name the icon as well as the decoder's own error.
    EXPECT_DEATH(expect_tray_icon_image(platform::fail("not a PNG")), "icons/32x32.png: not a PNG");
}

}  // namespace
}  // namespace inkveil
