/*
 * Holds the steps of a write: what must be known before it, and the fixed order in which the
 * settings go out. identifyForWrite() reads the reader and applies the region lock,
 * requireSettings() fetches the values, and writeSequence() sends the basic settings, the region
 * part and the report options. The commands that set a value pass through sendChecked(), and the
 * first one that fails ends the sequence, with the settings before it already sent. Command
 * failures are returned, while a value that cannot be sent is thrown.
 */
#include "reader/write_steps.h"

#include <stdexcept>

#include "configuration/page_rules.h"
#include "configuration/parameter_codec.h"
#include "data/area_ini.h"
#include "data/big5.h"
#include "protocol/rfid.h"
#include "reader/identify_steps.h"

namespace reader::detail {
namespace {

using configuration::ReaderKind;

// A value the write cannot send: ends the write on its catch-all path.
class UnsendableValue : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The built-in name wins; areaIni is searched only for a code that has none. Its text is Big5 and
// is converted, since the result is compared with the page's UTF-8 name.
std::string readerRegionName(const ParameterRecord& record, const std::string& areaIni) {
    if (auto name = configuration::builtInRegionName(static_cast<int32_t>(record.region))) {
        return *name;
    }
    return big5::toUtf8(
        area_ini::regionTextForCode(areaIni, record.region, area_ini::kWriteWordTable));
}

}  // namespace

Outcome<IdentifiedForWrite> identifyForWrite(SerialPort& port, const std::string& areaIni,
                                             WriteEvents& events, const StopWatch& stop) {
    auto identity = identifySteps(port, IdentifyFor::Settings, events, stop);
    if (!identity) return identity.failure();
    IdentifiedForWrite found;
    found.reader = identity.value();
    found.readerRegion = readerRegionName(*found.reader.record, areaIni);
    found.readerGroup = configuration::groupForComparison(found.reader.record->group);
    // Before regionChoice(), so that the caller can base its choice on the settings just read.
    callEvent([&] { events.parametersRead(found.reader); });
    found.choice = callEvent([&] { return events.regionChoice(); });
    found.regionCode = callEvent([&] { return events.regionCodeToSend(); });
    // When a code is given it alone decides and the names are not looked at; `unlockArea` goes
    // into either rule. The check comes before any setting is sent, so a locked change leaves the
    // reader's settings as they were.
    const bool locked = found.regionCode
                            ? configuration::regionCodeChangeLocked(
                                  static_cast<int32_t>(found.reader.record->region),
                                  *found.regionCode, found.choice.unlockArea)
                            : configuration::regionChangeLocked(
                                  found.readerRegion, found.choice.region, found.choice.unlockArea);
    if (locked) {
        return Failure{FailureKind::LeftStopped, messages::kRegionChangeRefused, {}, {}};
    }
    return found;
}

WriteSettings requireSettings(WriteEvents& events, const Identity& reader) {
    auto values = callEvent([&] { return events.settings(reader); });
    // Thrown, not returned as a Failure, so that it takes the catch-all path of the write.
    if (!values) throw UnsendableValue("a page value cannot be sent");
    return std::move(*values);
}

Outcome<void> sendChecked(const StopWatch& stop, const char* command,
                          const std::function<void(int32_t& status)>& send) {
    // The stop is looked at between commands: one that comes during `send` takes effect here
    // before the next command.
    stop.check();
    // 0 is not the OK status, so a `send` that leaves it untouched counts as failed.
    int32_t status = 0;
    send(status);
    if (status == rfid::kResultOk) return {};
    Failure failure = commandFailure(messages::kCommandNotCarriedOut);
    failure.command = command;
    failure.status = status;
    return failure;
}

namespace {

// Each later command runs only while `step` is still good, so `step` ends up holding the first
// failure or the last success. Gen2 options that are not given are passed over without an error.
Outcome<void> writeBasics(SerialPort& port, const WriteSettings& v, const StopWatch& stop) {
    auto step = sendChecked(stop, "Set_Power", [&](int32_t& s) {
        rfid::write::Set_Power(port, v.power, s, rfid::kStopProbeTimeout);
    });
    if (step) {
        step = sendChecked(stop, "Set_Sensitivity", [&](int32_t& s) {
            rfid::write::Set_Sensitivity(port, v.sensitivity, s, rfid::kStopProbeTimeout);
        });
    }
    if (step) {
        step = sendChecked(stop, "Set_Delay", [&](int32_t& s) {
            rfid::write::Set_Delay(port, v.delay, s, rfid::kStopProbeTimeout);
        });
    }
    if (step && v.gen2) {
        const Gen2Options& g = *v.gen2;
        step = sendChecked(stop, "Set_Gen2", [&](int32_t& s) {
            rfid::write::Set_Gen2(port, g.linkFreq, g.miller, g.session, g.pilotTone, g.tari, g.q,
                                  g.repeatTime, s, rfid::kStopProbeTimeout);
        });
    }
    return step;
}

// Sends the plan in order, entry k at address k * 3. The last one allowed, k = 85, goes to 255,
// the highest one-byte address; k = 86 would need 258, which wraps to 2. Both bounds are
// inclusive. Each entry is checked just before it is sent, so a bad fifth entry ends the write
// with four already in the table. An empty plan sends nothing and succeeds.
Outcome<void> writeFrequencyPlan(SerialPort& port, const WriteSettings& v, const StopWatch& stop) {
    int32_t address = 0;
    for (size_t k = 0; k < v.plan.size(); ++k) {
        const auto& entry = v.plan[k];
        // The table's one-byte addresses end at entry 86; a longer plan would wrap round and
        // overwrite its own first frequencies.
        if (entry.frequency > entry.upperBound || entry.frequency < entry.lowerBound ||
            k >= frequency_plan::kReaderTableEntries) {
            return Failure{FailureKind::LeftStopped, messages::kFrequencyOutOfRange, {}, {}};
        }
        auto step = sendChecked(stop, "Set_Freq", [&](int32_t& s) {
            rfid::write::Set_Freq(port, address, static_cast<int32_t>(entry.frequency), s,
                                  rfid::kStopProbeTimeout);
        });
        if (!step) return step;
        address += 3;
    }
    return {};
}

Outcome<void> writeGroupAreaAndOutput(SerialPort& port, const WriteSettings& v,
                                      const StopWatch& stop) {
    auto step = sendChecked(stop, "Set_Group_Area", [&](int32_t& s) {
        rfid::write::Set_Group_Area(port, v.groupIndex, v.regionCode, s, rfid::kStopProbeTimeout);
    });
    if (!step) {
        Failure failure = step.failure();
        // Only the refused status gets the region message; other statuses keep the general command
        // failure. Command name and status stay in the Failure either way.
        if (failure.status == rfid::kResultRefused) {
            failure.kind = FailureKind::Refused;
            failure.message = messages::kRegionChangeRefused;
        }
        return failure;
    }
    return sendChecked(stop, "Set_Output", [&](int32_t& s) {
        rfid::write::Set_Output(port, v.outputCode, v.wiegandOffset, s, rfid::kStopProbeTimeout);
    });
}

// The old-style pair takes neither a group nor a Wiegand offset, and its output code comes from a
// field of its own.
Outcome<void> writeOldStyleArea(SerialPort& port, const WriteSettings& v, const StopWatch& stop) {
    auto step = sendChecked(stop, "Set_Area_29", [&](int32_t& s) {
        rfid::write::Set_Area_29(port, v.regionCode, s, rfid::kStopProbeTimeout);
    });
    if (!step) return step;
    return sendChecked(stop, "Set_Output_29", [&](int32_t& s) {
        rfid::write::Set_Output_29(port, v.oldStyleWiegandCode, s, rfid::kStopProbeTimeout);
    });
}

Outcome<void> writeReportOptions(SerialPort& port, const WriteSettings& v, const StopWatch& stop) {
    if (!v.wiegandReport) return {};
    const WiegandReportWrite& r = *v.wiegandReport;
    // Checked before the dereferences below: the command goes out with both times or not at all.
    if (!r.cardTime || !r.sendTime) throw UnsendableValue("Wiegand report times");
    return sendChecked(stop, "Set_472_WG", [&](int32_t& s) {
        rfid::write::Set_472_WG(port, r.enabled ? 1 : 0, r.tag, r.type, *r.cardTime, *r.sendTime, s,
                                rfid::kStopProbeTimeout);
    });
}

Outcome<void> writeRegion(SerialPort& port, const WriteSettings& v, ReaderKind kind,
                          const RegionWrite& region, const StopWatch& stop) {
    // Tested before the kind, so this mode takes the same path for any reader. The plan in `v` is
    // not used; the one frequency goes to address 0.
    if (region.singleFrequencyMode) {
        if (!region.singleFrequency) throw UnsendableValue("single frequency");
        auto step = sendChecked(stop, "Set_Freq", [&](int32_t& s) {
            rfid::write::Set_Freq(port, 0, *region.singleFrequency, s, rfid::kStopProbeTimeout);
        });
        if (!step) return step;
        return writeGroupAreaAndOutput(port, v, stop);
    }
    if (kind == ReaderKind::NewStyle) {
        auto step = writeFrequencyPlan(port, v, stop);
        if (!step) return step;
        return writeGroupAreaAndOutput(port, v, stop);
    }
    if (kind == ReaderKind::OldStyle) return writeOldStyleArea(port, v, stop);
    // A reader of neither kind has no region part. That counts as success, so the sequence goes on
    // to the report options.
    return {};
}

}  // namespace

// The order is the same for the write and the matching; only the region part varies.
Outcome<void> writeSequence(SerialPort& port, const WriteSettings& values, ReaderKind kind,
                            const RegionWrite& region, const StopWatch& stop,
                            const Stage& singleFrequencyStage) {
    auto step = writeBasics(port, values, stop);
    if (!step) return step;
    const auto regionPart = [&] { return writeRegion(port, values, kind, region, stop); };
    // The stage is handed the region part as a function and decides when to run it. It must do so
    // before it returns, because `regionPart` refers to this call's locals. Outside
    // single-frequency mode, or with an empty stage, the part runs directly.
    step = region.singleFrequencyMode && singleFrequencyStage ? singleFrequencyStage(regionPart)
                                                              : regionPart();
    if (!step) return step;
    return writeReportOptions(port, values, stop);
}

}  // namespace reader::detail
