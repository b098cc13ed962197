#include "platform/linux/main_queue.hpp"

#include <glib.h>

namespace platform::gtk {

void MainQueue::start() { main_id_ = std::this_thread::get_id(); }

bool MainQueue::post(std::function<void()> fn) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        items_.push_back(std::move(fn));
        if (!scheduled_) scheduled_ = schedule = true;
    }
    if (schedule) {
        // Default priority, above redraws' idle priority: a busy page must not
        // starve the answers that worker threads wait for.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer self) -> gboolean {
                static_cast<MainQueue*>(self)->drain();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    return true;
}

void MainQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

void MainQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(items_);
        scheduled_ = false;
    }
    // Never run work while holding the lock: the work may post again.
    for (auto& fn : batch) fn();
}

}  // namespace platform::gtk
