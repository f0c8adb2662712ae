/*
 * Turns the model and version numbers into display texts and into the kind that decides which
 * write steps a reader gets. The model constants are shared, but each switch lists them
 * separately, so a new model must be added to readerName, readerKind and connectionAllowed; where
 * it is left out it falls to the default. The two version rules are independent: model 3 at
 * version 32 may connect, yet its kind is Unsupported.
 */
#include "configuration/reader_kind.h"

namespace configuration {

namespace {

constexpr uint32_t kModelR310A = 3;
constexpr uint32_t kModelT310A = 11;
constexpr uint32_t kModelT310B = 13;
constexpr uint32_t kModelR260 = 19;
constexpr uint32_t kModelKxPl4007 = 170;

constexpr uint32_t kNoGroup = 255;

char hexDigit(uint32_t nibble) {
    // Expects 0 to 15, which the callers ensure by masking: 13 gives 'A' + 3, which is 'D'.
    return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + (nibble - 10));
}

}  // namespace

std::string readerName(uint32_t model) {
    switch (model) {
        case kModelR310A:
            return "R310A";
        case kModelT310A:
            return "T310A";
        case kModelT310B:
            return "T310B";
        case kModelR260:
            return "R260";
        case kModelKxPl4007:
            return "KX-PL4007";
        default:
            return std::to_string(model);
    }
}

std::string versionHexText(uint32_t version) {
    // The text shows the low byte only, while readerKind compares the whole word.
    const uint32_t byte = version & 0xFF;
    return std::string{hexDigit(byte >> 4), '.', hexDigit(byte & 0x0F)};
}

std::string versionDecimalText(uint32_t version) {
    const uint32_t byte = version & 0xFF;
    return std::to_string(byte >> 4) + "." + std::to_string(byte & 0x0F);
}

ReaderKind readerKind(uint32_t model, uint32_t version) {
    // A version word of 0x80000000 or more turns negative here, so it fails each of the tests
    // below and counts as Unsupported.
    const auto v = static_cast<int32_t>(version);
    switch (model) {
        case kModelR310A:
            if (v == 41) return ReaderKind::OldStyle;
            if (v >= 48) return ReaderKind::NewStyle;
            // Reached only for 42 to 47, because 41 and 48 upwards have already returned.
            if (v > 41) return ReaderKind::SupportedNeither;
            return ReaderKind::Unsupported;
        case kModelT310A:
        case kModelT310B:
        case kModelR260:
            return v >= 32 ? ReaderKind::NewStyle : ReaderKind::Unsupported;
        case kModelKxPl4007:
            return v >= 16 ? ReaderKind::NewStyle : ReaderKind::Unsupported;
        default:
            return ReaderKind::Unsupported;
    }
}

bool connectionAllowed(uint32_t model, uint32_t version) {
    const auto v = static_cast<int32_t>(version);
    switch (model) {
        case kModelR310A:
        case kModelT310A:
        case kModelT310B:
        case kModelR260:
            return v >= 32;
        case kModelKxPl4007:
            return v >= 16;
        default:
            return false;
    }
}

ConnectState connectState(uint32_t statusWord0, uint32_t statusWord1, uint32_t region,
                          uint32_t group, bool portOpen) {
    // The order decides: these first two tests win even when the port is closed. With the port
    // open, group 0 gives message 5 for region 15 and message 8 for region 16. Group 255 with
    // region 15 passes both group tests and ends at message 6 or 8, depending on the port.
    if (statusWord0 == 255 && statusWord1 == 255) return {true, 7, true};
    if (group == kNoGroup && region <= 14) return {true, 7, true};
    if (group != kNoGroup && portOpen && region <= 15) return {true, 5, false};
    if (!portOpen) return {false, 6, false};
    return {true, 8, false};
}

}  // namespace configuration
