#pragma once

// Wire bytes for protocol tests, restated from the frame tables. The CRC here is computed bit
// by bit, independently of the table-driven one under test.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<uint8_t>;

inline uint16_t referenceCrc(std::span<const uint8_t> bytes) {
    uint16_t reg = 0xFFFF;
    for (uint8_t byte : bytes) {
        reg ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x8000) ? static_cast<uint16_t>((reg << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(reg << 1);
        }
    }
    return reg;
}

inline Bytes withCrc(Bytes bytes) {
    const uint16_t crc = referenceCrc(bytes);
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    return bytes;
}

// A reply frame: six header bytes, the data, the status byte and the CRC.
inline Bytes reply(const Bytes& data, uint8_t status, uint8_t headerByte = 0x00) {
    // Sized up front: g++ 12 at -O2 warns falsely about insert() into a fresh vector.
    Bytes bytes(6 + data.size(), headerByte);
    std::copy(data.begin(), data.end(), bytes.begin() + 6);
    bytes.push_back(status);
    return withCrc(bytes);
}

// A reply of `size` bytes whose data bytes count up from 0x10.
inline Bytes replyOfSize(size_t size, uint8_t status) {
    Bytes data;
    for (size_t i = 0; i + 9 < size; ++i) data.push_back(static_cast<uint8_t>(0x10 + i));
    return reply(data, status);
}

inline Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

}  // namespace wire
