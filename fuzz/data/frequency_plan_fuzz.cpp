// SPDX-License-Identifier: Apache-2.0
// The area.bin plan reader over arbitrary bytes, for a region and group taken from the input.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/frequency_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t region = data[0];
    const char group = static_cast<char>(data[1]);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto plan = frequency_plan::readPlan(bytes, region, group);
    if (plan.size() > bytes.size()) std::abort();
    const std::string restored = frequency_plan::restoreWord(bytes);
    if (restored.size() > bytes.size()) std::abort();
    return 0;
}
