#pragma once

// A window offscreen against a simulated reader on its own pty, with its own side files in
// a fresh temporary folder, and a dialog driver that answers and records every dialog.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <memory>
#include <string>
#include <vector>

#include "app/my_form.h"
#include "protocol/posix_serial_port.h"
#include "sim/reader_scenario.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

namespace quellmark::test {

using test_side_files::SideFile;

// A real port whose read time-outs are capped, so that a test can reach the end of a long
// wait (the matching's 7 minutes) in moments. readTimeout() still reports what was asked.
class CappedTimeoutPort : public SerialPort {
public:
    explicit CappedTimeoutPort(std::chrono::milliseconds cap) : cap_(cap) {}
    void setPortName(const std::string& name) override { inner_.setPortName(name); }
    std::string portName() const override { return inner_.portName(); }
    void setBaudRate(int32_t baud) override { inner_.setBaudRate(baud); }
    int32_t baudRate() const override { return inner_.baudRate(); }
    void setReadTimeout(std::chrono::milliseconds timeout) override {
        asked_ = timeout;
        inner_.setReadTimeout(std::min(timeout, cap_));
    }
    std::chrono::milliseconds readTimeout() const override { return asked_; }
    void open() override { inner_.open(); }
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    void write(std::span<const uint8_t> bytes) override { inner_.write(bytes); }
    uint8_t readByte() override { return inner_.readByte(); }
    void discardInput() override { inner_.discardInput(); }
    void discardOutput() override { inner_.discardOutput(); }
    void readAndDropPendingInput() override { inner_.readAndDropPendingInput(); }
    void interrupt() override { inner_.interrupt(); }
    void clearInterrupt() override { inner_.clearInterrupt(); }

private:
    PosixSerialPort inner_;
    std::chrono::milliseconds cap_;
    std::chrono::milliseconds asked_{0};
};

class WorkflowTest : public ::testing::Test {
protected:
    // Starts the reader and builds the window with these side files in its side-file folder.
    void start(const sim::ReaderScenario& scenario = {},
               const std::vector<SideFile>& files = {SideFile::TestAreaIni, SideFile::AreaBin,
                                                     SideFile::IniIni},
               std::unique_ptr<SerialPort> port = nullptr);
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

    sim::SimulatedReader& reader() { return sim_->reader(); }

    test_side_files::TempDir dir_;
    std::unique_ptr<SimulatedReaderOnPty> sim_;
    DialogDriver driver_;
    std::unique_ptr<MyForm> form_;
};

}  // namespace quellmark::test
