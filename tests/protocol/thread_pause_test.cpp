/*
 * Drives the stop handshake against a silent port and checks who waits out its release pause: the
 * innermost ScopedThreadPause of the calling thread, or a real sleep on a thread that has none.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "protocol/rfid.h"
#include "tests/support/fake_serial_port.h"

namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// A silent reader: the first probe times out at once and the release pause follows.
int32_t stopSilentReader() {
    FakeSerialPort port;
    int32_t status = 0;
    rfid::write::Reader_stop(port, status);
    return status;
}

TEST(ThreadPause, TheHandshakeWaitsItsPauseTheThreadsWayAndNestingRestoresIt) {
    std::vector<std::string> waits;
    {
        rfid::ScopedThreadPause outer(
            [&](ms d) { waits.push_back("outer " + std::to_string(d.count())); });
        EXPECT_EQ(stopSilentReader(), rfid::kResultOk);
        {
            rfid::ScopedThreadPause inner(
                [&](ms d) { waits.push_back("inner " + std::to_string(d.count())); });
            EXPECT_EQ(stopSilentReader(), rfid::kResultOk);
        }
        EXPECT_EQ(stopSilentReader(), rfid::kResultOk);
    }
    // Each stop pauses once, for 1000 ms, and the last one is back at the outer function because
    // the inner object has been destroyed by then.
    EXPECT_EQ(waits, (std::vector<std::string>{"outer 1000", "inner 1000", "outer 1000"}));
}

TEST(ThreadPause, OnlyTheInstallingThreadWaitsThatWay) {
    int waited = 0;
    rfid::ScopedThreadPause pause([&](ms) { ++waited; });
    // Another thread sleeps its pause for real.
    const auto start = std::chrono::steady_clock::now();
    std::thread other([] { stopSilentReader(); });
    // Joining first makes the measured time cover the whole sleep and lets `waited` be read
    // without a race.
    other.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_EQ(waited, 0);
}

}  // namespace
