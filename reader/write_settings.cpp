/*
 * Carries out a settings write from identification to the restart of reporting. writeSettings()
 * runs writeSteps() under a guard whose catch-all message is the failed write; the steps put the
 * questions to the events in between and leave the sending to writeSequence(). No setting is sent
 * until the region lock is passed and a change is confirmed.
 */
#include "reader/write_settings.h"

#include "configuration/page_rules.h"
#include "protocol/rfid.h"
#include "reader/write_steps.h"

namespace reader {
namespace {

using configuration::ReaderKind;

Outcome<WriteResult> writeSteps(SerialPort& port, const std::string& areaIni, WriteEvents& events,
                                const detail::StopWatch& stop) {
    auto found = detail::identifyForWrite(port, areaIni, events, stop);
    if (!found) return found.failure();
    const Identity& reader = found->reader;
    const bool oldStyle = reader.kind == ReaderKind::OldStyle;

    WriteResult result;
    // When the events give the code to send, the question compares codes (as numbers), not names.
    const auto& code = found->regionCode;
    // Both sides switch on the same `code`, so a number is never compared with a name: codes 3 and
    // 4 become "3" and "4".
    const std::string readerRegion =
        code ? std::to_string(reader.record->region) : found->readerRegion;
    const std::string pageRegion = code ? std::to_string(*code) : found->choice.region;
    if (configuration::changeNeedsConfirmation(readerRegion, found->readerGroup, pageRegion,
                                               found->choice.group, oldStyle)) {
        if (!detail::callEvent([&] { return events.ask(messages::kAskChangeRegion); })) {
            return Failure{FailureKind::Declined, messages::kNone, {}, {}};
        }
        result.changeConfirmed = true;
        detail::callEvent([&] { events.progress(messages::kSettingUp); });
    }

    // Asked for only now, after any confirmation; it throws when the events have no values to
    // send.
    const WriteSettings values = detail::requireSettings(events, reader);
    const auto step = detail::writeSequence(port, values, reader.kind, {}, stop);
    if (!step) return step.failure();
    detail::callEvent([&] { events.settingsWritten(); });

    // After a confirmed change the reader is left without Inventory, as matching comes next.
    if (!result.changeConfirmed) {
        stop.check();
        rfid::write::Inventory(port);
    }
    return result;
}

}  // namespace

Outcome<WriteResult> writeSettings(SerialPort& port, const std::string& areaIni,
                                   WriteEvents& events, std::stop_token stop) {
    const detail::StopWatch watch(port, std::move(stop));
    return detail::guarded<WriteResult>(watch, messages::kWriteFailed,
                                        [&] { return writeSteps(port, areaIni, events, watch); });
}

}  // namespace reader
