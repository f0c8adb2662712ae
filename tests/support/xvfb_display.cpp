/*
 * Runs an X server as a child process and learns its display number through a pipe. The
 * constructor forks, the child turns into Xvfb, and the parent waits for the number before it sets
 * the environment Qt reads at start-up. The destructor ends the child and reaps it.
 */
#include "tests/support/xvfb_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace quellmark::test {
namespace {

// Xvfb writes its display number once it is ready for clients.
constexpr int kStartTimeoutMs = 20000;

}  // namespace

XvfbDisplay::XvfbDisplay() {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("xvfb: no pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("xvfb: fork failed");
    if (pid_ == 0) {
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held this write end, read() could not report end of file after an early
    // death of the child.
    close(ready[1]);
    std::string number;
    pollfd waiting{ready[0], POLLIN, 0};
    // The line feed marks a complete number: "99\n" becomes ":99" below, while a time-out, end of
    // file or error leaves the loop without it.
    while (number.empty() || number.back() != '\n') {
        if (poll(&waiting, 1, kStartTimeoutMs) <= 0) break;
        char c = 0;
        if (read(ready[0], &c, 1) != 1) break;
        number += c;
    }
    close(ready[0]);
    if (number.empty() || number.back() != '\n') {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("xvfb: the X server did not start (is Xvfb installed?)");
    }
    number.pop_back();
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus and no desktop settings: the test's own display stays plain.
    unsetenv("XAUTHORITY");
}

XvfbDisplay::~XvfbDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace quellmark::test
