#pragma once

// The sizes and counts the reader's protocol fixes, for every layer that frames, checks or
// simulates its bytes. Stated once here; the protocol's tables are the source.

#include <cstddef>

namespace rfid {

// A frame: two start bytes, address, command, length..., then the CRC's two bytes.
inline constexpr std::size_t kFrameHeaderBytes = 7;
inline constexpr std::size_t kCrcBytes = 2;
// The shortest frame on the line: an acknowledgement with its status byte.
inline constexpr std::size_t kShortestFrameBytes = 9;
// The most data one Update_data block carries; a shorter block ends the transfer.
inline constexpr std::size_t kUpdateBlockMaxBytes = 250;
// The longest frame the tool sends: a full firmware block.
inline constexpr std::size_t kLongestFrameBytes =
    kFrameHeaderBytes + kUpdateBlockMaxBytes + kCrcBytes;
// Words of one tag line that Read_Tag fills.
inline constexpr std::size_t kTagLineWords = 51;

}  // namespace rfid
