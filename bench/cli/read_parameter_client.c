/* SPDX-License-Identifier: Apache-2.0 */
/* The floor under the command line's processor time per exchange: a bare client of the
 * reader's Read_Parameter exchange with the system calls an exchange needs and nothing else
 * (write the frame; wait for the reply and read it as it comes), no output.
 * Usage: read_parameter_client PORT COUNT; exit status 0 when every reply came whole. */
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

enum { kReplyLength = 19, kTimeoutMs = 1000 };

/* Read_Parameter: FA F8 00 13 00 09 FF 1F 00 F8 0B 00 0A and its CRC-16 05 16. */
static const unsigned char kFrame[] = {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F,
                                       0x00, 0xF8, 0x0B, 0x00, 0x0A, 0x05, 0x16};

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 1;
    struct termios line;
    if (tcgetattr(fd, &line) != 0) return 1;
    cfmakeraw(&line);
    cfsetspeed(&line, B115200);
    if (tcsetattr(fd, TCSANOW, &line) != 0) return 1;
    const long count = strtol(argv[2], NULL, 10);
    for (long k = 0; k < count; ++k) {
        if (write(fd, kFrame, sizeof kFrame) != (ssize_t)sizeof kFrame) return 1;
        unsigned char reply[64];
        size_t got = 0;
        while (got < kReplyLength) {
            struct pollfd wait = {fd, POLLIN, 0};
            if (poll(&wait, 1, kTimeoutMs) <= 0) return 1;
            const ssize_t n = read(fd, reply + got, sizeof reply - got);
            if (n <= 0) return 1;
            got += (size_t)n;
        }
        if (reply[0] != 0xFA) return 1;
    }
    close(fd);
    return 0;
}
