// One FIFO queue of work for the GTK main thread.
//
// "On the main thread" is decided by the thread id saved at start, not by
// g_main_context_is_owner (false until the loop runs). g_main_context_invoke
// is never used: it runs the callback on the caller when no loop runs.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::gtk {

class MainQueue {
public:
    // Call on the main thread before anything is posted.
    void start();
    bool on_main() const { return std::this_thread::get_id() == main_id_; }

    // Queues `fn` for the main thread. False once the queue is closed.
    [[nodiscard]] bool post(std::function<void()> fn);
    // Refuses further posts (the application is ending).
    void close();

private:
    void drain();

    std::thread::id main_id_{};
    std::mutex mutex_;
    std::deque<std::function<void()>> items_;
    bool scheduled_ = false;
    bool closed_ = false;
};

}  // namespace platform::gtk
