/*
 * Reads a reader's identity and parameter record, then, if asked, its Wiegand report and Gen2
 * options. Each part goes to the caller's events before the next command is sent, so a caller may
 * already have shown some parts when the read fails, although the failure itself carries none of
 * them.
 */
#include "reader/read_settings.h"

#include <array>

#include "protocol/rfid.h"
#include "reader/identify_steps.h"

namespace reader {
namespace {

Failure pageRefused() {
    return {FailureKind::Aborted, messages::kNone, {}, {}};
}

Outcome<ReaderSettings> readSteps(SerialPort& port, ReadOptions options, ReadEvents& events,
                                  const detail::StopWatch& stop) {
    auto identity = detail::identifySteps(port, IdentifyFor::Settings, events, stop);
    if (!identity) return identity.failure();
    ReaderSettings settings{identity.value(), {}, {}};
    if (!detail::callEvent([&] { return events.parametersRead(settings.reader); })) {
        return pageRefused();
    }

    int32_t status = 0;
    // Shared by both optional reads, which is why it is zeroed again before the second: words left
    // from the first must not pass for Gen2 values.
    std::array<uint32_t, 30> words{};
    if (options.wiegandReport) {
        stop.check();
        rfid::write::Read_472_WG(port, status, words, rfid::kStopProbeTimeout);
        if (status != rfid::kResultOk) {
            return detail::commandFailure(messages::kCommandNotCarriedOut);
        }
        // Frame order: En, tag, type, send_time high, send_time low, card_time.
        const WiegandReport report{words[0] == 1, static_cast<int32_t>(words[1]),
                                   static_cast<int32_t>(words[2]), static_cast<int32_t>(words[5]),
                                   static_cast<int32_t>(words[3] * 256 + words[4])};
        settings.wiegandReport = report;
        if (!detail::callEvent([&] { return events.wiegandReportRead(report); })) {
            return pageRefused();
        }
    }
    if (options.gen2) {
        stop.check();
        words.fill(0);
        rfid::write::Read_Gen2(port, status, words, rfid::kStopProbeTimeout);
        if (status != rfid::kResultOk) {
            return detail::commandFailure(messages::kCommandNotCarriedOut);
        }
        // The cast is required, as brace initialisation rejects narrowing from unsigned words.
        const auto word = [&words](size_t k) { return static_cast<int32_t>(words[k]); };
        const Gen2Options gen2{word(0), word(1), word(2), word(3), word(4), word(5), word(6)};
        settings.gen2 = gen2;
        if (!detail::callEvent([&] { return events.gen2Read(gen2); })) return pageRefused();
    }
    return settings;
}

}  // namespace

Outcome<ReaderSettings> readSettings(SerialPort& port, ReadOptions options, ReadEvents& events,
                                     std::stop_token stop) {
    // Must outlive the guarded call, whose handlers ask it whether a stop was requested.
    const detail::StopWatch watch(port, std::move(stop));
    return detail::guarded<ReaderSettings>(watch, messages::kNone,
                                           [&] { return readSteps(port, options, events, watch); });
}

}  // namespace reader
