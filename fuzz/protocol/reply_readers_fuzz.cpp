// SPDX-License-Identifier: Apache-2.0
// Arbitrary reply bytes through every reply reader, directly with any length and through the
// queries and a setting. The first byte picks the reader, the next two give a length or count;
// the rest is what the reader sends. Every result must be one of the codes of its reader.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <vector>

#include "fuzz/protocol/script_port.h"
#include "protocol/rfid.h"

namespace {

void require(bool condition) {
    // A trap is no C++ exception, so the catch in case 4 cannot swallow a failed check.
    if (!condition) __builtin_trap();
}

bool oneOf(int32_t value, std::initializer_list<int32_t> allowed) {
    for (int32_t a : allowed) {
        if (value == a) return true;
    }
    return false;
}

// Words a failed query fills must be 0; the word after them must be untouched.
void requireWords(const std::vector<uint32_t>& words, size_t filled, int32_t code) {
    for (size_t i = 0; i < filled; ++i) {
        // The words start as 0xFFFFFFFF, so a word the query never wrote fails here, whatever its
        // code.
        require(words[i] <= 255);
        if (code != 1) require(words[i] == 0);
    }
    require(words[filled] == 0xFFFFFFFFu);
}

// Runs one query and checks its code and words. The flag starts at -1, which is in none of the
// code lists, so a query that leaves it unset fails.
template <typename Query>
void runQuery(ScriptPort& port, size_t filled, std::initializer_list<int32_t> codes, Query query) {
    // The largest count accepted in case 4 fills 246 + 9 = 255 words, which leaves words[255] as
    // the untouched word to check.
    std::vector<uint32_t> words(260, 0xFFFFFFFFu);
    int32_t flag = -1;
    query(port, flag, words);
    require(oneOf(flag, codes));
    requireWords(words, filled, flag);
}

}  // namespace

// Drives one reader or query per input over a ScriptPort. Its time-out exception is not caught
// here, so each of them must turn a silent reader into one of its own codes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Three bytes are enough: the script is then empty and the first read times out.
    if (size < 3) return 0;
    const uint8_t selector = data[0];
    // Low byte first, then taken as signed: FF FF gives -1 and 00 80 gives -32768, so the readers
    // also meet negative and zero lengths.
    const int32_t length = static_cast<int16_t>(data[1] | (data[2] << 8));
    ScriptPort port(std::span<const uint8_t>(data + 3, size - 3));
    using namespace rfid::write;

    // The remainder is 0 to 12, so every selector byte reaches a case: 13 runs case 0 again. A new
    // case needs a larger divisor.
    switch (selector % 13) {
        case 0:
            runQuery(port, 1, {1, 2, 5}, [](SerialPort& p, int32_t& f, std::vector<uint32_t>& w) {
                Read_ID(p, f, w, kScriptReplyTimeout);
            });
            break;
        case 1:
            runQuery(port, 3, {1, 2, 5}, [](SerialPort& p, int32_t& f, std::vector<uint32_t>& w) {
                Read_Version(p, f, w, kScriptReplyTimeout);
            });
            break;
        case 2:
            runQuery(port, 2, {1, 2, 5}, [](SerialPort& p, int32_t& f, std::vector<uint32_t>& w) {
                Read_Status(p, f, w, kScriptReplyTimeout);
            });
            break;
        case 3:
            runQuery(port, 9, {1, 2, 5}, [](SerialPort& p, int32_t& f, std::vector<uint32_t>& w) {
                Read_Parameter(p, f, w, kScriptReplyTimeout);
            });
            break;
        case 4: {
            // Only the low length byte is used, so counts run from 0 to 255 and fall on both sides
            // of the 246 limit.
            const auto count = static_cast<uint32_t>(data[1]);
            try {
                runQuery(port, count + 9, {0, 1},
                         [count](SerialPort& p, int32_t& f, std::vector<uint32_t>& w) {
                             Read_Reader_data(p, f, 0xF400, count, w, kScriptReplyTimeout);
                         });
                // Reached only when the query returned, so together with the catch it pins the
                // limit exactly: 246 must be accepted and 247 refused.
                require(count <= 246);
            } catch (const std::invalid_argument&) {
                require(count > 246);
            }
            break;
        }
        case 5:
            runQuery(port, 7, {0, 1}, [](SerialPort& p, int32_t& f, std::vector<uint32_t>& w) {
                Read_Gen2(p, f, w, kScriptReplyTimeout);
            });
            break;
        case 6:
            runQuery(port, 6, {0, 1}, [](SerialPort& p, int32_t& f, std::vector<uint32_t>& w) {
                Read_472_WG(p, f, w, kScriptReplyTimeout);
            });
            break;
        case 7: {
            int32_t flag = -1;
            // The signed length serves as the power here, so values far outside a sensible range
            // are tried as well.
            Set_Power(port, length, flag, kScriptReplyTimeout);
            require(oneOf(flag, {0, 1, 2, 5}));
            require(port.consumed() <= 9);
            break;
        }
        case 8:
            require(oneOf(rfid::receive_data(port, length, kScriptReplyTimeout), {0, 1, 2, 5}));
            break;
        case 9:
            // The direct readers return their code in element 0, ahead of the data.
            require(oneOf(rfid::receive_data_ID(port, length, kScriptReplyTimeout)[0], {1, 2, 5}));
            break;
        case 10:
            require(
                oneOf(rfid::receive_data_Version(port, length, kScriptReplyTimeout)[0], {1, 2, 5}));
            break;
        case 11:
            require(oneOf(rfid::receive_data_Parameter(port, length, kScriptReplyTimeout)[0],
                          {1, 2, 5}));
            break;
        case 12: {
            const auto reply = rfid::receive_Reader_data(port, length, kScriptReplyTimeout);
            require(reply[0] <= 1);
            // However large the requested length, the reader may take no more than 255 bytes from
            // the port.
            require(port.consumed() <= 255);
            break;
        }
    }
    return 0;
}
