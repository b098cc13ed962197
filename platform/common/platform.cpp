// The threading rule of every operation, and the tray's rule for a click.
#include <condition_variable>
#include <thread>

#include "platform/platform.hpp"

namespace platform {

namespace {

// Returned by both run_on_main_and_wait and post_or_fail when post_to_main refuses a job.
constexpr const char* kEnding = "the application is shutting down";

// Finds the entry with `id` below `entries`, with every entry on the way to it.
bool find_path(const std::vector<MenuItemRef>& entries, const std::string& id, std::vector<const MenuEntry*>& path) {
    // The search is depth first in menu order, so with a repeated id the first entry met wins, and
    // a submenu is matched before its children. Null entries are stepped over.
    for (const auto& e : entries) {
        if (!e) continue;
        // Pushed before the test and popped when neither the entry nor its children match, so a
        // failed search leaves path as it was. On success path runs from the outermost entry to
        // the match: for item b inside submenu a it ends as a, b.
        path.push_back(e.get());
        if (e->kind != MenuKind::Separator && e->id == id) return true;
        if (e->kind == MenuKind::Submenu && find_path(e->children, id, path)) return true;
        path.pop_back();
    }
    return false;
}

MenuItemRef new_entry(MenuKind kind, std::string id, std::string text, bool enabled,
                      std::optional<std::string> accelerator) {
    auto e = std::make_shared<MenuEntry>();
    e->kind = kind;
    e->id = std::move(id);
    e->text = std::move(text);
    e->enabled = enabled;
    e->accelerator = std::move(accelerator);
    return e;
}

}  // namespace

// Posts the job, then blocks until the job signals its end or main_answer_timeout passes. It is
// for other threads: on a main thread that queues its jobs, the wait would hold up the very thread
// that must run this one.
Status Platform::run_on_main_and_wait(std::function<void()> job) {
    // On the heap: the main thread may answer after the waiter has given up.
    struct Request {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto req = std::make_shared<Request>();
    bool posted = post_to_main([req, job = std::move(job)] {
        job();
        std::lock_guard lock(req->m);
        req->done = true;
        req->cv.notify_all();
    });
    if (!posted) return fail(kEnding);
    std::unique_lock lock(req->m);
    // The predicate covers spurious wake-ups and a job that ended before the wait began, as when
    // post_to_main runs it in place. A timeout does not withdraw the job, which may still run
    // later, so the job must own the data it uses.
    if (!req->cv.wait_for(lock, main_answer_timeout(), [&] { return req->done; })) {
        lock.unlock();
        main_answer_timed_out();
        return fail("the main thread did not answer in time");
    }
    return ok();
}

// Success means only that the job was accepted; whatever goes wrong inside it later does not reach
// the caller.
Status Platform::post_or_fail(std::function<void()> job) {
    if (!post_to_main(std::move(job))) return fail(kEnding);
    return ok();
}

// ---------------------------------------------------------------- windows

Status Platform::build_window(const WindowDecl& decl) {
    return on_main<Unit>([this, decl] { return do_build_window(decl); });
}

std::optional<WindowHandle> Platform::lookup_window(std::string_view label) { return do_lookup_window(label); }

Status Platform::send_window_op(const WindowHandle& w, const WindowOp& op, Wait wait) {
    if (on_main_thread()) return do_send_window_op(w, op, wait);
    // Without waiting, ok says the operation was posted, not that it worked: the job's own Status
    // is thrown away.
    if (wait == Wait::No) return post_or_fail([this, w, op] { (void)do_send_window_op(w, op, Wait::No); });
    return on_main<Unit>([this, w, op] { return do_send_window_op(w, op, Wait::Yes); });
}

Result<bool> Platform::query_window_visible(const WindowHandle& w) {
    return on_main<bool>([this, w] { return do_query_window_visible(w); });
}

// Asked directly on the calling thread, like the cursor position below, so these two do_ steps
// must cope with calls from other threads.
Result<double> Platform::query_scale_factor(const WindowHandle& w) { return do_query_scale_factor(w); }

Result<PhysicalPoint> Platform::read_cursor_position() { return do_read_cursor_position(); }

Result<PhysicalRect> Platform::work_area() {
    return on_main<PhysicalRect>([this] { return do_work_area(); });
}

bool Platform::screen_composited() {
    // An error from on_main reads as false, since a plain bool has no room for it.
    auto composited = on_main<bool>([this]() -> Result<bool> { return do_screen_composited(); });
    return composited && *composited;
}

// ---------------------------------------------------------------- pages

Status Platform::emit_event(std::string_view name, const nlohmann::json& payload) {
    // Posted even from the main thread, so with queued jobs an event keeps its place behind those
    // already waiting. The name is copied because the view may be dead when the job runs.
    return post_or_fail([this, name = std::string(name), payload] { do_emit_event(name, payload); });
}

Status Platform::eval_page_script(const WindowHandle& w, std::string script) {
    if (on_main_thread()) return do_eval_page_script(w, std::move(script));
    // Checked here because the posted job's result is dropped. A window that goes away between
    // this check and the job is not reported.
    if (!lookup_window(w.label)) return fail("window not found: " + w.label);
    return post_or_fail([this, w, script = std::move(script)]() mutable {
        (void)do_eval_page_script(w, std::move(script));
    });
}

// ---------------------------------------------------------------- menus

Result<MenuItemRef> Platform::new_menu_item(std::string id, std::string text, bool enabled,
                                            std::optional<std::string> accelerator) {
    auto e = new_entry(MenuKind::Item, std::move(id), std::move(text), enabled, std::move(accelerator));
    // The entry is built first and offered to the backend second; on a refusal it is dropped and
    // the caller gets only the error.
    if (auto st = do_new_menu_entry(e); !st) return propagate(st);
    return e;
}

Result<MenuItemRef> Platform::new_separator() {
    auto e = new_entry(MenuKind::Separator, {}, {}, true, std::nullopt);
    if (auto st = do_new_menu_entry(e); !st) return propagate(st);
    return e;
}

Result<MenuItemRef> Platform::new_submenu(std::string id, std::string text, bool enabled) {
    auto e = new_entry(MenuKind::Submenu, std::move(id), std::move(text), enabled, std::nullopt);
    if (auto st = do_new_menu_entry(e); !st) return propagate(st);
    return e;
}

Result<MenuRef> Platform::new_menu(std::vector<MenuItemRef> entries) {
    // Checked before the move, so a list with a null entry makes no menu at all. An empty list is
    // accepted.
    for (const auto& e : entries)
        if (!e) return fail("no menu item");
    auto menu = std::make_shared<Menu>();
    menu->entries = std::move(entries);
    if (auto st = do_new_menu(*menu); !st) return propagate(st);
    return menu;
}

Status Platform::submenu_append(const MenuItemRef& submenu, const MenuItemRef& item) {
    // The kind matters because find_path descends only into submenus; an item put below any other
    // entry could not be clicked.
    if (!submenu || submenu->kind != MenuKind::Submenu) return fail("not a submenu");
    if (!item) return fail("no menu item");
    return on_main<Unit>([this, submenu, item] { return do_submenu_append(submenu, item); });
}

Status Platform::set_item_text(const MenuItemRef& item, std::string text) {
    if (!item) return fail("no menu item");
    return on_main<Unit>([this, item, text = std::move(text)] { return do_set_item_text(item, text); });
}

Status Platform::set_item_enabled(const MenuItemRef& item, bool enabled) {
    if (!item) return fail("no menu item");
    return on_main<Unit>([this, item, enabled] { return do_set_item_enabled(item, enabled); });
}

// True means the handler was called, even if it threw a std::exception. A disabled submenu blocks
// what is inside it: with a disabled and its item b enabled, the path a, b fails at a, so clicking
// b returns false.
bool Platform::activate_menu_entry(const Menu& menu, const MenuHandler& handler, const std::string& id) {
    std::vector<const MenuEntry*> path;
    // The order of the tests matters: path.back() is valid only once find_path has succeeded. A
    // submenu's id can be found too, but it is refused here because only items act.
    if (!handler || !find_path(menu.entries, id, path) || path.back()->kind != MenuKind::Item) return false;
    for (const MenuEntry* e : path)
        if (!e->enabled) return false;
    try {
        handler(handle(), id);
    } catch (const std::exception& e) {
        print_stderr("tray menu handler failed: " + std::string(e.what()) + "\n");
    }
    return true;
}

// ---------------------------------------------------------------- tray

Result<TrayRef> Platform::build_tray(TrayDecl decl) {
    return on_main<TrayRef>([this, decl = std::move(decl)] { return do_build_tray(decl); });
}

Status Platform::set_tray_title(const TrayRef& tray, std::optional<std::string> title) {
    if (!tray) return fail("no tray icon");
    return on_main<Unit>([this, tray, title = std::move(title)] { return do_set_tray_title(tray, title); });
}

Status Platform::set_tray_icon(const TrayRef& tray, const IconPixels& icon) {
    if (!tray) return fail("no tray icon");
    return on_main<Unit>([this, tray, icon] { return do_set_tray_icon(tray, icon); });
}

Result<std::optional<PhysicalRect>> Platform::tray_icon_rect(const TrayRef& tray) {
    if (!tray) return fail("no tray icon");
    return on_main<std::optional<PhysicalRect>>([this, tray] { return do_tray_icon_rect(tray); });
}

// ---------------------------------------------------------------- other services

Status Platform::register_shortcut(std::string accelerator, ShortcutHandler handler) {
    if (!handler) return fail("no handler for shortcut " + accelerator);
    return on_main<Unit>([this, accelerator = std::move(accelerator), handler = std::move(handler)] {
        return do_register_shortcut(accelerator, handler);
    });
}

Status Platform::show_notification(std::string title, std::string body, std::string sound) {
    return do_show_notification(std::move(title), std::move(body), std::move(sound));
}

Status Platform::open_url(std::string url) { return do_open_url(std::move(url)); }

void Platform::exit_application(int code) {
    if (on_main_thread()) return do_exit_application(code);
    // The main thread ends the process (or already does); this caller never goes on.
    (void)post_to_main([this, code] { do_exit_application(code); });
    // Sleeping for ever keeps the code after the call from running on this thread. This holds with
    // the fake's main queue too, where do_exit_application merely records the code and returns.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace platform
