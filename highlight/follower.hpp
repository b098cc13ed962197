// One pass of a pointer-follower thread, for tests (the thread bodies never return).
#pragma once

#include <chrono>

#include "shell/highlight_state.hpp"

namespace inkveil {

inline constexpr std::chrono::milliseconds kFollowerPause{16};
// Sides of the two highlight windows, in logical pixels.
inline constexpr double kSquareSide = 110.0;
inline constexpr double kCircleSide = 58.0;
inline constexpr double kSquareOffset = kSquareSide / 2;
inline constexpr double kCircleOffset = kCircleSide / 2;

// Moves the window so that its centre lies on the pointer, when the
// highlight is on. `offset` is half the window's side in logical pixels.
void follower_pass(const FollowerContext& ctx, double offset);

}  // namespace inkveil
