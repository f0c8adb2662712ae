// SPDX-License-Identifier: Apache-2.0
// Arbitrary scenario text through quellmark-sim's scenario reader, and the reader it sets up
// through its tag population and a stop probe. A refused text is one line naming it; an
// accepted one gives a reader whose tag lines are those of the text, CR LF appended unless raw.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/reader_core.h"
#include "sim/scenario_options.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::SimOptions options;
    try {
        sim::applyScenarioText(text, "fuzz", options);
    } catch (const sim::OptionError& error) {
        require(std::string_view(error.what()).find('\n') == std::string_view::npos);
        return 0;
    }
    const sim::TagPopulation tags = options.scenario.tags;
    sim::ReaderCore core(options.scenario);
    for (std::size_t k = 0; k < tags.lines.size() + 1 && k < 64; ++k) {
        const std::vector<uint8_t> line = core.nextTagLine();
        if (tags.lines.empty()) {
            require(line.empty());
            continue;
        }
        const std::size_t ending = tags.raw ? 0 : 2;
        require(line.size() >= ending);
        const std::string body(line.begin(), line.end() - static_cast<std::ptrdiff_t>(ending));
        bool known = false;
        for (const auto& expected : tags.lines) known = known || expected == body;
        require(known);
        if (!tags.raw) require(line[line.size() - 2] == 0x0D && line.back() == 0x0A);
    }
    const uint8_t probe = 0xFA;
    core.receive({&probe, 1});
    core.lineIdle();
    return 0;
}
