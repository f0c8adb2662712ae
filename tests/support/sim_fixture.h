#pragma once

// A simulated reader on a pseudo-terminal for tests that go through the real termios path.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "protocol/posix_serial_port.h"
#include "sim/pty_host.h"
#include "sim/simulated_reader.h"

namespace quellmark::test {

// Long enough for any exchange of a test, short enough to fail a test that hangs.
constexpr std::chrono::milliseconds kSimWaitTimeout{10000};

// A simulated reader served on its own pseudo-terminal for the lifetime of the object.
// Independent of GoogleTest: the window's workflow tests use it with their own port.
class SimulatedReaderOnPty {
public:
    explicit SimulatedReaderOnPty(sim::ReaderScenario scenario = {});
    ~SimulatedReaderOnPty();
    SimulatedReaderOnPty(const SimulatedReaderOnPty&) = delete;
    SimulatedReaderOnPty& operator=(const SimulatedReaderOnPty&) = delete;

    // The slave path to open as the serial port.
    const std::string& path() const { return host_->slavePath(); }
    // Configuration and observation (thread-safe, see SimulatedReader).
    sim::SimulatedReader& reader() { return *reader_; }
    sim::PtyHost& host() { return *host_; }

private:
    std::unique_ptr<sim::SimulatedReader> reader_;
    std::unique_ptr<sim::PtyHost> host_;
};

// GoogleTest fixture: a default simulated reader (model 19, version 3.0, see ReaderScenario)
// and a PosixSerialPort opened on it at 115200 baud with a 500 ms read time-out.
class SimulatedReaderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Replaces the reader by a fresh one with `scenario` and reopens the port on it.
    void restartReader(const sim::ReaderScenario& scenario);

    sim::SimulatedReader& reader() { return sim_->reader(); }
    SimulatedReaderOnPty& sim() { return *sim_; }

    std::unique_ptr<SimulatedReaderOnPty> sim_;
    PosixSerialPort port;
};

}  // namespace quellmark::test
