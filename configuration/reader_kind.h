#pragma once

// Reader identity: the model code and firmware version byte that Read_Version answers, and
// what the tool makes of them. Pure functions, no state.

#include <cstdint>
#include <string>

namespace configuration {

enum class ReaderKind {
    OldStyle,          // model 3 at version 41: two Wiegand formats, no offset, group or RS485
    NewStyle,          // seven Wiegand formats, byte/bit offset, RS485 choice and group
    SupportedNeither,  // model 3 at versions 42..47: read and written, kind-dependent steps skipped
    Unsupported,
};

// "R310A", "T310A", "T310B", "R260", "KX-PL4007", else the model code in decimal.
std::string readerName(uint32_t model);

// High nibble "." low nibble as hexadecimal digits: 41 -> "2.9", 45 -> "2.D".
std::string versionHexText(uint32_t version);
// High nibble "." low nibble as decimal numbers: 48 -> "3.0", 58 -> "3.10".
std::string versionDecimalText(uint32_t version);

// Kind used by the read, write and matching workflows.
ReaderKind readerKind(uint32_t model, uint32_t version);
inline bool isSupported(ReaderKind kind) {
    return kind != ReaderKind::Unsupported;
}

// The connection's own, wider rule: models 3, 11, 13, 19 from version 32, model 170 from 16.
bool connectionAllowed(uint32_t model, uint32_t version);

// What a successful connect shows, by the reader's state.
struct ConnectState {
    bool greenLight;
    int message;
    bool disableLoadbutton;
};

// statusWord0/1 from Read_Status, region and group from the parameter record; portOpen is false
// when a missing side file closed the port during the connect.
ConnectState connectState(uint32_t statusWord0, uint32_t statusWord1, uint32_t region,
                          uint32_t group, bool portOpen);

}  // namespace configuration
