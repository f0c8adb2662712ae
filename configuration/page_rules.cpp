#include "configuration/page_rules.h"

#include <array>
#include <cstdio>

#include "configuration/parameter_codec.h"

namespace configuration {

namespace {

constexpr uint32_t kDefaultBaudRate = 9600;

constexpr int kHintNoEpc = 25;
constexpr int kHintNoTid = 26;
constexpr int kHintNoCard = 27;

std::string twoDigits(int32_t value) {
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02d", static_cast<int>(value));
    return buffer.data();
}

}  // namespace

std::optional<OffsetRow> offsetRow(std::string_view wiegandText) {
    if (wiegandText == "EPC/WG26" || wiegandText == "TID/WG26") return OffsetRow{10, 9, true};
    if (wiegandText == "EPC/WG34" || wiegandText == "TID/WG34") return OffsetRow{9, 8, true};
    if (wiegandText == "EPC/WG66" || wiegandText == "TID/WG66") return OffsetRow{5, 4, false};
    return std::nullopt;
}

int bitOffsetCount(const OffsetRow& row, std::string_view byteOffsetText) {
    // The match is on text: with a WG34 row, "8" leaves just bit 0, while "7" leaves bits 0 to 7.
    return byteOffsetText == std::to_string(row.highestByteOffset) ? 1 : 8;
}

TagPageState tagPageState(std::string_view rs485Text) {
    if (rs485Text == "Not output") {
        return {kHintNoEpc, false, kHintNoTid, false, kHintNoCard, false, "", false, false};
    }
    if (rs485Text == "EPC") return {0, true, kHintNoTid, false, 0, true, "WG 5:5", true, true};
    if (rs485Text == "TID") return {kHintNoEpc, false, 0, true, 0, true, "WG 5:5", true, true};
    // Reached by "EPC+TID" and by every text not tested above.
    return {0, true, 0, true, 0, true, "WG 5:5", std::nullopt, true};
}

bool regionChangeLocked(std::string_view readerRegion, std::string_view pageRegion,
                        bool unlockArea) {
    if (unlockArea) return false;
    if (readerRegion == "Europe") return pageRegion != "Europe";
    // An empty reader region locks nothing, as there is no known region to protect.
    return !readerRegion.empty() && pageRegion == "Europe";
}

bool regionCodeChangeLocked(int32_t readerCode, int32_t sentCode, bool unlockArea) {
    constexpr int32_t kEuropeCode = 0;
    if (unlockArea) return false;
    return (readerCode == kEuropeCode) != (sentCode == kEuropeCode);
}

bool changeNeedsConfirmation(std::string_view readerRegion, std::string_view readerGroup,
                             std::string_view pageRegion, std::string_view pageGroup,
                             bool oldStyle) {
    if (oldStyle) return false;
    return !(readerGroup == pageGroup && readerRegion == pageRegion);
}

bool delayTextAccepted(std::string_view text) {
    return delayMilliseconds(text).has_value();
}

BaudRateChoice baudRateChoice(std::string_view text) {
    const auto rate = parseInt32(text);
    // A rate beyond 32 bits also fails to parse, so "3000000000" falls back to 9600.
    if (!rate || *rate <= 0) return {kDefaultBaudRate, std::to_string(kDefaultBaudRate)};
    return {static_cast<uint32_t>(*rate), std::nullopt};
}

std::string elapsedTimeText(int32_t seconds) {
    // Minutes are not carried into the fixed "00", so 3600 seconds give "00:60:00".
    return "00:" + twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60);
}

}  // namespace configuration
