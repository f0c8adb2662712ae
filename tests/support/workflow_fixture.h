#pragma once

// A window offscreen against a simulated reader on its own pty, with its own side files in
// a fresh temporary folder, and a dialog driver that answers and records every dialog.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "app/my_form.h"
#include "protocol/posix_serial_port.h"
#include "sim/reader_scenario.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/forwarding_serial_port.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

namespace quellmark::test {

using test_side_files::SideFile;

// A real port that remembers the time-out each read asked for and caps it, so that a test
// can reach the end of a long wait (the matching's 7 minutes) in moments.
class CappedTimeoutPort : public ForwardingSerialPort {
public:
    explicit CappedTimeoutPort(std::chrono::milliseconds cap = std::chrono::milliseconds::max())
        : ForwardingSerialPort(std::make_unique<PosixSerialPort>()), cap_(cap) {}
    uint8_t readByte(std::chrono::milliseconds timeout) override {
        asked_ = timeout;
        return ForwardingSerialPort::readByte(std::min(timeout, cap_));
    }
    // What the last read asked for, before the cap.
    std::chrono::milliseconds lastReadTimeout() const { return asked_; }

private:
    std::chrono::milliseconds cap_;
    std::atomic<std::chrono::milliseconds> asked_{std::chrono::milliseconds{0}};
};

class WorkflowTest : public ::testing::Test {
protected:
    // Starts the reader and builds the window with these side files in its side-file folder;
    // `adjust` changes the window's options last.
    void start(const sim::ReaderScenario& scenario = {},
               const std::vector<SideFile>& files = {SideFile::TestAreaIni, SideFile::AreaBin,
                                                     SideFile::IniIni},
               std::unique_ptr<SerialPort> port = nullptr,
               const std::function<void(MyFormOptions&)>& adjust = {});
    // Chooses the simulator's port and presses Connectionbutton; returns the messages shown.
    std::vector<int> connect();
    // Connects, then forgets what was shown and received so far.
    void connectAndClear();
    // Numbers of the OK and Yes/No messages shown since the last clear, in order.
    std::vector<int> answeredMessages() const;
    // Command names the reader took since the last clear, stop probes left out.
    std::vector<std::string> commands() const;
    // The frames the reader took with this name, in order.
    std::vector<std::vector<uint8_t>> framesOf(const std::string& command) const;
    bool redLight() const;
    // The time-out the last read of the window's port asked for; the port must be a
    // CappedTimeoutPort given to start().
    std::chrono::milliseconds lastReadTimeout() const;

    sim::SimulatedReader& reader() { return sim_->reader(); }

    test_side_files::TempDir dir_;
    std::unique_ptr<SimulatedReaderOnPty> sim_;
    DialogDriver driver_;
    std::unique_ptr<MyForm> form_;
};

}  // namespace quellmark::test
