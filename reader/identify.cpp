/*
 * Stops the reader and then queries it in a fixed order, filling an Identity. What differs between
 * workflows sits in an IdentifyPlan, whose flags skip steps but never reorder them.
 * identifySteps() returns command failures and lets port failures after the opening and stops be
 * thrown; identify() adds the guard that turns those into failures.
 */
#include "reader/identify.h"

#include <array>
#include <chrono>

#include "protocol/rfid.h"
#include "reader/identify_steps.h"

namespace reader {
namespace {

using Words = std::array<uint32_t, 30>;

// How one workflow identifies the reader.
struct IdentifyPlan {
    // When false, the port must already be open.
    bool opensPort;
    // The queries after the stop handshake read their replies with this.
    std::chrono::milliseconds timeoutAfterStop;
    bool readsId;
    bool readsStatus;
    // When false, Identity::record stays empty, so a workflow that uses the record needs this set.
    bool readsParameter;
    bool checksSupport;
    // The message if Reader_stop fails; queryFailed serves every query after it.
    int stopFailed;
    int queryFailed;
};

// The values are matched to IdentifyPlan's fields by position. Swapping two of the bools or the
// two messages still compiles, so keep the order in step with the struct.
IdentifyPlan planFor(IdentifyFor way) {
    switch (way) {
        case IdentifyFor::Connect:
            return {true,
                    rfid::kConnectTimeout,
                    true,
                    true,
                    true,
                    false,
                    messages::kReaderSilent,
                    messages::kReaderSilent};
        case IdentifyFor::Settings:
            return {false,
                    rfid::kStopProbeTimeout,
                    true,
                    false,
                    true,
                    true,
                    messages::kReaderSilent,
                    messages::kCommandNotCarriedOut};
        case IdentifyFor::Firmware:
            return {false,
                    rfid::kFirmwareIdentifyTimeout,
                    true,
                    false,
                    false,
                    false,
                    messages::kCommandFailed,
                    messages::kCommandFailed};
        case IdentifyFor::MatchValues:
            return {false,
                    rfid::kStopProbeTimeout,
                    false,
                    false,
                    true,
                    false,
                    messages::kCommandFailed,
                    messages::kCommandFailed};
    }
    return {};
}

// Maps by position: the first nine of the 30 words, in ParameterRecord's field order.
ParameterRecord recordOf(const Words& w) {
    return {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]};
}

}  // namespace

namespace detail {

Outcome<Identity> identifySteps(SerialPort& port, IdentifyFor way, WorkflowEvents& events,
                                const StopWatch& stop) {
    const IdentifyPlan plan = planFor(way);
    Identity reader;
    int32_t status = 0;
    Words words{};

    stop.check();
    if (plan.opensPort) {
        // A port that never opened has nothing to do with the reader: its reason alone.
        try {
            // The try covers only the opening. A SerialPortError from a later command leaves this
            // function and is handled by the caller's guard with its catch-all message.
            port.open();
        } catch (const SerialPortError& error) {
            return Failure{FailureKind::Aborted, messages::kNone, error.what(), {}};
        }
    }
    rfid::write::Reader_stop(port, status);
    if (status != rfid::kResultOk) return commandFailure(plan.stopFailed);
    stop.check();

    if (plan.readsId) {
        rfid::write::Read_ID(port, status, words, plan.timeoutAfterStop);
        // Only silence counts as a missing program; any other bad status is an ordinary command
        // failure. updateSteps() starts the recovery transfer on this kind, so widening the
        // condition would load images without checks.
        if (way == IdentifyFor::Firmware && status == rfid::kResultTimedOut) {
            return Failure{FailureKind::NoProgram, plan.queryFailed, {}, {}};
        }
        if (status != rfid::kResultOk) return commandFailure(plan.queryFailed);
        reader.address = words[0];
        stop.check();
    }
    if (plan.readsStatus) {
        // The buffer is shared by all queries; clearing it keeps words of the previous reply from
        // being taken for this one's.
        words.fill(0);
        rfid::write::Read_Status(port, status, words, plan.timeoutAfterStop);
        if (status != rfid::kResultOk) return commandFailure(plan.queryFailed);
        reader.status = StatusWords{words[0], words[1]};
        stop.check();
    }
    words.fill(0);
    rfid::write::Read_Version(port, status, words, plan.timeoutAfterStop);
    if (status != rfid::kResultOk) return commandFailure(plan.queryFailed);
    reader.model = words[0];
    reader.version = words[1];
    reader.kind = configuration::readerKind(reader.model, reader.version);
    // Sent before the support check, so the listener learns model and version even of a reader
    // that is then refused.
    callEvent([&] { events.versionRead(reader); });
    if (plan.checksSupport && !configuration::isSupported(reader.kind)) {
        return commandFailure(messages::kReaderNotSupported);
    }
    // Also catches a stop raised while versionRead() ran. No check follows Read_Parameter, so once
    // it has succeeded the identity is returned.
    stop.check();

    if (plan.readsParameter) {
        words.fill(0);
        rfid::write::Read_Parameter(port, status, words, plan.timeoutAfterStop);
        if (status != rfid::kResultOk) return commandFailure(plan.queryFailed);
        reader.record = recordOf(words);
    }
    return reader;
}

}  // namespace detail

Outcome<Identity> identify(SerialPort& port, IdentifyFor way, int catchAllMessage,
                           WorkflowEvents& events, std::stop_token stop) {
    const detail::StopWatch watch(port, std::move(stop));
    return detail::guarded<Identity>(
        watch, catchAllMessage, [&] { return detail::identifySteps(port, way, events, watch); });
}

}  // namespace reader
