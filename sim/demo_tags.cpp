/*
 * Builds one repeatable round of tag lines by weighted draws from five fixed strings. The last
 * string can be drawn only in the first part of the round, so its share then passes to the others.
 */
#include "sim/demo_tags.h"

#include <array>
#include <cstdint>

namespace sim {

namespace {

// Indexed in step with demoTagLines(): an entry added to one needs its partner in the other.
constexpr std::array<unsigned, 5> kWeights{6, 3, 2, 1, 3};
constexpr std::size_t kLeavingTag = 4;

}  // namespace

std::vector<std::string> demoTagLines() {
    return {"E2003412B802011517701234E28011052000745A0D1B0AFE",
            "300833B2DDD9014000000001E2801105200074560D1B0B01",
            "E20047155F60602100C1A7B4E2801130200024B13C8C0A12",
            "E280689400005012B5C3E1D8E2806894200050129ABF1C44",
            "3034257BF400B7800004CB2FE2801160600002096F4D2A77"};
}

TagPopulation demoTags() {
    const auto tags = demoTagLines();
    TagPopulation population;
    population.lines.reserve(kDemoRoundLines);
    // A fixed linear congruential sequence: the same round on every machine.
    uint32_t state = 12345;
    for (std::size_t k = 0; k < kDemoRoundLines; ++k) {
        const bool leavingHere = k < kDemoPresentLines;
        unsigned total = 0;
        for (std::size_t t = 0; t < kWeights.size(); ++t) {
            if (t != kLeavingTag || leavingHere) total += kWeights[t];
        }
        // Unsigned arithmetic wraps modulo 2^32; the draw uses the upper half because the low bits
        // of such a sequence repeat quickly.
        state = state * 1103515245u + 12345u;
        unsigned pick = (state >> 16) % total;
        for (std::size_t t = 0; t < kWeights.size(); ++t) {
            if (t == kLeavingTag && !leavingHere) continue;
            // With total 15, a pick of 7 fails against 6, becomes 1, and selects tag 1.
            if (pick < kWeights[t]) {
                population.lines.push_back(tags[t]);
                break;
            }
            pick -= kWeights[t];
        }
    }
    return population;
}

}  // namespace sim
