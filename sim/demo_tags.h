#pragma once

// The tags of the demo (`quellmark --demo`, `quellmark-sim --demo-tags`): a handful of tags
// answering at different rates, one of them leaving the field for a while in every round, so
// that a tag list has counts, rates and a tag that drops out to show.

#include <cstddef>
#include <string>
#include <vector>

#include "sim/reader_scenario.h"

namespace sim {

// Lines in one round of the demo, sent in turn and repeated; the leaving tag is among the
// first kDemoPresentLines of them only.
inline constexpr std::size_t kDemoRoundLines = 320;
inline constexpr std::size_t kDemoPresentLines = 120;

// The five demo tags (EPC+TID, 48 hexadecimal digits each); the last is the one that leaves.
std::vector<std::string> demoTagLines();

// The population: the rounds' lines in a fixed pseudo-random order, weighted 6 : 3 : 2 : 1
// for the first four tags and 3 for the leaving one while it is there, sent in turn.
TagPopulation demoTags();

}  // namespace sim
