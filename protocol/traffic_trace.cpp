/*
 * Recognises the reader's command frames and turns traffic into the lines of a trace.
 * decodeCommand() checks the CRC, takes the first matching row of table() and derives how the
 * reply will end: after a number of bytes, or as tag lines. replyStatus() later uses that result
 * to pick the status out of a complete reply. burstLine() and eventLine() format lines, and the
 * path functions give each port its own trace file. Nothing but the constant table is kept between
 * calls, so the caller holds the decoded command.
 */
#include "protocol/traffic_trace.h"

#include <array>
#include <cstdio>
#include <set>
#include <vector>

#include "protocol/rfid.h"

namespace traffic_trace {
namespace {

// How a row's frame size follows from the frame.
enum class Size {
    Fixed,         // `size` bytes
    MatchChannels  // single_Match: channel count (byte 9) + 13
};
enum class Reply {
    Fixed,       // `reply` bytes
    ReaderData,  // Read_Reader_data: count (byte 12) + 9
    TagLines,    // Inventory: text lines follow
};

// size is read only under Size::Fixed and reply only under Reply::Fixed; rows with another rule
// hold 0 there.
struct Row {
    std::string_view name;
    std::array<uint8_t, 2> start;
    uint8_t code;               // frame code, low byte (the high byte is 00)
    std::vector<uint8_t> head;  // bytes from 6 on that name the command, payload prefix included
    Size sizeRule;
    size_t size;
    Reply replyRule;
    size_t reply;
};

constexpr std::array<uint8_t, 2> kCommandStart{0xFA, 0xF8};
constexpr std::array<uint8_t, 2> kVerbStart{0xF8, 0xFA};

// The protocol's command table. Rows that share code and head bytes differ in size; the
// queries of code 13 with a fixed payload come before Read_Reader_data, which takes any.
const std::vector<Row>& table() {
    // Built on the first call, and the first match wins. Read_Parameter's frame also fits the
    // Read_Reader_data row, which would give the same 19 reply bytes (10 + 9) but the wrong name.
    static const std::vector<Row> rows = {
        {"Read_ID", kCommandStart, 0x11, {0xFF, 0x1B, 0x00}, Size::Fixed, 11, Reply::Fixed, 10},
        {"Read_Version",
         kCommandStart,
         0x06,
         {0xFF, 0x05, 0x00},
         Size::Fixed,
         11,
         Reply::Fixed,
         12},
        {"Read_Status",
         kCommandStart,
         0x13,
         {0xFF, 0x1F, 0x00, 0xF9, 0xFE, 0x00, 0x02},
         Size::Fixed,
         15,
         Reply::Fixed,
         11},
        {"Read_Parameter",
         kCommandStart,
         0x13,
         {0xFF, 0x1F, 0x00, 0xF8, 0x0B, 0x00, 0x0A},
         Size::Fixed,
         15,
         Reply::Fixed,
         19},
        {"Read_Reader_data",
         kCommandStart,
         0x13,
         {0xFF, 0x1F, 0x00},
         Size::Fixed,
         15,
         Reply::ReaderData,
         0},
        {"Read_Gen2", kCommandStart, 0x13, {0xFF, 0x25, 0x00}, Size::Fixed, 11, Reply::Fixed, 16},
        {"Read_472_WG",
         kVerbStart,
         0x13,
         {0x72, 0x65, 0x61, 0x64},
         Size::Fixed,
         12,
         Reply::Fixed,
         15},
        {"Set_Power", kCommandStart, 0x00, {0xFF, 0x01, 0x01}, Size::Fixed, 12, Reply::Fixed, 9},
        {"Set_Sensitivity",
         kCommandStart,
         0x01,
         {0xFF, 0x02, 0x01},
         Size::Fixed,
         12,
         Reply::Fixed,
         9},
        {"Set_Delay", kCommandStart, 0x03, {0xFF, 0x03, 0x01}, Size::Fixed, 13, Reply::Fixed, 9},
        {"Set_Freq",
         kCommandStart,
         0x13,
         {0xFF, 0x1F, 0x01, 0xF9},
         Size::Fixed,
         16,
         Reply::Fixed,
         9},
        {"Set_Area_29", kCommandStart, 0x09, {0xFF, 0x07, 0x01}, Size::Fixed, 12, Reply::Fixed, 9},
        {"Set_Group_Area",
         kCommandStart,
         0x09,
         {0xFF, 0x07, 0x01},
         Size::Fixed,
         13,
         Reply::Fixed,
         9},
        {"Set_Output_29",
         kCommandStart,
         0x12,
         {0xFF, 0x20, 0x01},
         Size::Fixed,
         13,
         Reply::Fixed,
         9},
        {"Set_Output", kCommandStart, 0x12, {0xFF, 0x20, 0x01}, Size::Fixed, 14, Reply::Fixed, 9},
        {"Set_Gen2", kCommandStart, 0x0B, {0xFF, 0x25, 0x01}, Size::Fixed, 18, Reply::Fixed, 9},
        {"Set_472_WG", kVerbStart, 0x0B, {0x73, 0x65, 0x74}, Size::Fixed, 17, Reply::Fixed, 9},
        {"Inventory",
         kCommandStart,
         0x05,
         {0xFF, 0x1D, 0x01, 0x01},
         Size::Fixed,
         12,
         Reply::TagLines,
         0},
        {"single_Match",
         kCommandStart,
         0x0B,
         {0xFF, 0x21, 0x01},
         Size::MatchChannels,
         0,
         Reply::Fixed,
         9},
        {"Set_Match",
         kCommandStart,
         0x0B,
         {0xFF, 0x08, 0x01, 0x01},
         Size::Fixed,
         12,
         Reply::Fixed,
         9},
        {"Update_erase", kCommandStart, 0x00, {0xFF, 0x16, 0x01}, Size::Fixed, 15, Reply::Fixed, 9},
    };
    return rows;
}

// The CRC covers all but the last two bytes and is stored high byte first: 0x12AB ends the frame
// as 12 AB.
bool crcMatches(std::span<const uint8_t> bytes) {
    if (bytes.size() < 3) return false;
    const size_t body = bytes.size() - 2;
    const int32_t crc = rfid::crc16(bytes.data(), static_cast<int32_t>(body));
    return bytes[body] == static_cast<uint8_t>(crc >> 8) &&
           bytes[body + 1] == static_cast<uint8_t>(crc & 0xFF);
}

bool rowMatches(const Row& row, std::span<const uint8_t> frame) {
    // Six leading bytes, the head and two CRC bytes are the least a match can have. This also
    // keeps the reads below in bounds, frame[9] included, as the single_Match row needs 11 bytes.
    if (frame.size() < 6 + row.head.size() + 2) return false;
    if (frame[0] != row.start[0] || frame[1] != row.start[1] || frame[2] != 0x00 ||
        frame[3] != row.code) {
        return false;
    }
    for (size_t i = 0; i < row.head.size(); ++i) {
        if (frame[6 + i] != row.head[i]) return false;
    }
    // A 5 in byte 9 of single_Match calls for 18 bytes. Exact size separates rows with equal
    // heads, such as Set_Output_29 (13) and Set_Output (14).
    const size_t size = row.sizeRule == Size::Fixed ? row.size : size_t{frame[9]} + 13;
    return frame.size() == size;
}

// The firmware data frame: FA F8 00 00, length in byte 5 only, the marker and the block.
bool isDataFrame(std::span<const uint8_t> frame) {
    // Byte 5 counts what follows the first six bytes: a 128-byte block gives 1 + 128 + 2 = 131 in
    // a frame of 137. Nine bytes is a frame with an empty block.
    return frame.size() >= 9 && frame[0] == 0xFA && frame[1] == 0xF8 && frame[2] == 0x00 &&
           frame[3] == 0x00 && frame[4] == 0x00 && frame[5] == frame.size() - 6 && frame[6] == 0xFF;
}

}  // namespace

std::optional<CommandFrame> decodeCommand(std::span<const uint8_t> frame) {
    // A lone stop byte carries no CRC, so it must be recognised before the check that would reject
    // it.
    if (frame.size() == 1 && (frame[0] == 0xFA || frame[0] == 0xF8)) {
        return CommandFrame{"Reader_stop", 0, false};
    }
    if (!crcMatches(frame)) return std::nullopt;
    for (const Row& row : table()) {
        if (!rowMatches(row, frame)) continue;
        switch (row.replyRule) {
            case Reply::Fixed:
                return CommandFrame{row.name, row.reply, false};
            case Reply::ReaderData:
                // The row fixes the frame at 15 bytes, so byte 12 exists. A count of 16 gives a
                // 25-byte reply.
                return CommandFrame{row.name, size_t{frame[12]} + 9, false};
            case Reply::TagLines:
                return CommandFrame{row.name, 0, true};
        }
    }
    if (isDataFrame(frame)) return CommandFrame{"Update_data", 9, false};
    return std::nullopt;
}

std::optional<uint8_t> replyStatus(const CommandFrame& command, std::span<const uint8_t> reply) {
    // The status stands just before the CRC, at index 6 of a 9-byte reply. Commands with reply
    // size 0, the stop bytes and Inventory, give no status.
    if (command.replySize < 3 || reply.size() != command.replySize || !crcMatches(reply)) {
        return std::nullopt;
    }
    return reply[reply.size() - 3];
}

namespace {

std::string stamp(std::chrono::microseconds sinceOpen) {
    char text[32];
    // Right-aligned to ten characters to keep columns straight; longer values widen the line and
    // still fit the buffer.
    std::snprintf(text, sizeof text, "%10lld", static_cast<long long>(sinceOpen.count()));
    return text;
}

}  // namespace

std::string burstLine(std::chrono::microseconds sinceOpen, Direction direction,
                      std::span<const uint8_t> bytes, std::string_view note) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line = stamp(sinceOpen);
    line += direction == Direction::ToReader ? " tx" : " rx";
    for (const uint8_t b : bytes) {
        line += ' ';
        line += kHex[b >> 4];
        line += kHex[b & 0x0F];
    }
    if (!note.empty()) {
        line += "  ";
        line += note;
    }
    return line;
}

std::string eventLine(std::chrono::microseconds sinceOpen, std::string_view event) {
    return stamp(sinceOpen) + " -- " + std::string(event);
}

std::string tracePathForPort(std::string_view path, std::string_view portName) {
    std::string name(portName);
    // /dev/serial/a becomes serial-a, since a slash left in the name would point into another
    // directory.
    if (name.starts_with("/dev/")) name.erase(0, 5);
    for (char& c : name) {
        if (c == '/') c = '-';
    }
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot counts only inside the last path component and not as its first character. For
    // ttyUSB0, logs/trace.txt gives logs/trace.ttyUSB0.txt, while logs.d/trace and logs/.trace get
    // the name appended.
    const bool hasExtension = dot != std::string_view::npos && dot > 0 &&
                              (slash == std::string_view::npos || dot > slash + 1);
    if (!hasExtension) return std::string(path) + "." + name;
    return std::string(path.substr(0, dot)) + "." + name + std::string(path.substr(dot));
}

std::vector<std::string> tracePathsForPorts(std::string_view path,
                                            const std::vector<std::string>& portNames) {
    // A single port uses the path exactly as given.
    if (portNames.size() == 1) return {std::string(path)};
    std::vector<std::string> paths;
    std::set<std::string> taken;
    for (const std::string& name : portNames) {
        std::string chosen = tracePathForPort(path, name);
        // Names can collide by repetition or because a/b and a-b both become a-b. A second ttyUSB0
        // is tried as ttyUSB0.2, then ttyUSB0.3, until the path is free.
        for (int number = 2; taken.contains(chosen); ++number) {
            chosen = tracePathForPort(path, name + "." + std::to_string(number));
        }
        taken.insert(chosen);
        paths.push_back(std::move(chosen));
    }
    return paths;
}

}  // namespace traffic_trace
