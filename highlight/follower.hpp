// One pass of a pointer-follower thread, for tests (the thread bodies never return).
#pragma once

#include <chrono>
#include <optional>

#include "shell/highlight_state.hpp"

namespace inkveil {

inline constexpr std::chrono::milliseconds kFollowerPause{16};
// Sides of the two highlight windows, in logical pixels.
inline constexpr double kSquareSide = 110.0;
inline constexpr double kCircleSide = 58.0;
inline constexpr double kSquareOffset = kSquareSide / 2;
inline constexpr double kCircleOffset = kCircleSide / 2;

// What the last move of a follower was made from; empty while the highlight
// is off, so that switching it on always places the window once.
struct FollowerMemory {
    struct Placed {
        platform::PhysicalPoint pointer;
        double scale = 1.0;
    };
    std::optional<Placed> last;
};

// Moves the window so that its centre lies on the pointer, when the
// highlight is on and the pointer or the scale changed since the last move.
// `offset` is half the window's side in logical pixels.
void follower_pass(const FollowerContext& ctx, double offset, FollowerMemory& memory);

}  // namespace inkveil
