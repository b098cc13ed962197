// One FIFO queue of work for the GTK main thread.
//
// "On the main thread" is decided by the thread id saved at start, not by
// g_main_context_is_owner (false until the loop runs). g_main_context_invoke
// is never used: it runs the callback on the caller when no loop runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/platform.hpp"

namespace platform::gtk {

class MainQueue {
public:
    // Call on the main thread before anything is posted.
    void start();
    bool on_main() const { return std::this_thread::get_id() == main_id_; }

    // Queues `fn` for the main thread. False once the queue is closed.
    bool post(std::function<void()> fn);
    // Refuses further posts (the application is ending).
    void close();

    // Runs `fn` in place on the main thread; from other threads posts it and
    // waits for its result.
    template <class T>
    Result<T> call(std::function<Result<T>()> fn);

private:
    void drain();

    std::thread::id main_id_{};
    std::mutex mutex_;
    std::deque<std::function<void()>> items_;
    bool scheduled_ = false;
    bool closed_ = false;
};

// How long a waiting thread gives the main thread before it reports an error
// (a main thread stuck for this long is itself the fault to report).
inline constexpr std::chrono::seconds kMainThreadAnswerTimeout{10};

template <class T>
Result<T> MainQueue::call(std::function<Result<T>()> fn) {
    if (on_main()) return fn();
    // The request lives on the heap: when the waiter has given up, a late
    // answer writes into this block, never into the waiter's dead frame.
    struct Request {
        std::mutex m;
        std::condition_variable cv;
        std::optional<Result<T>> result;
    };
    auto req = std::make_shared<Request>();
    bool posted = post([req, fn = std::move(fn)] {
        Result<T> r = fn();
        std::lock_guard lock(req->m);
        req->result.emplace(std::move(r));
        req->cv.notify_all();
    });
    if (!posted) return fail("the application is shutting down");
    std::unique_lock lock(req->m);
    if (!req->cv.wait_for(lock, kMainThreadAnswerTimeout, [&] { return req->result.has_value(); }))
        return fail("the main thread did not answer in time");
    return std::move(*req->result);
}

}  // namespace platform::gtk
