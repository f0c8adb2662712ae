#include "reader/matching.h"

#include "protocol/rfid.h"
#include "reader/write_steps.h"
#include "tuning/matching_rules.h"

namespace reader {
namespace {

Failure wrongFrequency(std::string portReason = {}) {
    return {FailureKind::WrongFrequency, messages::kNone, std::move(portReason), {}};
}

// A stage whose every failure, a port failure too, is reported as a wrong frequency. A stop
// and an event's exception pass through.
template <class Stage>
Outcome<void> asWrongFrequency(Stage&& stage) {
    try {
        return std::forward<Stage>(stage)();
    } catch (const SerialInterruptedError&) {
        throw;
    } catch (const SerialPortError& error) {
        return wrongFrequency(error.what());
    } catch (const std::exception&) {
        return wrongFrequency();
    }
}

Outcome<void> matchSingleChannels(SerialPort& port, const MatchRequest& request,
                                  const detail::StopWatch& stop) {
    return asWrongFrequency([&]() -> Outcome<void> {
        if (!request.channels) return wrongFrequency();
        const std::vector<uint8_t>& channels = *request.channels;
        auto matched = detail::sendChecked(stop, "single_Match", [&](int32_t& status) {
            rfid::write::single_Match(port, channels.data(), static_cast<int32_t>(channels.size()),
                                      status, tuning::singleMatchTimeout(channels.size()));
        });
        if (!matched) return matched;
        stop.check();
        rfid::write::Inventory(port);
        return {};
    });
}

Outcome<void> matchingSteps(SerialPort& port, const std::string& areaIni,
                            const MatchRequest& request, WriteEvents& events,
                            const detail::StopWatch& stop) {
    auto found = detail::identifyForWrite(port, areaIni, events, stop);
    if (!found) return found.failure();
    const Identity& reader = found->reader;
    const WriteSettings values = detail::requireSettings(events, reader);
    if (request.mode == MatchMode::SingleChannel) return matchSingleChannels(port, request, stop);

    const detail::RegionWrite region{request.mode == MatchMode::SingleFrequency,
                                     request.singleFrequency};
    const auto step = detail::writeSequence(
        port, values, reader.kind, region, stop,
        [](const std::function<Outcome<void>()>& part) { return asWrongFrequency(part); });
    if (!step) return step;
    detail::callEvent([&] { events.settingsWritten(); });
    return {};
}

}  // namespace

Outcome<void> startMatching(SerialPort& port, const std::string& areaIni,
                            const MatchRequest& request, WriteEvents& events,
                            std::stop_token stop) {
    const detail::StopWatch watch(port, std::move(stop));
    return detail::guarded<void>(watch, messages::kMatchingFailed, [&] {
        return matchingSteps(port, areaIni, request, events, watch);
    });
}

Outcome<void> awaitMatching(SerialPort& port, std::stop_token stop) {
    const detail::StopWatch watch(port, std::move(stop));
    return detail::guarded<void>(watch, messages::kCommandNotCarriedOut, [&]() -> Outcome<void> {
        watch.check();
        int32_t status = 0;
        // Takes every failure as status 0, a closed or interrupted port included.
        rfid::write::Set_Match(port, status, rfid::kMatchRunTimeout);
        if (status != rfid::kResultOk) {
            if (watch.requested()) return detail::interrupted();
            // Set_Match keeps a port failure to itself; a line that is gone says so here (what
            // is pending is only the rest of a failed reply). A port closed by someone else
            // is a cancel.
            const bool closed = !port.isOpen();
            try {
                port.readAndDropPendingInput();
            } catch (const SerialLineLostError&) {
                throw;
            } catch (const SerialPortError&) {
                if (closed || !port.isOpen()) return detail::interrupted();
                throw;
            }
            if (closed) return detail::interrupted();
            return detail::commandFailure(messages::kCommandNotCarriedOut);
        }
        try {
            rfid::write::Inventory(port);
        } catch (const SerialPortError&) {
            // Lost after the answer: the reader has matched; the next workflow finds the
            // port gone and says so.
        }
        return {};
    });
}

}  // namespace reader
