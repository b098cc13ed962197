// The cells shared state is made of. A context holds its own references to
// the very cells of the registered states, never copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/platform.hpp"

namespace inkveil {

using platform::AppHandle;
using platform::IconPixels;
using platform::MenuItemRef;
using platform::TrayRef;
using platform::WindowHandle;

using Flag = std::shared_ptr<std::atomic<bool>>;
using Counter = std::shared_ptr<std::atomic<std::int64_t>>;

inline Flag make_flag(bool v = false) { return std::make_shared<std::atomic<bool>>(v); }
inline Counter make_counter(std::int64_t v = 0) { return std::make_shared<std::atomic<std::int64_t>>(v); }

// A mutex over a value that remembers when a holder failed while holding it
// (an exception left the guarded section). Later holders then skip their work.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T v) : value_(std::move(v)) {}

    // Runs f(value) under the lock. Returns false, running nothing, when an
    // earlier holder failed. An exception from f marks the lock failed and
    // propagates.
    template <class F>
    bool with(F&& f) {
        std::lock_guard lock(mutex_);
        if (failed_) return false;
        try {
            f(value_);
        } catch (...) {
            failed_ = true;
            throw;
        }
        return true;
    }

    // For tests: mark the lock as left behind by a failed holder.
    void mark_failed() {
        std::lock_guard lock(mutex_);
        failed_ = true;
    }

private:
    std::mutex mutex_;
    T value_{};
    bool failed_ = false;
};

}  // namespace inkveil
