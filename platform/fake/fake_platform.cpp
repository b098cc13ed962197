#include "platform/fake/fake_platform.hpp"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace platform::fake {

namespace {

std::mutex last_run_mu;
LastRun last_run_value;

std::string fmt_bool(bool b) { return b ? "true" : "false"; }

std::string fmt_rgba(Rgba c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// Finds the entry with `id` below `entries`, with every entry on the way to it.
bool find_path(const std::vector<MenuItemRef>& entries, const std::string& id, std::vector<MenuItemRef>& path) {
    for (const auto& e : entries) {
        path.push_back(e);
        if (e->kind != MenuKind::Separator && e->id == id) return true;
        if (e->kind == MenuKind::Submenu && find_path(e->children, id, path)) return true;
        path.pop_back();
    }
    return false;
}

}  // namespace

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

// The main thread's FIFO of calls made on other threads (see use_main_queue).
struct FakePlatform::MainQueue {
    std::atomic<bool> on{false};
    mutable std::mutex m;
    std::thread::id main_id;
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
    std::deque<std::function<void()>> items;
    std::size_t runs = 0;
    std::size_t timeouts = 0;
};

std::shared_ptr<FakePlatform> FakePlatform::create() { return std::shared_ptr<FakePlatform>(new FakePlatform()); }

FakePlatform::FakePlatform() : now_(Instant{} + std::chrono::hours(1000)), queue_(std::make_shared<MainQueue>()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "inkveil-fake-XXXXXX").string();
    if (char* made = ::mkdtemp(tmpl.data())) config_root_ = made;
    config_dir_ = config_root_ + "/com.fernwick.inkveil";
}

FakePlatform::~FakePlatform() {
    if (!config_root_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(config_root_, ec);
    }
}

// ---------------------------------------------------------------- scene

void FakePlatform::set_failure(const std::string& key, std::string message, int times) {
    std::lock_guard l(mu_);
    failures_[key] = Failure{std::move(message), times};
}

void FakePlatform::clear_failures() {
    std::lock_guard l(mu_);
    failures_.clear();
}

std::optional<Error> FakePlatform::failure_locked(const std::vector<std::string>& parts) {
    std::string key;
    std::optional<Error> found;
    // The most specific key wins.
    for (const auto& p : parts) {
        key += key.empty() ? p : ":" + p;
        auto it = failures_.find(key);
        if (it != failures_.end() && it->second.times != 0) {
            found = Error{it->second.message};
            if (it->second.times > 0) --it->second.times;
        }
    }
    if (found) log_locked("failed " + key + ": " + found->message);
    return found;
}

void FakePlatform::add_window(WindowDecl decl) {
    std::lock_guard l(mu_);
    FakeWindow w;
    w.visible = decl.visible;
    w.focused = decl.visible && decl.focused;
    std::string label = decl.label;
    w.decl = std::move(decl);
    windows_[label] = std::move(w);
}

void FakePlatform::remove_window(const std::string& label) {
    std::lock_guard l(mu_);
    windows_.erase(label);
}

void FakePlatform::set_minimized(const std::string& label, bool minimized) {
    std::lock_guard l(mu_);
    auto it = windows_.find(label);
    if (it != windows_.end()) it->second.minimized = minimized;
}

void FakePlatform::set_config_dir(std::optional<std::string> dir) {
    std::lock_guard l(mu_);
    config_dir_ = std::move(dir);
}

void FakePlatform::advance(std::chrono::nanoseconds d) {
    std::lock_guard l(mu_);
    now_ += d;
}

void FakePlatform::set_cursor(PhysicalPoint p) {
    std::lock_guard l(mu_);
    cursor_ = p;
}

void FakePlatform::set_scale_factor(double s) {
    std::lock_guard l(mu_);
    scale_ = s;
}

void FakePlatform::set_work_area(PhysicalRect r) {
    std::lock_guard l(mu_);
    work_area_ = r;
}

void FakePlatform::set_composited(bool composited) {
    std::lock_guard l(mu_);
    composited_ = composited;
}

void FakePlatform::set_tray_rect(std::optional<PhysicalRect> r) {
    std::lock_guard l(mu_);
    tray_rect_ = r;
}

void FakePlatform::set_thread_mode(ThreadMode m) {
    std::lock_guard l(mu_);
    thread_mode_ = m;
}

void FakePlatform::set_sleep_hook(std::function<void(std::chrono::nanoseconds)> hook) {
    std::lock_guard l(mu_);
    sleep_hook_ = std::move(hook);
}

// ---------------------------------------------------------------- main thread

void FakePlatform::use_main_queue(std::chrono::milliseconds answer_timeout) {
    std::lock_guard l(queue_->m);
    queue_->main_id = std::this_thread::get_id();
    queue_->timeout = answer_timeout;
    queue_->on.store(true);
}

bool FakePlatform::off_main() const {
    if (!queue_->on.load()) return false;
    std::lock_guard l(queue_->m);
    return std::this_thread::get_id() != queue_->main_id;
}

void FakePlatform::post_to_main(std::function<void()> fn) {
    std::lock_guard l(queue_->m);
    queue_->items.push_back(std::move(fn));
}

template <class T>
Result<T> FakePlatform::call_on_main(std::function<Result<T>()> fn) {
    // On the heap: a waiter that gave up leaves the late answer a live home.
    struct Request {
        std::mutex m;
        std::condition_variable cv;
        std::optional<Result<T>> result;
    };
    auto req = std::make_shared<Request>();
    std::chrono::milliseconds timeout;
    {
        std::lock_guard l(queue_->m);
        timeout = queue_->timeout;
        queue_->items.push_back([req, fn = std::move(fn)] {
            Result<T> r = fn();
            std::lock_guard lock(req->m);
            req->result.emplace(std::move(r));
            req->cv.notify_all();
        });
    }
    std::unique_lock lock(req->m);
    if (!req->cv.wait_for(lock, timeout, [&] { return req->result.has_value(); })) {
        std::lock_guard l(queue_->m);
        ++queue_->timeouts;
        return platform::fail("the main thread did not answer in time");
    }
    return std::move(*req->result);
}

std::size_t FakePlatform::drain_main_queue() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard l(queue_->m);
        batch.swap(queue_->items);
    }
    // Run outside the lock: a call may queue more.
    for (auto& fn : batch) fn();
    std::lock_guard l(queue_->m);
    queue_->runs += batch.size();
    return batch.size();
}

std::size_t FakePlatform::main_queue_runs() const {
    std::lock_guard l(queue_->m);
    return queue_->runs;
}

std::size_t FakePlatform::main_queue_timeouts() const {
    std::lock_guard l(queue_->m);
    return queue_->timeouts;
}

std::size_t FakePlatform::live_threads() const { return live_threads_->load(); }

// ---------------------------------------------------------------- acting

bool FakePlatform::click_menu(const std::string& id) {
    MenuHandler handler;
    {
        std::lock_guard l(mu_);
        if (trays_.empty() || !trays_.back()->decl.menu) return false;
        std::vector<MenuItemRef> path;
        if (find_path(trays_.back()->decl.menu->entries, id, path)) {
            for (const auto& e : path)
                if (!e->enabled) return false;
            if (path.back()->kind != MenuKind::Item) return false;
        }
        handler = trays_.back()->decl.on_menu;
        log_locked("menu_click " + id);
    }
    if (!handler) return false;
    handler(handle(), id);
    return true;
}

bool FakePlatform::fire_shortcut(const std::string& accelerator, ShortcutState state) {
    ShortcutHandler handler;
    {
        std::lock_guard l(mu_);
        for (const auto& s : shortcuts_)
            if (s.accelerator == accelerator) handler = s.handler;
    }
    if (!handler) return false;
    handler(handle(), state);
    return true;
}

void FakePlatform::release_handlers() {
    std::vector<std::function<void()>> threads;
    std::vector<RecordedShortcut> shortcuts;
    std::vector<TrayRef> trays;
    {
        std::lock_guard l(mu_);
        threads.swap(threads_);
        shortcuts.swap(shortcuts_);
        for (auto& t : trays_) t->decl.on_menu = nullptr;
        sleep_hook_ = nullptr;
    }
    // Destroyed outside the lock: their contexts may hold the last handles.
}

// ---------------------------------------------------------------- reading

std::vector<std::string> FakePlatform::log() const {
    std::lock_guard l(mu_);
    return log_;
}

std::vector<RecordedOp> FakePlatform::window_ops() const {
    std::lock_guard l(mu_);
    return ops_;
}

std::vector<RecordedOp> FakePlatform::window_ops(const std::string& label) const {
    std::lock_guard l(mu_);
    std::vector<RecordedOp> out;
    for (const auto& o : ops_)
        if (o.label == label) out.push_back(o);
    return out;
}

std::vector<RecordedEvent> FakePlatform::events() const {
    std::lock_guard l(mu_);
    return events_;
}

std::vector<RecordedScript> FakePlatform::scripts() const {
    std::lock_guard l(mu_);
    return scripts_;
}

std::vector<RecordedNotification> FakePlatform::notifications() const {
    std::lock_guard l(mu_);
    return notifications_;
}

std::vector<std::string> FakePlatform::shortcut_accelerators() const {
    std::lock_guard l(mu_);
    std::vector<std::string> out;
    for (const auto& s : shortcuts_) out.push_back(s.accelerator);
    return out;
}

std::vector<std::type_index> FakePlatform::registered_states() const {
    std::lock_guard l(mu_);
    return states_;
}

std::vector<WindowDecl> FakePlatform::built_windows() const {
    std::lock_guard l(mu_);
    return built_;
}

std::optional<FakeWindow> FakePlatform::window(const std::string& label) const {
    std::lock_guard l(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

std::string FakePlatform::stderr_text() const {
    std::lock_guard l(mu_);
    return stderr_;
}

std::optional<int> FakePlatform::exit_code() const {
    std::lock_guard l(mu_);
    return exit_code_;
}

std::size_t FakePlatform::thread_count() const {
    std::lock_guard l(mu_);
    return threads_.size();
}

std::vector<std::chrono::nanoseconds> FakePlatform::sleeps() const {
    std::lock_guard l(mu_);
    return sleeps_;
}

TrayRef FakePlatform::tray() const {
    std::lock_guard l(mu_);
    return trays_.empty() ? nullptr : trays_.back();
}

MenuRef FakePlatform::tray_menu() const {
    std::lock_guard l(mu_);
    return trays_.empty() ? nullptr : trays_.back()->decl.menu;
}

MenuItemRef FakePlatform::menu_item(const std::string& id) const {
    std::lock_guard l(mu_);
    for (const auto& i : items_)
        if (i->kind != MenuKind::Separator && i->id == id) return i;
    return nullptr;
}

// ---------------------------------------------------------------- windows

Status FakePlatform::build_window(const WindowDecl& decl) {
    if (off_main()) return call_on_main<Unit>([this, decl] { return build_window(decl); });
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"build_window", decl.label})) return *e;
    if (windows_.count(decl.label)) return platform::fail("a window with the label `" + decl.label + "` already exists");
    log_locked("build_window " + decl.label);
    built_.push_back(decl);
    FakeWindow w;
    w.decl = decl;
    w.visible = decl.visible;
    w.focused = decl.visible && decl.focused;
    windows_[decl.label] = std::move(w);
    return ok();
}

std::optional<WindowHandle> FakePlatform::lookup_window(std::string_view label) {
    std::lock_guard l(mu_);
    if (!windows_.count(std::string(label))) return std::nullopt;
    return WindowHandle{std::string(label)};
}

Status FakePlatform::send_window_op(const WindowHandle& w, const WindowOp& op, Wait wait) {
    if (off_main()) {
        if (wait == Wait::Yes) return call_on_main<Unit>([this, w, op] { return send_window_op(w, op, Wait::Yes); });
        post_to_main([this, w, op] { (void)send_window_op(w, op, Wait::No); });
        return ok();
    }
    std::lock_guard l(mu_);
    std::string kind = op_kind_name(op.kind);
    if (auto e = failure_locked({"window_op", w.label, kind})) return *e;
    auto it = windows_.find(w.label);
    if (it == windows_.end()) return platform::fail("window `" + w.label + "` no longer exists");
    ops_.push_back({w.label, op, wait});
    FakeWindow& win = it->second;
    std::string line = "window_op " + w.label + " " + kind;
    switch (op.kind) {
        case WindowOpKind::Show:
            win.visible = true;
            win.minimized = false;
            if (win.decl.accept_focus && win.decl.focused) win.focused = true;
            break;
        case WindowOpKind::Hide:
            win.visible = false;
            win.focused = false;
            break;
        case WindowOpKind::Move:
            win.x = op.x;
            win.y = op.y;
            line += " " + std::to_string(op.x) + "," + std::to_string(op.y) + (op.physical ? " physical" : "");
            break;
        case WindowOpKind::Focus:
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
}

Result<bool> FakePlatform::query_window_visible(const WindowHandle& w) {
    if (off_main()) return call_on_main<bool>([this, w] { return query_window_visible(w); });
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"query_window_visible", w.label})) return *e;
    auto it = windows_.find(w.label);
    if (it == windows_.end()) return platform::fail("window `" + w.label + "` no longer exists");
    return it->second.visible && !it->second.minimized;
}

// Answered on any thread, as the backend answers it from its own copy.
Result<double> FakePlatform::query_scale_factor(const WindowHandle& w) {
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"query_scale_factor", w.label})) return *e;
    return scale_;
}

// Answered on any thread, as the backend asks the X server on the caller's thread.
Result<PhysicalPoint> FakePlatform::read_cursor_position() {
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"read_cursor_position"})) return *e;
    return cursor_;
}

Result<PhysicalRect> FakePlatform::work_area() {
    if (off_main()) return call_on_main<PhysicalRect>([this] { return work_area(); });
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"work_area"})) return *e;
    return work_area_;
}

bool FakePlatform::screen_composited() {
    std::lock_guard l(mu_);
    return composited_;
}

// ---------------------------------------------------------------- pages

Status FakePlatform::emit_event(std::string_view name, const nlohmann::json& payload) {
    if (off_main()) {
        post_to_main([this, name = std::string(name), payload] { (void)emit_event(name, payload); });
        return ok();
    }
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"emit_event", std::string(name)})) return *e;
    events_.push_back({std::string(name), payload});
    log_locked("emit_event " + std::string(name) + " " + payload.dump());
    return ok();
}

Status FakePlatform::eval_page_script(const WindowHandle& w, std::string script) {
    if (off_main()) {
        post_to_main([this, w, script = std::move(script)]() mutable { (void)eval_page_script(w, std::move(script)); });
        return ok();
    }
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"eval_page_script", w.label})) return *e;
    if (!windows_.count(w.label)) return platform::fail("window `" + w.label + "` no longer exists");
    log_locked("eval_page_script " + w.label + " " + script);
    scripts_.push_back({w.label, std::move(script)});
    return ok();
}

// ---------------------------------------------------------------- menus

Result<MenuItemRef> FakePlatform::new_menu_item(std::string id, std::string text, bool enabled,
                                                std::optional<std::string> accelerator) {
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"new_menu_item", id})) return *e;
    auto item = std::make_shared<MenuEntry>();
    item->kind = MenuKind::Item;
    item->id = std::move(id);
    item->text = std::move(text);
    item->enabled = enabled;
    item->accelerator = std::move(accelerator);
    log_locked("new_menu_item " + item->id);
    items_.push_back(item);
    return item;
}

Result<MenuItemRef> FakePlatform::new_separator() {
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"new_separator"})) return *e;
    auto item = std::make_shared<MenuEntry>();
    item->kind = MenuKind::Separator;
    log_locked("new_separator");
    items_.push_back(item);
    return item;
}

Result<MenuItemRef> FakePlatform::new_submenu(std::string id, std::string text, bool enabled) {
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"new_submenu", id})) return *e;
    auto item = std::make_shared<MenuEntry>();
    item->kind = MenuKind::Submenu;
    item->id = std::move(id);
    item->text = std::move(text);
    item->enabled = enabled;
    log_locked("new_submenu " + item->id);
    items_.push_back(item);
    return item;
}

Status FakePlatform::submenu_append(const MenuItemRef& submenu, const MenuItemRef& item) {
    if (off_main()) return call_on_main<Unit>([this, submenu, item] { return submenu_append(submenu, item); });
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"submenu_append", submenu ? submenu->id : ""})) return *e;
    if (!submenu || submenu->kind != MenuKind::Submenu || !item) return platform::fail("not a submenu");
    submenu->children.push_back(item);
    log_locked("submenu_append " + submenu->id + " " + item->id);
    return ok();
}

Result<MenuRef> FakePlatform::new_menu(std::vector<MenuItemRef> entries) {
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"new_menu"})) return *e;
    auto menu = std::make_shared<Menu>();
    menu->entries = std::move(entries);
    log_locked("new_menu " + std::to_string(menu->entries.size()));
    return menu;
}

Status FakePlatform::set_item_text(const MenuItemRef& item, std::string text) {
    if (off_main()) return call_on_main<Unit>([this, item, text] { return set_item_text(item, text); });
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"set_item_text", item ? item->id : ""})) return *e;
    if (!item) return platform::fail("no menu item");
    log_locked("set_item_text " + item->id + " " + text);
    item->text = std::move(text);
    return ok();
}

Status FakePlatform::set_item_enabled(const MenuItemRef& item, bool enabled) {
    if (off_main()) return call_on_main<Unit>([this, item, enabled] { return set_item_enabled(item, enabled); });
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"set_item_enabled", item ? item->id : ""})) return *e;
    if (!item) return platform::fail("no menu item");
    log_locked("set_item_enabled " + item->id + " " + fmt_bool(enabled));
    item->enabled = enabled;
    return ok();
}

// ---------------------------------------------------------------- tray

Result<TrayRef> FakePlatform::build_tray(TrayDecl decl) {
    if (off_main()) return call_on_main<TrayRef>([this, decl] { return build_tray(decl); });
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"build_tray"})) return *e;
    auto tray = std::make_shared<TrayIcon>();
    tray->icon = decl.icon;
    tray->decl = std::move(decl);
    trays_.push_back(tray);
    log_locked("build_tray");
    return tray;
}

Status FakePlatform::set_tray_title(const TrayRef& tray, std::optional<std::string> title) {
    if (off_main()) return call_on_main<Unit>([this, tray, title] { return set_tray_title(tray, title); });
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"set_tray_title"})) return *e;
    if (!tray) return platform::fail("no tray icon");
    log_locked("set_tray_title " + (title ? "\"" + *title + "\"" : std::string("none")));
    tray->title = title;
    tray->title_history.push_back(std::move(title));
    return ok();
}

Status FakePlatform::set_tray_icon(const TrayRef& tray, const IconPixels& icon) {
    if (off_main()) return call_on_main<Unit>([this, tray, icon] { return set_tray_icon(tray, icon); });
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"set_tray_icon"})) return *e;
    if (!tray) return platform::fail("no tray icon");
    log_locked("set_tray_icon " + std::to_string(icon.width) + "x" + std::to_string(icon.height));
    tray->icon = icon;
    tray->icon_history.push_back(icon);
    return ok();
}

Result<std::optional<PhysicalRect>> FakePlatform::tray_icon_rect(const TrayRef& tray) {
    if (off_main()) return call_on_main<std::optional<PhysicalRect>>([this, tray] { return tray_icon_rect(tray); });
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"tray_icon_rect"})) return *e;
    return tray_rect_;
}

// ---------------------------------------------------------------- other services

Status FakePlatform::register_shortcut(std::string accelerator, ShortcutHandler handler) {
    if (off_main())
        return call_on_main<Unit>([this, accelerator, handler] { return register_shortcut(accelerator, handler); });
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"register_shortcut", accelerator})) return *e;
    log_locked("register_shortcut " + accelerator);
    shortcuts_.push_back({std::move(accelerator), std::move(handler)});
    return ok();
}

Status FakePlatform::show_notification(std::string title, std::string body, std::string sound) {
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"show_notification"})) return *e;
    log_locked("show_notification " + title + " | " + body + " | " + sound);
    notifications_.push_back({std::move(title), std::move(body), std::move(sound)});
    return ok();
}

Status FakePlatform::open_url(std::string url) {
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"open_url"})) return *e;
    log_locked("open_url " + url);
    return ok();
}

Result<std::string> FakePlatform::app_config_dir() {
    std::lock_guard l(mu_);
    if (auto e = failure_locked({"app_config_dir"})) return *e;
    if (!config_dir_) return platform::fail("unknown path");
    return *config_dir_;
}

Status FakePlatform::start_thread(std::function<void()> body) {
    ThreadMode mode;
    {
        std::lock_guard l(mu_);
        if (auto e = failure_locked({"start_thread"})) return *e;
        log_locked("start_thread");
        threads_.push_back(body);
        mode = thread_mode_;
    }
    auto guarded = [body = std::move(body)] {
        try {
            body();
        } catch (const StopThread&) {
        }
    };
    if (mode == ThreadMode::RunInline) guarded();
    if (mode == ThreadMode::RunReal) {
        auto live = live_threads_;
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

void FakePlatform::sleep_for(std::chrono::nanoseconds d) {
    std::function<void(std::chrono::nanoseconds)> hook;
    {
        std::lock_guard l(mu_);
        now_ += d;
        sleeps_.push_back(d);
        hook = sleep_hook_;
    }
    if (hook) hook(d);
}

Instant FakePlatform::monotonic_now() {
    std::lock_guard l(mu_);
    return now_;
}

void FakePlatform::exit_application(int code) {
    std::lock_guard l(mu_);
    log_locked("exit_application " + std::to_string(code));
    exit_code_ = code;
}

void FakePlatform::print_stderr(std::string_view text) {
    std::lock_guard l(mu_);
    log_locked("stderr " + std::string(text));
    stderr_ += text;
}

void FakePlatform::state_registered(std::type_index type) {
    std::lock_guard l(mu_);
    log_locked(std::string("register_state ") + type.name());
    states_.push_back(type);
}

// ---------------------------------------------------------------- app run

LastRun last_run() {
    std::lock_guard l(last_run_mu);
    return last_run_value;
}

}  // namespace platform::fake

namespace platform {

// Creates the declared windows and runs setup once; there is no event loop,
// so it always comes back (with setup's error, or a note that the loop is
// not available) and the shell treats the return as a failed run.
Status build_and_run_app(AppBuilder builder, AppContext context) {
    auto app = fake::FakePlatform::create();
    fake::LastRun run;
    run.plugins = builder.plugins;
    run.had_setup = builder.setup != nullptr;
    run.had_dispatch = builder.dispatch != nullptr;
    run.app = app;
    for (const auto& decl : context.windows) {
        run.window_labels.push_back(decl.label);
        if (auto s = app->build_window(decl); !s) return s;
    }
    Status result = fail("the fake platform has no event loop");
    if (builder.setup) {
        if (auto s = builder.setup(app); !s) result = s;
    }
    {
        std::lock_guard l(fake::last_run_mu);
        fake::last_run_value = std::move(run);
    }
    return result;
}

}  // namespace platform
