/*
 * Finds out whether a reader is on a line, in a thorough and a light way. probeLine() runs the
 * connect's identification through a wrapper that counts received bytes, then sorts a failure by
 * its kind and that count. readerStillAnswers() asks only for the version and turns port errors
 * into false. Both close the port before they return.
 */
#include "reader/line_probe.h"

#include <array>

#include "protocol/rfid.h"
#include "reader/identify.h"

namespace reader {
namespace {

// Counts the bytes read through it: a probe that failed after bytes came back met something
// that talks, just not as a reader.
class CountingPort : public SerialPort {
public:
    explicit CountingPort(SerialPort& port) : port_(port) {}
    std::size_t bytesRead() const { return bytesRead_; }

    void setPortName(const std::string& name) override { port_.setPortName(name); }
    std::string portName() const override { return port_.portName(); }
    void setBaudRate(int32_t baud) override { port_.setBaudRate(baud); }
    int32_t baudRate() const override { return port_.baudRate(); }
    void open() override { port_.open(); }
    void close() override { port_.close(); }
    bool isOpen() const override { return port_.isOpen(); }
    void write(std::span<const uint8_t> bytes) override { port_.write(bytes); }
    // A read that throws is not counted, so time-outs leave the count at zero.
    uint8_t readByte(std::chrono::milliseconds timeout) override {
        const uint8_t byte = port_.readByte(timeout);
        ++bytesRead_;
        return byte;
    }
    void discardInput() override { port_.discardInput(); }
    void discardOutput() override { port_.discardOutput(); }
    void readAndDropPendingInput() override { port_.readAndDropPendingInput(); }
    void interrupt() override { port_.interrupt(); }
    void clearInterrupt() override { port_.clearInterrupt(); }

private:
    SerialPort& port_;
    std::size_t bytesRead_ = 0;
};

}  // namespace

LineAnswer probeLine(SerialPort& port, std::string& portReason, std::stop_token stop) {
    CountingPort counted(port);
    FixedAnswers events(false);
    const auto identity =
        identify(counted, IdentifyFor::Connect, messages::kReaderSilent, events, std::move(stop));
    // identify() leaves the port open, after a failure too.
    port.close();
    if (identity) return LineAnswer::Reader;
    const Failure& failure = identity.failure();
    // Closed needs a port failure with a reason and not one byte received. The same failure after
    // three bytes is Garbage, because something did talk.
    if (failure.kind == FailureKind::Aborted && counted.bytesRead() == 0 &&
        !failure.portReason.empty()) {
        portReason = failure.portReason;
        return LineAnswer::Closed;
    }
    return counted.bytesRead() == 0 ? LineAnswer::Silent : LineAnswer::Garbage;
}

bool readerStillAnswers(SerialPort& port, bool stopFirst) {
    try {
        port.open();
        // Starts as a success so that Read_Version is sent when no stop is wanted; a failed stop
        // handshake skips it.
        int32_t status = rfid::kResultOk;
        if (stopFirst) rfid::write::Reader_stop(port, status);
        std::array<uint32_t, 30> words{};
        if (status == rfid::kResultOk) {
            rfid::write::Read_Version(port, status, words, rfid::kStopProbeTimeout);
        }
        port.close();
        return status == rfid::kResultOk;
    } catch (const SerialPortError&) {
        port.close();
        return false;
    }
}

}  // namespace reader
