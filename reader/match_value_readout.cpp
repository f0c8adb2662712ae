/*
 * Identifies the reader, takes the region from its parameter record, and reads as many blocks of
 * match values as that region has. Blocks are appended in order to one byte vector, which is
 * handed out only when all have been read; a failure part way drops the bytes so far.
 */
#include "reader/match_value_readout.h"

#include <array>

#include "protocol/rfid.h"
#include "reader/identify_steps.h"
#include "tuning/match_values.h"

namespace reader {
namespace {

// The readout asks nothing.
class NoQuestions : public WorkflowEvents {
public:
    // identifySteps() never asks, so this answer is not used during the readout.
    bool ask(int /*message*/) override { return false; }
};

Outcome<MatchValueReadout> readoutSteps(SerialPort& port, const detail::StopWatch& stop,
                                        const BlockProgress& progress) {
    NoQuestions events;
    auto identity = detail::identifySteps(port, IdentifyFor::MatchValues, events, stop);
    if (!identity) return identity.failure();
    MatchValueReadout readout;
    // Dereferenced without a test because the MatchValues plan reads the parameters: a successful
    // identity has a record.
    readout.region = identity->record->region;

    const size_t blocks = match_values::blocksForRegion(readout.region);
    readout.bytes.reserve(blocks * match_values::kBlockBytes);
    // Read_Reader_data's reply: six header bytes, then the requested bytes.
    constexpr size_t kDataWord = 6;
    for (size_t k = 0; k < blocks; ++k) {
        stop.check();
        // Each word carries one byte. At 20 bytes per block the array has 29 words, and the data
        // are reply[6] to reply[25].
        std::array<uint32_t, match_values::kBlockBytes + 9> reply{};
        int32_t status = 0;
        rfid::write::Read_Reader_data(port, status, match_values::blockAddress(k),
                                      match_values::kBlockBytes, reply, rfid::kStopProbeTimeout);
        if (status != rfid::kResultOk) return detail::commandFailure(messages::kReaderSilent);
        for (size_t w = 0; w < match_values::kBlockBytes; ++w) {
            readout.bytes.push_back(static_cast<uint8_t>(reply[kDataWord + w]));
        }
        // The default callback is empty, and calling an empty std::function would throw.
        if (progress) progress(k + 1, blocks);
    }
    return readout;
}

}  // namespace

Outcome<MatchValueReadout> readMatchValues(SerialPort& port, std::stop_token stop,
                                           const BlockProgress& progress) {
    const detail::StopWatch watch(port, std::move(stop));
    return detail::guarded<MatchValueReadout>(watch, messages::kCommandFailed,
                                              [&] { return readoutSteps(port, watch, progress); });
}

}  // namespace reader
