// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes from the line into the simulated reader's frame parser, in chunks, with the
// line falling quiet between some of them. The first byte picks the reader (old or new style,
// never silent, in update mode); the rest is what a client sends. Whatever comes in, the
// reader answers only with whole replies of a correct CRC, or a probe's single byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/rfid.h"
#include "sim/reader_core.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void checkOutput(const sim::CoreOutput& out, bool neverSilent) {
    for (const auto& emission : out.emissions) {
        const auto& bytes = emission.bytes;
        if (neverSilent && bytes.size() == 1) continue;
        require(bytes.size() >= 9);
        const int32_t crc = rfid::crc16(bytes.data(), static_cast<int32_t>(bytes.size() - 2));
        require(bytes[bytes.size() - 2] == (crc >> 8) && bytes[bytes.size() - 1] == (crc & 0xFF));
        require(bytes[bytes.size() - 3] == 1 || bytes[bytes.size() - 3] == 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t setup = data[0];
    sim::ReaderScenario scenario;
    if (setup & 0x01) {
        scenario.model = 3;
        scenario.version = 41;
    }
    scenario.neverSilent = (setup & 0x02) != 0;
    sim::ReaderCore core(scenario);
    if (setup & 0x04) {
        // An erase first, so that the bytes after it meet the reader in update mode.
        std::vector<uint8_t> frame{0xFA, 0xF8, 0x00, 0x00, 0x00, 0x09, 0xFF,
                                   0x16, 0x01, 0x00, 0x01, 0x7F, 0xFF};
        const int32_t crc = rfid::crc16(frame.data(), 13);
        frame.push_back(static_cast<uint8_t>(crc >> 8));
        frame.push_back(static_cast<uint8_t>(crc & 0xFF));
        core.receive(frame);
    }
    // Chunks of 1 to 16 bytes; a chunk whose size nibble has its top bit set is followed by
    // a quiet line.
    size_t pos = 1;
    while (pos < size) {
        const uint8_t control = data[pos++];
        const size_t chunk = std::min<size_t>(size - pos, (control & 0x0F) + 1);
        checkOutput(core.receive(std::span<const uint8_t>(data + pos, chunk)),
                    scenario.neverSilent);
        pos += chunk;
        if (control & 0x80) checkOutput(core.lineIdle(), scenario.neverSilent);
        if (core.mode() == sim::ReaderCore::Mode::Reporting) core.nextTagLine();
    }
    checkOutput(core.lineIdle(), scenario.neverSilent);
    return 0;
}
