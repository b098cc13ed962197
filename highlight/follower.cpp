// The two threads that keep each highlight window centred on the pointer.
#include <cmath>

#include "highlight/follower.hpp"
#include "highlight/highlight.hpp"

namespace inkveil {

void follower_pass(const FollowerContext& ctx, double offset, FollowerMemory& memory) {
    if (!ctx.enabled->load()) {
        memory.last.reset();
        return;
    }
    auto pointer = ctx.app->read_cursor_position();
    if (!pointer) return;
    // Asked every pass: the window may have moved to a monitor of another scale.
    double scale = 1.0;
    if (auto s = ctx.app->query_scale_factor(ctx.window); s.ok() && s.value() > 0 && std::isfinite(s.value())) {
        scale = s.value();
    }
    // Nothing new: no move, so neither the main thread nor the page wakes up.
    if (memory.last && memory.last->pointer.x == pointer->x && memory.last->pointer.y == pointer->y &&
        memory.last->scale == scale) {
        return;
    }
    // The pointer is physical, the move logical: divide once here, the backend scales back.
    auto move = platform::WindowOp::move(pointer->x / scale - offset, pointer->y / scale - offset);
    if (ctx.app->send_window_op(ctx.window, move, platform::Wait::No)) {
        memory.last = FollowerMemory::Placed{*pointer, scale};
    } else {
        memory.last.reset();
    }
}

namespace {

[[noreturn]] void follow(const FollowerContext& ctx, double offset) {
    FollowerMemory memory;
    for (;;) {
        // While the highlight is off the thread sleeps until the switch turns it on.
        ctx.enabled->wait(false);
        follower_pass(ctx, offset, memory);
        ctx.app->sleep_for(kFollowerPause);
    }
}

}  // namespace

void follow_cursor_highlight(FollowerContext ctx) { follow(ctx, kSquareOffset); }

void follow_cursor_circle(FollowerContext ctx) { follow(ctx, kCircleOffset); }

}  // namespace inkveil
