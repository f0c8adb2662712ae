#pragma once

#include <cstdint>

namespace sim {

// The output baud rate a tty is set to (any rate, also the non-standard ones a client sets
// through termios2); 0 when it cannot be read.
int32_t lineBaudRate(int fd);

}  // namespace sim
