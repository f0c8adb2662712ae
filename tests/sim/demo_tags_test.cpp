// SPDX-License-Identifier: Apache-2.0
// The demo's tags: a handful of tags at different rates, one of them leaving the field for a
// while in every round.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/demo_tags.h"
#include "sim/scenario_options.h"

namespace {

TEST(DemoTags, FiveTagsAtDifferentRatesAndTheLastLeavesForMostOfEveryRound) {
    const auto tags = sim::demoTagLines();
    const auto population = sim::demoTags();
    ASSERT_EQ(tags.size(), 5u);
    ASSERT_EQ(population.lines.size(), sim::kDemoRoundLines);
    EXPECT_FALSE(population.random);
    EXPECT_FALSE(population.raw);
    std::map<std::string, int> counts;
    for (const auto& line : population.lines) {
        EXPECT_EQ(line.size(), 48u);
        ++counts[line];
    }
    ASSERT_EQ(counts.size(), 5u);
    // The rates differ: each tag answers more often than the next.
    for (std::size_t t = 0; t + 2 < tags.size(); ++t)
        EXPECT_GT(counts[tags[t]], counts[tags[t + 1]]);
    // The leaving tag is there in the first part of the round only: at 50 ms a line, it is
    // gone for 10 s, long enough to be shown as gone.
    const std::string& leaving = tags.back();
    std::size_t lastSeen = 0;
    for (std::size_t k = 0; k < population.lines.size(); ++k) {
        if (population.lines[k] == leaving) lastSeen = k;
    }
    EXPECT_LT(lastSeen, sim::kDemoPresentLines);
    EXPECT_GE((sim::kDemoRoundLines - lastSeen) * 50, 10000u);
}

TEST(DemoTags, AreTheSimulatorsDemoTagsOptionAndNotItsDefault) {
    sim::SimOptions options;
    EXPECT_NE(options.scenario.tags.lines, sim::demoTags().lines);
    const std::vector<std::string> arguments{"--demo-tags"};
    sim::applyArguments(arguments, options);
    EXPECT_EQ(options.scenario.tags.lines, sim::demoTags().lines);
}

}  // namespace
