// SPDX-License-Identifier: Apache-2.0
// The trace's frame decoder on any bytes: it names only whole frames of the table with a
// correct CRC, a reply status only for a whole reply, and a burst line always holds every byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "protocol/rfid.h"
#include "protocol/traffic_trace.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto command = traffic_trace::decodeCommand(bytes);
    if (command && command->name != "Reader_stop") {
        check(size >= 11);
        const int32_t crc = rfid::crc16(data, static_cast<int32_t>(size - 2));
        check(data[size - 2] == (crc >> 8) && data[size - 1] == (crc & 0xFF));
        check(command->tagLines ? command->replySize == 0 : command->replySize >= 9);
        check(command->replySize <= 255 + 9);
    }
    if (command && command->name == "Reader_stop") check(size == 1);

    // The same bytes as a reply to each size of reply the table has.
    for (const size_t replySize : {size_t{9}, size_t{10}, size_t{19}, size, size_t{0}}) {
        const traffic_trace::CommandFrame asked{"Read_ID", replySize, false};
        const auto status = traffic_trace::replyStatus(asked, bytes);
        if (status) {
            check(size == replySize && size >= 3);
            check(*status == data[size - 3]);
        }
    }

    const std::string line =
        traffic_trace::burstLine(std::chrono::microseconds{static_cast<int64_t>(size)},
                                 traffic_trace::Direction::FromReader, bytes, "");
    check(line.size() == 13 + 3 * size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = traffic_trace::tracePathForPort(text, "/dev/ttyUSB0");
    check(path.find("ttyUSB0") != std::string::npos);
    return 0;
}
