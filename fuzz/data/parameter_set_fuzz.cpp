// SPDX-License-Identifier: Apache-2.0
// The parameter-set reader over arbitrary bytes, and the writer's output read back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/big5.h"
#include "data/parameter_set.h"

// Interprets the values read from the input under both sources and holds each result to its range.
// It then builds a set from the same bytes, writes it and reads it back, so reader and writer are
// checked against each other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto values = parameter_set::readValues(bytes);
    // This bound also protects the loop below, which indexes the nine entries of present by field
    // number.
    if (values.size() > parameter_set::kFieldCount) std::abort();
    for (auto source : {parameter_set::Source::Custom, parameter_set::Source::Factory}) {
        const auto loaded = parameter_set::interpret(values, source);
        // An absent power passes; only a value handed on must lie in the range.
        if (loaded.power && (*loaded.power < parameter_set::kPowerMin ||
                             *loaded.power > parameter_set::kPowerMax)) {
            std::abort();
        }
        if (loaded.sensitivity && (*loaded.sensitivity < parameter_set::kSensitivityMin ||
                                   *loaded.sensitivity > parameter_set::kSensitivityMax)) {
            std::abort();
        }
        // A value beyond the buffer never reaches the page.
        const bool present[] = {
            loaded.power.has_value(), loaded.sensitivity.has_value(), loaded.region.has_value(),
            loaded.group.has_value(), loaded.interval.has_value(),    loaded.wiegand.has_value(),
            loaded.rs485.has_value(), loaded.byteOffset.has_value(),  loaded.bitOffset.has_value()};
        // Values and flags pair by position, so present must keep the field order of the set.
        // Fewer than nine values may have been read, hence the stop at values.size().
        for (std::size_t field = 0; field < values.size(); ++field) {
            if (present[field] && values[field].size() > parameter_set::kMaxValueBytes) {
                std::abort();
            }
        }
    }
    // Whatever text the page holds, a saved set reads back with all nine fields.
    const std::string text = big5::toUtf8(bytes);
    // The raw text goes into seven of the nine fields, so line breaks in the input reach the
    // writer too.
    const parameter_set::SavedValues saved{
        parameter_set::leadingInteger(bytes), 85, text, text, text, text, text, text, text};
    if (parameter_set::readValues(parameter_set::format(saved)).size() !=
        parameter_set::kFieldCount) {
        std::abort();
    }
    return 0;
}
