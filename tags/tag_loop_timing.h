#pragma once

// The tag reading loop's own pauses; its read time-out is the protocol's kTagReadTimeout.

#include <chrono>

namespace tags {

// Pause after a cycle that failed at once (port closed, offset box not a number) and after a
// cycle of mode "Not output": the loop keeps its rhythm without spinning a core.
inline constexpr std::chrono::milliseconds kIdleCyclePause{20};

}  // namespace tags
