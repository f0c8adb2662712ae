#pragma once

// Who the reader is: what the identification reads before any workflow talks to it.

#include <array>
#include <cstdint>
#include <optional>

#include "configuration/reader_kind.h"

namespace reader {

// Read_Status: reader memory 0xF9FE and 0xF9FF (both 255: never set up).
struct StatusWords {
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    friend bool operator==(const StatusWords&, const StatusWords&) = default;
};

// Read_Parameter: reader memory 0xF80B .. 0xF814 without 0xF810, one byte each.
struct ParameterRecord {
    uint32_t power = 0;
    uint32_t sensitivity = 0;  // low byte of the negative dBm value
    uint32_t delayHigh = 0;    // delay in milliseconds, high byte
    uint32_t delayLow = 0;
    uint32_t region = 0;
    uint32_t outputFormat = 0;   // RS485 bits 4..7 and the Wiegand bits (new style)
    uint32_t wiegandOffset = 0;  // byte offset x 8 + bit offset
    uint32_t reserved = 0;
    uint32_t group = 0;  // 255: none
    friend bool operator==(const ParameterRecord&, const ParameterRecord&) = default;
};

struct Identity {
    // Read_ID's RS485 address; empty when the identification does not ask for it.
    std::optional<uint32_t> address;
    std::optional<StatusWords> status;
    // Read_Version's model code and version byte (always read).
    uint32_t model = 0;
    uint32_t version = 0;
    configuration::ReaderKind kind = configuration::ReaderKind::Unsupported;
    std::optional<ParameterRecord> record;

    friend bool operator==(const Identity&, const Identity&) = default;
};

}  // namespace reader
