// SPDX-License-Identifier: Apache-2.0
// Apart from everything else: <asm/termbits.h> (termios2) cannot share a unit with <termios.h>.
#include "sim/line_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

int32_t lineBaudRate(int fd) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return 0;
    return static_cast<int32_t>(settings.c_ospeed);
}

}  // namespace sim
