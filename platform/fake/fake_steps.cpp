// The fake's bare steps: each records what it was asked and answers from its
// records, unless a failure was injected for it (see FakePlatform::step).
#include <thread>

#include "platform/fake/fake_platform.hpp"

namespace platform::fake {

namespace {

std::string fmt_bool(bool b) { return b ? "true" : "false"; }

std::string fmt_rgba(Rgba c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// Gives a bare Error, which the steps below can return as a Status or as a Result of another type.
Error missing(const std::string& label) { return fail("window `" + label + "` no longer exists"); }

}  // namespace

// These names are the last part of the window_op failure keys and also appear in the log, so
// changing one breaks tests that inject or look for it, such as window_op:main:show.
std::string op_kind_name(WindowOpKind kind) {
    switch (kind) {
        case WindowOpKind::Show: return "show";
        case WindowOpKind::Hide: return "hide";
        case WindowOpKind::Move: return "move";
        case WindowOpKind::Focus: return "focus";
        case WindowOpKind::SetClickThrough: return "click_through";
        case WindowOpKind::SetWindowBackground: return "window_background";
        case WindowOpKind::SetPageBackground: return "page_background";
    }
    return "?";
}

// ---------------------------------------------------------------- windows

Status FakePlatform::do_build_window(const WindowDecl& decl) {
    return step({"build_window", decl.label}, [&]() -> Status {
        // An injected failure is tested before this, inside step. A duplicate label is refused
        // before anything is recorded, so built_ and the log hold only windows that were really
        // made.
        if (windows_.count(decl.label)) return fail("a window with the label `" + decl.label + "` already exists");
        log_locked("build_window " + decl.label);
        built_.push_back(decl);
        FakeWindow w;
        w.decl = decl;
        w.visible = decl.visible;
        // A window declared focused but hidden starts without focus; it can gain it when it is
        // shown.
        w.focused = decl.visible && decl.focused;
        windows_[decl.label] = std::move(w);
        return ok();
    });
}

std::optional<WindowHandle> FakePlatform::do_lookup_window(std::string_view label) {
    std::lock_guard l(mu_);
    // Takes the lock directly rather than going through step, so a lookup cannot be made to fail
    // by injection and leaves no log line. The view becomes a string because windows_ is keyed by
    // std::string.
    if (!windows_.count(std::string(label))) return std::nullopt;
    return WindowHandle{std::string(label)};
}

Status FakePlatform::do_send_window_op(const WindowHandle& w, const WindowOp& op, Wait wait) {
    // Worked out before step because it serves both as the third part of the failure key and as
    // the word in the log line.
    const std::string kind = op_kind_name(op.kind);
    return step({"window_op", w.label, kind}, [&]() -> Status {
        auto it = windows_.find(w.label);
        if (it == windows_.end()) return missing(w.label);
        // Reached only when no failure was injected and the window exists, so window_ops lists the
        // operations that took effect. The wait mode is kept so a test can tell a posted operation
        // from a waited one.
        ops_.push_back({w.label, op, wait});
        FakeWindow& win = it->second;
        std::string line = "window_op " + w.label + " " + kind;
        switch (op.kind) {
            case WindowOpKind::Show:
                win.visible = true;
                // Showing also restores a minimized window; otherwise do_query_window_visible
                // would go on answering false after a show.
                win.minimized = false;
                // Focus comes with showing only if the declaration both accepts and asks for it.
                // If not, the flag keeps its earlier value rather than being cleared.
                if (win.decl.accept_focus && win.decl.focused) win.focused = true;
                break;
            case WindowOpKind::Hide:
                win.visible = false;
                win.focused = false;
                break;
            case WindowOpKind::Move:
                win.x = op.x;
                win.y = op.y;
                // Coordinates are stored as given, with no scaling; whether they were physical is
                // visible only in this line and in the recorded op.
                line += " " + std::to_string(op.x) + "," + std::to_string(op.y) + (op.physical ? " physical" : "");
                break;
            case WindowOpKind::Focus:
                // Changes this window's flag alone; the records of the other windows keep theirs.
                win.focused = true;
                break;
            case WindowOpKind::SetClickThrough:
                win.click_through = op.flag;
                line += " " + fmt_bool(op.flag);
                break;
            case WindowOpKind::SetWindowBackground:
                win.window_background = op.color;
                line += " " + fmt_rgba(op.color);
                break;
            case WindowOpKind::SetPageBackground:
                win.page_background = op.color;
                line += " " + fmt_rgba(op.color);
                break;
        }
        log_locked(std::move(line));
        return ok();
    });
}

Result<bool> FakePlatform::do_query_window_visible(const WindowHandle& w) {
    return step({"query_window_visible", w.label}, [&]() -> Result<bool> {
        auto it = windows_.find(w.label);
        if (it == windows_.end()) return missing(w.label);
        // A minimized window counts as not visible: visible true with minimized true gives false,
        // until a show clears the second flag.
        return it->second.visible && !it->second.minimized;
    });
}

Result<double> FakePlatform::do_query_scale_factor(const WindowHandle& w) {
    // The handle serves only to build the failure key. One scale is shared by all windows, and an
    // unknown label gets it too.
    return step({"query_scale_factor", w.label}, [&]() -> Result<double> { return scale_; });
}

Result<PhysicalPoint> FakePlatform::do_read_cursor_position() {
    return step({"read_cursor_position"}, [&]() -> Result<PhysicalPoint> { return cursor_; });
}

Result<PhysicalRect> FakePlatform::do_work_area() {
    return step({"work_area"}, [&]() -> Result<PhysicalRect> { return work_area_; });
}

bool FakePlatform::do_screen_composited() {
    // The interface returns a plain bool here, so there is no way to report an injected failure
    // and step is not used.
    std::lock_guard l(mu_);
    return composited_;
}

// ---------------------------------------------------------------- pages

void FakePlatform::do_emit_event(const std::string& name, const nlohmann::json& payload) {
    // An injected failure drops the event, as a page gone away would.
    (void)step({"emit_event", name}, [&]() -> Status {
        // Events are kept for the whole application, not per window, and are accepted even when no
        // window exists.
        events_.push_back({name, payload});
        log_locked("emit_event " + name + " " + payload.dump());
        return ok();
    });
}

Status FakePlatform::do_eval_page_script(const WindowHandle& w, std::string script) {
    return step({"eval_page_script", w.label}, [&]() -> Status {
        if (!windows_.count(w.label)) return missing(w.label);
        // Logged before the script is moved into the record on the next line; the other way round,
        // the log would get a moved-from string.
        log_locked("eval_page_script " + w.label + " " + script);
        scripts_.push_back({w.label, std::move(script)});
        return ok();
    });
}

// ---------------------------------------------------------------- menus

Status FakePlatform::do_new_menu_entry(const MenuItemRef& entry) {
    // Indexed by the numeric value of MenuKind, so the names must stay in the order of its
    // enumerators: 0 for an item, 1 for a separator, 2 for a submenu. A new kind needs a name
    // here, or the index runs past the end.
    static constexpr const char* kinds[] = {"new_menu_item", "new_separator", "new_submenu"};
    const std::string kind = kinds[static_cast<int>(entry->kind)];
    std::vector<std::string> key{kind};
    // A separator is keyed by its kind alone, so a failure set for new_separator hits whichever
    // one is made next, while an item can be singled out as new_menu_item:id.
    if (entry->kind != MenuKind::Separator) key.push_back(entry->id);
    return step(key, [&]() -> Status {
        log_locked(entry->kind == MenuKind::Separator ? kind : kind + " " + entry->id);
        // Keeps the same shared entry the caller gets, so menu_item shows later changes to its
        // text and enabled state.
        items_.push_back(entry);
        return ok();
    });
}

Status FakePlatform::do_new_menu(const Menu& menu) {
    return step({"new_menu"}, [&]() -> Status {
        // Logs the number of top-level entries, without those inside submenus. The menu itself is
        // not stored here; tests reach it through the tray that was built with it.
        log_locked("new_menu " + std::to_string(menu.entries.size()));
        return ok();
    });
}

Status FakePlatform::do_submenu_append(const MenuItemRef& submenu, const MenuItemRef& item) {
    // Reads the submenu's id without a null check; Platform::submenu_append has already refused
    // null entries and entries of another kind.
    return step({"submenu_append", submenu->id}, [&]() -> Status {
        // The entry is shared, so a tray menu that already contains this submenu offers the new
        // item at the next click.
        submenu->children.push_back(item);
        log_locked("submenu_append " + submenu->id + " " + item->id);
        return ok();
    });
}

Status FakePlatform::do_set_item_text(const MenuItemRef& item, std::string text) {
    return step({"set_item_text", item->id}, [&]() -> Status {
        log_locked("set_item_text " + item->id + " " + text);
        item->text = std::move(text);
        return ok();
    });
}

Status FakePlatform::do_set_item_enabled(const MenuItemRef& item, bool enabled) {
    return step({"set_item_enabled", item->id}, [&]() -> Status {
        log_locked("set_item_enabled " + item->id + " " + fmt_bool(enabled));
        // activate_menu_entry reads this same field, so the change decides whether the next
        // click_menu gets through.
        item->enabled = enabled;
        return ok();
    });
}

// ---------------------------------------------------------------- tray

Result<TrayRef> FakePlatform::do_build_tray(TrayDecl decl) {
    return step({"build_tray"}, [&]() -> Result<TrayRef> {
        auto tray = std::make_shared<TrayIcon>();
        // Copied before decl is moved into the tray. The starting icon is not added to
        // icon_history, which holds later changes only.
        tray->icon = decl.icon;
        tray->decl = std::move(decl);
        // The newest tray goes to the back, which is the one that tray, tray_menu and click_menu
        // use; earlier ones stay in the list.
        trays_.push_back(tray);
        log_locked("build_tray");
        return TrayRef(tray);
    });
}

Status FakePlatform::do_set_tray_title(const TrayRef& tray, std::optional<std::string> title) {
    return step({"set_tray_title"}, [&]() -> Status {
        log_locked("set_tray_title " + (title ? "\"" + *title + "\"" : std::string("none")));
        // Copied here and moved into the history on the next line, so the order matters. A title
        // of nullopt is recorded too, as a removal of the title.
        tray->title = title;
        tray->title_history.push_back(std::move(title));
        return ok();
    });
}

Status FakePlatform::do_set_tray_icon(const TrayRef& tray, const IconPixels& icon) {
    return step({"set_tray_icon"}, [&]() -> Status {
        log_locked("set_tray_icon " + std::to_string(icon.width) + "x" + std::to_string(icon.height));
        tray->icon = icon;
        tray->icon_history.push_back(icon);
        return ok();
    });
}

Result<std::optional<PhysicalRect>> FakePlatform::do_tray_icon_rect(const TrayRef&) {
    // An unset rectangle is a successful answer holding nullopt, distinct from the error an
    // injected failure gives. The same rectangle is given for whichever tray is asked about.
    return step({"tray_icon_rect"}, [&]() -> Result<std::optional<PhysicalRect>> { return tray_rect_; });
}

// ---------------------------------------------------------------- other services

Status FakePlatform::do_register_shortcut(std::string accelerator, ShortcutHandler handler) {
    return step({"register_shortcut", accelerator}, [&]() -> Status {
        log_locked("register_shortcut " + accelerator);
        // The failure key copied the accelerator before this body runs, so moving it here is
        // harmless. A repeated accelerator is accepted and appended, and fire_shortcut then picks
        // the later one.
        shortcuts_.push_back({std::move(accelerator), std::move(handler)});
        return ok();
    });
}

Status FakePlatform::do_show_notification(std::string title, std::string body, std::string sound) {
    return step({"show_notification"}, [&]() -> Status {
        log_locked("show_notification " + title + " | " + body + " | " + sound);
        notifications_.push_back({std::move(title), std::move(body), std::move(sound)});
        return ok();
    });
}

Status FakePlatform::do_open_url(std::string url) {
    return step({"open_url"}, [&]() -> Status {
        // Nothing is opened; the log line is the only trace of the call.
        log_locked("open_url " + url);
        return ok();
    });
}

Result<std::string> FakePlatform::do_app_data_dir() {
    return step({"app_data_dir"}, [&]() -> Result<std::string> {
        // An unset directory gives this error from the records themselves, separately from a
        // failure injected under app_data_dir.
        if (!data_dir_) return fail("unknown path");
        return *data_dir_;
    });
}

Result<std::string> FakePlatform::do_app_config_dir() {
    return step({"app_config_dir"}, [&]() -> Result<std::string> {
        if (!config_dir_) return fail("unknown path");
        return *config_dir_;
    });
}

Status FakePlatform::do_start_thread(std::function<void()> body) {
    ThreadMode mode = ThreadMode::Record;
    // Records the body and reads the mode under one hold of mu_, then lets go. The body must run
    // after that, because its first logged call would otherwise wait for a lock its own thread
    // holds.
    Status recorded = step({"start_thread"}, [&]() -> Status {
        log_locked("start_thread");
        threads_.push_back(body);
        mode = thread_mode_;
        return ok();
    });
    if (!recorded) return recorded;
    auto guarded = [body = std::move(body)] {
        // StopThread is how a sleep hook breaks out of a body that loops for ever. Only that type
        // is caught; anything else thrown goes on to the caller or, on a real thread, ends the
        // process.
        try {
            body();
        } catch (const StopThread&) {
        }
    };
    // The body has finished by the time start_thread returns. In Record mode neither branch is
    // taken and the body is merely kept.
    if (mode == ThreadMode::RunInline) guarded();
    if (mode == ThreadMode::RunReal) {
        // The thread shares ownership of the counter instead of reaching it through this, so it
        // can still count itself out after the platform is destroyed.
        auto live = live_threads_;
        // Raised before the thread starts, so live_threads cannot read 0 while a started thread
        // has yet to get going.
        live->fetch_add(1);
        std::thread([guarded = std::move(guarded), live]() mutable {
            {
                auto run = std::move(guarded);
                run();
            }  // the body and the handles it holds are gone before it counts as ended
            live->fetch_sub(1);
        }).detach();
    }
    return ok();
}

void FakePlatform::do_sleep_for(std::chrono::nanoseconds d) {
    std::function<void(std::chrono::nanoseconds)> hook;
    {
        std::lock_guard l(mu_);
        // No real time passes: a sleep of five seconds moves the clock by five seconds and returns
        // at once.
        now_ += d;
        sleeps_.push_back(d);
        hook = sleep_hook_;
    }
    // Called on a copy and outside the lock, so the hook may use the platform, replace itself or
    // throw StopThread. The sleep is already recorded by then, so the one that ends a loop is
    // counted too.
    if (hook) hook(d);
}

Instant FakePlatform::do_monotonic_now() {
    std::lock_guard l(mu_);
    return now_;
}

void FakePlatform::do_exit_application(int code) {
    std::lock_guard l(mu_);
    log_locked("exit_application " + std::to_string(code));
    // Only recorded, so unlike a real exit the call comes back and the code after it runs. A
    // second exit overwrites the code, while the log keeps both.
    exit_code_ = code;
}

void FakePlatform::do_print_stderr(std::string_view text) {
    std::lock_guard l(mu_);
    log_locked("stderr " + std::string(text));
    // Texts are joined with nothing between them, so line ends must come from the caller; the real
    // standard error is not written to.
    stderr_ += text;
}

void FakePlatform::state_registered(std::type_index type) {
    std::lock_guard l(mu_);
    // type_index::name gives a text that depends on the compiler, so tests should compare
    // registered_states rather than this line.
    log_locked(std::string("register_state ") + type.name());
    states_.push_back(type);
}

}  // namespace platform::fake
