#pragma once

// An X server of the test's own, for what only a real display shows (painting while the
// window works, repaints after being covered). Offscreen rendering cannot show either.

#include <sys/types.h>

#include <string>

namespace quellmark::test {

// Starts Xvfb on a display it picks itself (-displayfd, so tests running in parallel never
// collide), waits until it accepts clients, and points DISPLAY at it with Qt's xcb platform.
// Create it before the QApplication. Throws std::runtime_error when Xvfb cannot start
// (scripts/install-deps.sh test installs it). The destructor ends the server.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N".
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace quellmark::test
