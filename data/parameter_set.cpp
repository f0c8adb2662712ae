#include "data/parameter_set.h"

#include <algorithm>
#include <array>
#include <limits>

#include "data/atomic_file.h"
#include "data/big5.h"
#include "data/side_file.h"
#include "data/text_groups.h"

namespace parameter_set {
namespace {

// Lines are not bounded here: a value's length decides whether it applies, so it is kept whole.
constexpr std::size_t kUnboundedLine = std::string_view::npos;

// The keys exactly as the file format has them, in Big5.
constexpr std::string_view kHeader = "[Setting]";
// Used for writing only; reading ignores the keys. Moving an entry without moving its text in
// format and its place in interpret would put values under the wrong key.
constexpr std::array<std::string_view, kFieldCount> kKeys{
    "\xA5\x5C\xB2\x76",                  // power
    "\xC6\x46\xB1\xD3\xAB\xD7",          // sensitivity
    "\xA6\x61\xB0\xCF",                  // region
    "\xC0\x57\xB2\x76\xB2\xD5\xA7\x4F",  // frequency group
    "\xB6\xA1\xB9\x6A\xAE\xC9\xB6\xA1",  // interval
    "\xB0\xDF\xAE\xDA\xA4\xB6\xAD\xB1",  // Wiegand interface
    "RS485",
    "Byte",
    "Bit",
};

// A line break inside a value would start a new line, and if the rest held "=", readValues would
// count it as a field. CR LF becomes two spaces.
std::string oneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return line;
}

// Both ends belong to the range: a power of 34 is applied, 35 is left out.
std::optional<int> inRange(int value, int low, int high) {
    if (value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace

std::vector<ValueLine> readValueLines(std::string_view fileBytes) {
    std::vector<ValueLine> values;
    int number = 0;
    for (std::string_view line : text_groups::linesOf(fileBytes, kUnboundedLine)) {
        ++number;
        if (values.size() == kFieldCount) break;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        values.push_back({std::string(line.substr(equals + 1)), number});
    }
    return values;
}

std::vector<std::string> readValues(std::string_view fileBytes) {
    std::vector<std::string> values;
    for (ValueLine& line : readValueLines(fileBytes)) values.push_back(std::move(line.value));
    return values;
}

int leadingInteger(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    long long magnitude = 0;
    // One more than the largest int, so that the magnitude of the smallest int still fits.
    // "3000000000" stops at 2147483648 and is clamped to 2147483647; with a minus sign it gives
    // -2147483648.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        magnitude = std::min(kLimit, magnitude * 10 + (text[at] - '0'));
    }
    const long long value = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

LoadedValues interpret(const std::vector<std::string>& values, Source source) {
    LoadedValues loaded;
    // Targets by field number. Power and sensitivity are numbers handled by their own branches
    // below, so their null entries are never dereferenced.
    std::array<std::optional<std::string>*, kFieldCount> texts{
        nullptr,         nullptr,       &loaded.region,     &loaded.group,    &loaded.interval,
        &loaded.wiegand, &loaded.rs485, &loaded.byteOffset, &loaded.bitOffset};
    for (std::size_t field = 0; field < values.size() && field < kFieldCount; ++field) {
        const std::string& value = values[field];
        // Measured in stored Big5 bytes, before the conversion to UTF-8 changes the length.
        // Skipping leaves the field nullopt but still uses up its position.
        if (value.size() > kMaxValueBytes) continue;
        if (field == 0) {
            loaded.power = inRange(leadingInteger(value), kPowerMin, kPowerMax);
        } else if (field == 1) {
            loaded.sensitivity = inRange(leadingInteger(value), kSensitivityMin, kSensitivityMax);
        } else if (field == 4 && source == Source::Factory) {
            // Without leading digits this gives "0", so an empty factory interval is applied as
            // "0", while an empty custom one is applied as an empty text.
            loaded.interval = std::to_string(leadingInteger(value));
        } else {
            *texts[field] = big5::toUtf8(value);
        }
    }
    return loaded;
}

// nullopt means that the file could not be read; a file that was read but has no "=" gives a
// LoadedValues whose fields are all nullopt.
std::optional<LoadedValues> load(const std::filesystem::path& file, Source source) {
    const auto bytes = side_file::readBytes(file);
    if (!bytes) return std::nullopt;
    return interpret(readValues(*bytes), source);
}

// Writes the values as given: the ranges and kMaxValueBytes are tested on loading, not here.
std::string format(const SavedValues& values) {
    const std::array<std::string, kFieldCount> texts{std::to_string(values.power),
                                                     std::to_string(values.sensitivity),
                                                     values.region,
                                                     values.group,
                                                     values.interval,
                                                     values.wiegand,
                                                     values.rs485,
                                                     values.byteOffset,
                                                     values.bitOffset};
    std::string bytes(kHeader);
    bytes += "\r\n";
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        bytes += kKeys[field];
        bytes += '=';
        bytes += big5::fromUtf8(oneLine(texts[field]));
        bytes += "\r\n";
    }
    return bytes;
}

SaveResult save(const std::filesystem::path& file, const SavedValues& values) {
    // The bytes are complete in memory before the file is touched, so an exception from the Big5
    // conversion leaves the old set in place.
    switch (atomic_file::write(file, format(values))) {
        case atomic_file::WriteResult::Written:
            return SaveResult::Saved;
        case atomic_file::WriteResult::CannotCreate:
            return SaveResult::CannotCreate;
        case atomic_file::WriteResult::WriteFailed:
            return SaveResult::WriteFailed;
    }
    return SaveResult::WriteFailed;
}

}  // namespace parameter_set
