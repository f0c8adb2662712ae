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

// A value the write cannot send: ends the write on its catch-all path.
class UnsendableValue : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

Outcome<void> checked(int32_t status) {
    if (status != rfid::kResultOk) return commandFailure(messages::kCommandNotCarriedOut);
    return {};
}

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
    found.choice = callEvent([&] { return events.regionChoice(); });
    if (configuration::regionChangeLocked(found.readerRegion, found.choice.region,
                                          found.choice.unlockArea)) {
        return Failure{FailureKind::LeftStopped, messages::kRegionChangeRefused, {}, {}};
    }
    return found;
}

WriteSettings requireSettings(WriteEvents& events, const Identity& reader) {
    auto values = callEvent([&] { return events.settings(reader); });
    if (!values) throw UnsendableValue("a page value cannot be sent");
    return std::move(*values);
}

Outcome<void> writeBasics(SerialPort& port, const WriteSettings& v, const StopWatch& stop) {
    int32_t status = 0;
    stop.check();
    rfid::write::Set_Power(port, v.power, status);
    if (auto step = checked(status); !step) return step;
    stop.check();
    rfid::write::Set_Sensitivity(port, v.sensitivity, status);
    if (auto step = checked(status); !step) return step;
    stop.check();
    rfid::write::Set_Delay(port, v.delay, status);
    if (auto step = checked(status); !step) return step;
    if (v.gen2) {
        const Gen2Options& g = *v.gen2;
        stop.check();
        rfid::write::Set_Gen2(port, g.linkFreq, g.miller, g.session, g.pilotTone, g.tari, g.q,
                              g.repeatTime, status);
        if (auto step = checked(status); !step) return step;
    }
    return {};
}

Outcome<void> writeFrequencyPlan(SerialPort& port, const WriteSettings& v, const StopWatch& stop) {
    int32_t address = 0;
    int32_t status = 0;
    for (size_t k = 0; k < v.plan.size(); ++k) {
        const auto& entry = v.plan[k];
        // The table's one-byte addresses end at entry 86; a longer plan would wrap round and
        // overwrite its own first frequencies.
        if (entry.frequency > entry.upperBound || entry.frequency < entry.lowerBound ||
            k >= frequency_plan::kReaderTableEntries) {
            return Failure{FailureKind::LeftStopped, messages::kFrequencyOutOfRange, {}, {}};
        }
        stop.check();
        rfid::write::Set_Freq(port, address, static_cast<int32_t>(entry.frequency), status);
        if (auto step = checked(status); !step) return step;
        address += 3;
    }
    return {};
}

Outcome<void> writeGroupAreaAndOutput(SerialPort& port, const WriteSettings& v,
                                      const StopWatch& stop) {
    int32_t status = 0;
    stop.check();
    rfid::write::Set_Group_Area(port, v.groupIndex, v.regionCode, status);
    if (status == rfid::kResultRefused) {
        return Failure{FailureKind::Refused, messages::kRegionChangeRefused, {}, {}};
    }
    if (auto step = checked(status); !step) return step;
    stop.check();
    rfid::write::Set_Output(port, v.outputCode, v.wiegandOffset, status);
    return checked(status);
}

Outcome<void> writeOldStyleArea(SerialPort& port, const WriteSettings& v, const StopWatch& stop) {
    int32_t status = 0;
    stop.check();
    rfid::write::Set_Area_29(port, v.regionCode, status);
    if (auto step = checked(status); !step) return step;
    stop.check();
    rfid::write::Set_Output_29(port, v.oldStyleWiegandCode, status);
    return checked(status);
}

Outcome<void> writeReportOptions(SerialPort& port, const WriteSettings& v, const StopWatch& stop) {
    if (!v.wiegandReport) return {};
    const WiegandReportWrite& r = *v.wiegandReport;
    if (!r.cardTime || !r.sendTime) throw UnsendableValue("Wiegand report times");
    int32_t status = 0;
    stop.check();
    rfid::write::Set_472_WG(port, r.enabled ? 1 : 0, r.tag, r.type, *r.cardTime, *r.sendTime,
                            status);
    return checked(status);
}

}  // namespace reader::detail
