// SPDX-License-Identifier: Apache-2.0
// The command line's check of a parameter set over arbitrary bytes: a set it does not refuse
// loads every field, each one the window's lists hold.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "configuration/parameter_codec.h"
#include "configuration/parameter_set_check.h"
#include "data/parameter_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const auto regions =
        configuration::regionItems("I000(Europe,1)(Japan,1)(USA,2)(Taiwan,2)(Australia)\n");
    const auto lines = parameter_set::readValueLines(bytes);
    const auto refusals = configuration::parameterSetRefusals(lines, regions);
    int lastLine = 0;
    for (const auto& refusal : refusals) {
        // In the file's order, the missing fields (line 0) last.
        if (refusal.line != 0 && refusal.line < lastLine) std::abort();
        if (refusal.line == 0)
            lastLine = INT32_MAX;
        else
            lastLine = refusal.line;
        if (refusal.key.empty() || (refusal.line != 0 && refusal.allowed.empty())) std::abort();
    }
    if (!refusals.empty()) return 0;
    const auto loaded =
        parameter_set::interpret(parameter_set::readValues(bytes), parameter_set::Source::Custom);
    if (!loaded.power || !loaded.sensitivity || !loaded.region || !loaded.group ||
        !loaded.interval || !loaded.wiegand || !loaded.rs485 || !loaded.byteOffset ||
        !loaded.bitOffset) {
        std::abort();
    }
    const auto region = std::find_if(regions.begin(), regions.end(),
                                     [&](const auto& item) { return item.name == *loaded.region; });
    if (region == regions.end()) std::abort();
    const auto group = configuration::groupIndex(*loaded.group);
    if (!group || *group < 0 || *group >= region->groupCount || loaded.group->size() != 1) {
        std::abort();
    }
    if (!configuration::delayMilliseconds(*loaded.interval)) std::abort();
    const auto offset = configuration::wiegandOffset(*loaded.byteOffset, *loaded.bitOffset);
    // The highest offset the lists give: byte 9, bit 7.
    if (!offset || *offset > 79) std::abort();
    return 0;
}
