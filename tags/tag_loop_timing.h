#pragma once

// Every waiting time of the tag reading loop, in one place.

#include <chrono>

#include "protocol/rfid.h"

namespace tags {

// How long one cycle waits for a tag line before it counts as "no tag in the field".
inline constexpr std::chrono::milliseconds kTagLineTimeout = rfid::kTagReadTimeout;
// Pause after a cycle that failed at once (port closed, offset box not a number) and after a
// cycle of mode "Not output": the loop keeps its rhythm without spinning a core.
inline constexpr std::chrono::milliseconds kIdleCyclePause{20};

}  // namespace tags
