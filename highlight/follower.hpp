// One pass of a pointer-follower thread, for tests (the thread bodies never return).
#pragma once

#include <chrono>

#include "shell/state.hpp"

namespace inkveil {

inline constexpr std::chrono::milliseconds kFollowerPause{16};
inline constexpr double kSquareOffset = 55.0;  // half of the 110 px window
inline constexpr double kCircleOffset = 29.0;  // half of the 58 px window

// Moves the window so that its centre lies on the pointer, when the
// highlight is on. `offset` is half the window's side in logical pixels.
void follower_pass(const FollowerContext& ctx, double offset);

}  // namespace inkveil
