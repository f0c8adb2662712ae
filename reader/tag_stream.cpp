/*
 * Reads tag lines from an open port in a loop that the caller steers cycle by cycle. streamTags()
 * sets up the stop watch and runs streamSteps() under the guard. The loop asks beginCycle() what
 * to do, reads a line into one reused buffer and reports it through lineRead(), or noTag() on a
 * time-out. Other port errors leave the loop as exceptions, and streamTags() tells a lost line
 * from a stop.
 */
#include "reader/tag_stream.h"

#include <array>
#include <atomic>
#include <thread>

#include "configuration/page_rules.h"
#include "configuration/parameter_codec.h"
#include "protocol/rfid.h"
#include "reader/operation_guard.h"
#include "tags/card_number.h"
#include "tags/tag_loop_timing.h"

namespace reader {

std::string rs485OutputOf(const Identity& reader) {
    // Decided before the record is touched, so an old-style reader needs none here.
    if (reader.kind == configuration::ReaderKind::OldStyle) return "EPC+TID";
    return configuration::rs485Text(reader.record.value().outputFormat).value_or("");
}

tags::ReadingMode readingModeForOutput(std::string_view rs485Text) {
    const configuration::TagPageState page = configuration::tagPageState(rs485Text);
    return tags::readingModeFor(page.epcEnabled, page.tidEnabled);
}
namespace {

// One line's input drop: by the caller while it shows the line, else after it.
class DropOnce {
public:
    explicit DropOnce(SerialPort& port) : port_(port) {}
    void operator()() {
        // exchange() returns the previous value, so of two racing calls just one discards. A
        // second discard could throw away the start of the next tag's line.
        if (!dropped_.exchange(true)) port_.discardInput();
    }

private:
    SerialPort& port_;
    std::atomic<bool> dropped_{false};
};

Outcome<void> streamSteps(SerialPort& port, TagStreamEvents& events,
                          const detail::StopWatch& stop) {
    stop.check();
    port.readAndDropPendingInput();
    std::array<uint32_t, tags::kTagLineBufferWords> line{};
    for (;;) {
        stop.check();
        const TagCycle cycle = detail::callEvent([&] { return events.beginCycle(); });
        if (cycle == TagCycle::End) return {};
        if (cycle == TagCycle::Idle) {
            std::this_thread::sleep_for(tags::kIdleCyclePause);
            continue;
        }
        // The buffer outlives the cycle: without this, a partial line would end in the previous
        // tag's words.
        line.fill(0);
        // What Read_Tag found is not examined: a partial line is shown too.
        int32_t status = 0;
        try {
            rfid::write::Read_Tag(port, status, line, rfid::kTagReadTimeout);
        } catch (const SerialTimeoutError&) {
            detail::callEvent([&] { events.noTag(); });
            continue;
        }
        stop.check();
        DropOnce drop(port);
        // Refers to this cycle's `drop`, so a copy kept after lineRead() returns would dangle.
        const std::function<void()> dropUnread = [&drop] { drop(); };
        detail::callEvent([&] { events.lineRead(line, dropUnread); });
        drop();
    }
}

}  // namespace

Outcome<void> streamTags(SerialPort& port, TagStreamEvents& events, std::stop_token stop) {
    const detail::StopWatch watch(port, std::move(stop));
    return detail::guarded<void>(watch, messages::kCommandFailed, [&] {
        try {
            return streamSteps(port, events, watch);
        } catch (const SerialInterruptedError& error) {
            // Closed under the stream by anything but a stop: the line is lost.
            if (!watch.requested() && !port.isOpen()) throw SerialLineLostError(error.what());
            throw;
        }
    });
}

}  // namespace reader
