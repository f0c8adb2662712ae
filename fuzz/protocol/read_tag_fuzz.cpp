// SPDX-License-Identifier: Apache-2.0
// An arbitrary tag stream through Read_Tag, line after line until the reader falls silent.
// A delivered line always ends in CR LF within its 51 words; no call reads past its buffers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/protocol/script_port.h"
#include "protocol/rfid.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptPort port(std::span<const uint8_t>(data, size));
    std::vector<uint32_t> words(51, 0);
    for (;;) {
        const size_t before = port.consumed();
        int32_t flag = -1;
        try {
            rfid::write::Read_Tag(port, flag, words, kScriptReplyTimeout);
        } catch (const SerialTimeoutError&) {
            return 0;
        }
        require(flag == 1 || flag == 2);
        const size_t read = port.consumed() - before;
        require(read >= 1 && read <= 199 + 51);
        if (flag == 1) {
            bool ended = false;
            for (size_t k = 1; k < words.size() && !ended; ++k) {
                ended = words[k - 1] == 0x0D && words[k] == 0x0A;
            }
            require(ended);
        }
        for (uint32_t w : words) require(w <= 255);
    }
}
