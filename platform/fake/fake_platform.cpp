/*
 * Holds the state behind an in-memory platform for tests, along with the calls that arrange it,
 * act as the user and read back what happened. Scene setters and readers work under mu_, and the
 * readers hand out copies, though shared menu and tray objects stay shared. Jobs for the main
 * thread run in place until use_main_queue is called; after that they collect in queue_, which has
 * its own lock, until drain_main_queue runs them. Handlers and queued jobs are called with neither
 * lock held, because they may call back into the platform and mu_ is not recursive.
 * build_and_run_app drives one such platform through start-up and leaves the outcome for last_run.
 */
#include "platform/fake/fake_platform.hpp"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace platform::fake {

namespace {

std::mutex last_run_mu;
LastRun last_run_value;

}  // namespace

// The main thread's FIFO of calls made on other threads (see use_main_queue).
struct FakePlatform::MainQueue {
    // Atomic so that on_main_thread and post_to_main can test it without taking m; the fields
    // below are used under m.
    std::atomic<bool> on{false};
    mutable std::mutex m;
    std::thread::id main_id;
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
    std::deque<std::function<void()>> items;
    std::size_t runs = 0;
    std::size_t timeouts = 0;
};

std::shared_ptr<FakePlatform> FakePlatform::create() { return std::shared_ptr<FakePlatform>(new FakePlatform()); }

// The manual clock starts 1000 hours past the zero Instant, so code that subtracts a shorter span
// from the current time still gets a positive one.
FakePlatform::FakePlatform() : now_(Instant{} + std::chrono::hours(1000)), queue_(std::make_shared<MainQueue>()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "inkveil-fake-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, hence the writable string, and creates
    // the directory. On failure it returns null, config_root_ stays empty and the destructor
    // removes nothing.
    if (char* made = ::mkdtemp(tmpl.data())) config_root_ = made;
    config_dir_ = config_root_ + "/com.fernwick.inkveil";
    data_dir_ = config_root_ + "/data/com.fernwick.inkveil";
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
    // Setting a key again replaces both message and count. With times 2, two calls fail, then the
    // entry stays at 0 and is passed over until it is set again.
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
        // The key grows one part at a time: for window_op, main, show it tries window_op, then
        // window_op:main, then window_op:main:show. A later match overwrites found, which is how
        // the longest key wins. A negative count is never lowered, so it does not run out.
        key += key.empty() ? p : ":" + p;
        auto it = failures_.find(key);
        if (it != failures_.end() && it->second.times != 0) {
            found = Error{it->second.message};
            if (it->second.times > 0) --it->second.times;
        }
    }
    // By now key holds all the parts, so the log names the whole call even when a shorter key
    // matched.
    if (found) log_locked("failed " + key + ": " + found->message);
    return found;
}

void FakePlatform::add_window(WindowDecl decl) {
    std::lock_guard l(mu_);
    FakeWindow w;
    w.visible = decl.visible;
    w.focused = decl.visible && decl.focused;
    // The label is copied before decl is moved from. A window already under this label is
    // replaced, whereas do_build_window refuses a duplicate.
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
    // Leaves visible alone; do_query_window_visible combines the two flags. An unknown label is
    // ignored.
    if (it != windows_.end()) it->second.minimized = minimized;
}

void FakePlatform::set_config_dir(std::optional<std::string> dir) {
    std::lock_guard l(mu_);
    config_dir_ = std::move(dir);
}

void FakePlatform::set_data_dir(std::optional<std::string> dir) {
    std::lock_guard l(mu_);
    data_dir_ = std::move(dir);
}

void FakePlatform::advance(std::chrono::nanoseconds d) {
    std::lock_guard l(mu_);
    // Moves the clock only: unlike do_sleep_for, it records no sleep and calls no hook.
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
    // Set last and under m, so a thread that sees it true and then takes m finds main_id and
    // timeout filled in.
    queue_->on.store(true);
}

bool FakePlatform::on_main_thread() const {
    if (!queue_->on.load()) return true;
    std::lock_guard l(queue_->m);
    return std::this_thread::get_id() == queue_->main_id;
}

bool FakePlatform::post_to_main(std::function<void()> job) {
    if (!queue_->on.load()) {
        // Runs on the caller's thread before the return, so run_on_main_and_wait finds its request
        // already done.
        job();
        return true;
    }
    std::lock_guard l(queue_->m);
    queue_->items.push_back(std::move(job));
    return true;
}

std::chrono::milliseconds FakePlatform::main_answer_timeout() const {
    std::lock_guard l(queue_->m);
    return queue_->timeout;
}

void FakePlatform::main_answer_timed_out() {
    std::lock_guard l(queue_->m);
    ++queue_->timeouts;
}

std::size_t FakePlatform::drain_main_queue() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard l(queue_->m);
        // Takes the whole queue in one swap, so jobs queued while the batch runs wait for the next
        // drain. With three queued and one of them posting a fourth, this call returns 3 and
        // main_queue_waiting then gives 1.
        batch.swap(queue_->items);
    }
    // Run outside the lock: a call may queue more.
    for (auto& fn : batch) fn();
    std::lock_guard l(queue_->m);
    // Counted after the whole batch has run, so a job that reads main_queue_runs does not see its
    // own batch.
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

std::size_t FakePlatform::main_queue_waiting() const {
    std::lock_guard l(queue_->m);
    return queue_->items.size();
}

std::size_t FakePlatform::live_threads() const { return live_threads_->load(); }

// ---------------------------------------------------------------- acting

bool FakePlatform::click_menu(const std::string& id) {
    MenuRef menu;
    MenuHandler handler;
    {
        std::lock_guard l(mu_);
        if (trays_.empty() || !trays_.back()->decl.menu) return false;
        menu = trays_.back()->decl.menu;
        handler = trays_.back()->decl.on_menu;
        // Logged before the entry is looked up, so a click on a disabled or unknown id leaves a
        // line too.
        log_locked("menu_click " + id);
    }
    // The menu reference and the handler were copied under mu_ and are used after its release,
    // since a handler that logs or changes an item takes mu_ again and would deadlock.
    return activate_menu_entry(*menu, handler, id);
}

bool FakePlatform::fire_shortcut(const std::string& accelerator, ShortcutState state) {
    ShortcutHandler handler;
    {
        std::lock_guard l(mu_);
        // There is no early exit, so when an accelerator was registered more than once the latest
        // handler is called.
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
    // Counts the bodies recorded in each thread mode, finished or not, until release_handlers
    // takes them; live_threads counts only the real threads still running.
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
    // Looks through the entries in the order they were made, whether or not they were put in a
    // menu; the first with the id wins.
    for (const auto& i : items_)
        if (i->kind != MenuKind::Separator && i->id == id) return i;
    return nullptr;
}

LastRun last_run() {
    std::lock_guard l(last_run_mu);
    return last_run_value;
}

}  // namespace platform::fake
namespace platform {

// Creates the declared windows and runs setup once; there is no event loop,
// so it always comes back (with setup's error, or a note that the loop is
// not available) and the program treats the return as a failed run.
Status build_and_run_app(AppBuilder builder, AppContext context) {
    auto app = fake::FakePlatform::create();
    fake::LastRun run;
    run.plugins = builder.plugins;
    run.had_setup = builder.setup != nullptr;
    run.had_dispatch = builder.dispatch != nullptr;
    // This reference keeps the platform and its recording alive after the return, for tests that
    // fetch it through last_run.
    run.app = app;
    for (const auto& decl : context.windows) {
        run.window_labels.push_back(decl.label);
        // Returning here skips the store below, so last_run still gives the run before this one.
        if (auto s = app->build_window(decl); !s) return s;
    }
    Status result = fail("the fake platform has no event loop");
    if (builder.setup) {
        // Setup's own error replaces the event loop note; a successful setup leaves that note as
        // the result.
        if (auto s = builder.setup(app); !s) result = s;
    }
    {
        std::lock_guard l(fake::last_run_mu);
        // Stored only after setup has come back, so last_run called from within setup gives the
        // previous run.
        fake::last_run_value = std::move(run);
    }
    return result;
}

}  // namespace platform
