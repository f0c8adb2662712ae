/*
 * Checks and converts what the user entered for matching into values the reader commands take.
 * channelAccepted guards additions to the list, while channelBytes parses every entry again when
 * matching starts. Input that cannot be used comes back as nullopt, leaving the reporting to the
 * caller.
 */
#include "tuning/matching_rules.h"

#include <algorithm>
#include <cmath>

#include "configuration/parameter_codec.h"
#include "protocol/rfid.h"

namespace tuning {
namespace {

std::optional<double> channelNumber(std::string_view text) {
    const auto value = configuration::parseDouble(text);
    // NaN would pass the "below 1.0" test in channelAccepted, and neither NaN nor infinity has a
    // byte value.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace

bool channelAccepted(const std::vector<std::string>& entries, std::string_view text) {
    if (entries.size() >= kMaxChannels) return false;
    const auto value = channelNumber(text);
    if (!value || *value < 1.0) return false;
    return std::find(entries.begin(), entries.end(), text) == entries.end();
}

std::optional<std::vector<uint8_t>> channelBytes(const std::vector<std::string>& entries) {
    std::vector<uint8_t> bytes;
    bytes.reserve(entries.size());
    for (const auto& entry : entries) {
        const auto value = channelNumber(entry);
        if (!value) return std::nullopt;
        // fmod keeps the low eight bits of numbers too large for any integer type.
        const double low = std::fmod(std::trunc(*value - 1.0), 256.0);
        // fmod keeps the dividend's sign: "0" gives -1, stored as 255.
        bytes.push_back(static_cast<uint8_t>(low < 0 ? low + 256.0 : low));
    }
    return bytes;
}

std::chrono::milliseconds singleMatchTimeout(size_t entries) {
    // The extra unit means an empty list still waits 30 s; 37 entries give 19 minutes.
    return rfid::kSingleMatchTimeoutPerChannel * static_cast<int64_t>(entries + 1);
}

std::optional<int32_t> singleFrequency(std::string_view text) {
    const auto value = configuration::parseInt32(text);
    if (!value || *value < 0 || *value > kMaxSendableFrequency) return std::nullopt;
    return value;
}

int32_t matchingPower(int32_t barValue, uint32_t model, bool singleMatchButton) {
    if (singleMatchButton && (model == 11 || model == 13)) return barValue + 11;
    return barValue;
}

}  // namespace tuning
