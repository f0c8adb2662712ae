// SPDX-License-Identifier: Apache-2.0
// The page's number boxes take outside text: any bytes must give a value or a refusal, never
// a crash, and a value handed on must respect its limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "configuration/page_rules.h"
#include "configuration/parameter_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto ms = configuration::delayMilliseconds(text); ms && (*ms < 0 || *ms > 65535)) {
        std::abort();
    }
    (void)configuration::parseInt32(text);
    (void)configuration::wiegandOffset(text, text);
    (void)configuration::baudRateChoice(text);
    (void)configuration::groupIndex(text);
    return 0;
}
