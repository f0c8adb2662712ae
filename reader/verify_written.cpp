/*
 * Checks that a reader holds what a write sent: settings and frequency table are read back, and
 * each value that differs goes into a list. verifyWritten() gets the settings through
 * readSettings() and passes them to compareWithReader(), which reads the plan's table entries, has
 * compareWritten() judge the two sides without touching the port, and sends Inventory last when
 * asked. A failed read ends the run with its Failure, so a list, even an empty one, means that the
 * reads succeeded.
 */
#include "reader/verify_written.h"

#include <algorithm>
#include <array>

#include "protocol/rfid.h"
#include "reader/operation_guard.h"
#include "reader/read_settings.h"

namespace reader {
namespace {

using configuration::ReaderKind;

// Read_Reader_data's reply: six header bytes, then the bytes asked for; at most 246 of them.
constexpr std::size_t kReplyHeaderWords = 6;
// 80 entries of 3 bytes make 240, within the 246 that one reply can carry. Asking for whole
// entries keeps a frequency from being split between two replies.
constexpr std::size_t kEntriesPerRead = 80;
constexpr std::size_t kBytesPerEntry = 3;

// The cast comes before the mask, so a negative value gives its two's complement byte: -1 becomes
// 255, and 256 becomes 0.
uint32_t lowByte(int32_t value) {
    return static_cast<uint32_t>(value) & 0xFF;
}

// What Set_Freq's three bytes make of a frequency.
uint32_t asSent(uint32_t frequency) {
    // The result is the frequency modulo 2^24: 902750 splits into 13, 198 and 94 and comes back
    // whole, while 16777217 comes back as 1.
    return ((frequency / 65536) & 0xFF) * 65536 + ((frequency % 65536) / 256) * 256 +
           frequency % 256;
}

std::string joined(std::initializer_list<int64_t> values) {
    std::string text;
    for (const int64_t v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

// Same order as the arguments of Set_Gen2, so the two lists of a mismatch line up place by place.
std::string gen2Text(const Gen2Options& g) {
    return joined({g.linkFreq, g.miller, g.session, g.pilotTone, g.tari, g.q, g.repeatTime});
}

std::string reportText(const WiegandReport& r) {
    return joined({r.enabled ? 1 : 0, r.tag, r.type, r.cardTime, r.sendTime});
}

// Reads the first `entries` frequencies in chunks, each address following from how many are
// already held. For 86 entries: 240 bytes at 0xF900, then 18 bytes at 0xF9F0. With 0 entries
// nothing is sent and the list is empty.
Outcome<std::vector<uint32_t>> readTable(SerialPort& port, std::size_t entries,
                                         const detail::StopWatch& stop) {
    std::vector<uint32_t> frequencies;
    std::array<uint32_t, 256> reply{};
    while (frequencies.size() < entries) {
        const std::size_t count = std::min(kEntriesPerRead, entries - frequencies.size());
        const auto address =
            kFrequencyTableAddress + static_cast<uint32_t>(frequencies.size() * kBytesPerEntry);
        // Cleared for each chunk, so that a word the call does not fill reads as 0 and not as a
        // frequency of the chunk before.
        reply.fill(0);
        int32_t status = 0;
        stop.check();
        rfid::write::Read_Reader_data(port, status, address,
                                      static_cast<uint32_t>(count * kBytesPerEntry), reply,
                                      rfid::kStopProbeTimeout);
        if (status != rfid::kResultOk) {
            Failure failure = detail::commandFailure(messages::kCommandNotCarriedOut);
            failure.command = "Read_Reader_data";
            failure.status = status;
            return failure;
        }
        for (std::size_t k = 0; k < count; ++k) {
            // High byte first, after the header: entry 1 of a chunk is at words 9 to 11, and entry
            // 79 ends at word 245, inside the 256 of the buffer.
            const uint32_t* bytes = &reply[kReplyHeaderWords + k * kBytesPerEntry];
            frequencies.push_back(bytes[0] * 65536 + bytes[1] * 256 + bytes[2]);
        }
    }
    return frequencies;
}

}  // namespace

// The read-back must carry its parameter record: value() throws on an empty one. Both sides are
// brought to the width that goes over the wire before they are compared, so bits that were never
// sent cannot show up as a mismatch.
std::vector<Mismatch> compareWritten(const WriteSettings& written, ReaderKind kind,
                                     const ReaderSettings& readBack,
                                     const std::vector<uint32_t>& tableReadBack) {
    std::vector<Mismatch> differ;
    const auto compare = [&differ](std::string setting, uint32_t wrote, uint32_t read) {
        if (wrote != read) {
            differ.push_back({std::move(setting), std::to_string(wrote), std::to_string(read)});
        }
    };
    const ParameterRecord& r = readBack.reader.record.value();
    compare("power", lowByte(written.power), r.power);
    compare("sensitivity", lowByte(written.sensitivity), r.sensitivity);
    // The record holds the delay as two bytes: 300 is read back as 1 and 44, and 1 * 256 + 44 is
    // 300 again.
    compare("delay", static_cast<uint32_t>(written.delay) & 0xFFFF, r.delayHigh * 256 + r.delayLow);
    if (kind == ReaderKind::NewStyle) {
        // Entries are named from 1. One that the table read-back does not reach counts as 0, so a
        // table that is too short shows as mismatches instead of being read past its end.
        for (std::size_t k = 0; k < written.plan.size(); ++k) {
            compare("frequency " + std::to_string(k + 1), asSent(written.plan[k].frequency),
                    k < tableReadBack.size() ? tableReadBack[k] : 0);
        }
        compare("region", lowByte(written.regionCode), r.region);
        compare("group", lowByte(written.groupIndex), r.group);
        compare("output format", lowByte(written.outputCode), r.outputFormat);
        compare("Wiegand offset", lowByte(written.wiegandOffset), r.wiegandOffset);
    } else if (kind == ReaderKind::OldStyle) {
        compare("region", lowByte(written.regionCode), r.region);
        compare("output format", lowByte(written.oldStyleWiegandCode), r.outputFormat);
    }
    // Options that were not written are not judged. If they were written but the read-back has
    // none, the optionals differ and the mismatch shows an empty text.
    if (written.gen2 && readBack.gen2 != written.gen2) {
        differ.push_back({"Gen2 options", gen2Text(*written.gen2),
                          readBack.gen2 ? gen2Text(*readBack.gen2) : ""});
    }
    if (const auto& report = written.wiegandReport) {
        const WiegandReport expected{report->enabled, report->tag, report->type,
                                     report->cardTime.value_or(0), report->sendTime.value_or(0)};
        if (readBack.wiegandReport != expected) {
            differ.push_back({"Wiegand report options", reportText(expected),
                              readBack.wiegandReport ? reportText(*readBack.wiegandReport) : ""});
        }
    }
    return differ;
}

Outcome<std::vector<Mismatch>> verifyWritten(SerialPort& port, const WriteSettings& written,
                                             ReaderKind kind, bool leaveReporting,
                                             std::stop_token stop) {
    ReadEvents events;
    // Only the option groups that were written are asked for. `stop` is not moved yet, because the
    // comparison below still needs it.
    const auto readBack = readSettings(
        port, {written.wiegandReport.has_value(), written.gen2.has_value()}, events, stop);
    if (!readBack) return readBack.failure();
    return compareWithReader(port, written, kind, readBack.value(), std::move(stop),
                             leaveReporting);
}

Outcome<std::vector<Mismatch>> compareWithReader(SerialPort& port, const WriteSettings& written,
                                                 ReaderKind kind, const ReaderSettings& read,
                                                 std::stop_token stop, bool leaveReporting) {
    const detail::StopWatch watch(port, std::move(stop));
    return detail::guarded<std::vector<Mismatch>>(
        watch, messages::kCommandNotCarriedOut, [&]() -> Outcome<std::vector<Mismatch>> {
            // Only a new-style reader is sent the plan; for other kinds the count is 0 and
            // readTable() sends nothing.
            const std::size_t entries = kind == ReaderKind::NewStyle ? written.plan.size() : 0;
            auto table = readTable(port, entries, watch);
            if (!table) return table.failure();
            auto mismatches = compareWritten(written, kind, read, table.value());
            if (leaveReporting) {
                watch.check();
                rfid::write::Inventory(port);
            }
            return mismatches;
        });
}

}  // namespace reader
