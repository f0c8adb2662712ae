/*
 * Checks reader::readMatchValues, which identifies the reader and then copies part of its memory
 * in blocks of 20 bytes from 0xF400 upwards. The region in the parameter record decides how many
 * blocks there are, so four opening commands come before the first block and the tests subtract or
 * skip 4 to reach the block reads. A callback reports progress after each block.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "reader/match_value_readout.h"
#include "tests/protocol/wire.h"
#include "tests/reader/core_port.h"

namespace reader_test {
namespace {

using reader::FailureKind;

class MatchValueReadoutTest : public ::testing::Test {
protected:
    RecordedPauses pauses;
};

TEST_F(MatchValueReadoutTest, ReadsTheRegionsBlocksFromF400) {
    CorePort line;  // region 2

    const auto readout = reader::readMatchValues(line.port());

    ASSERT_TRUE(readout.ok());
    const Names commands = line.commands();
    const Names head{"probe", "release", "Read_Version", "Read_Parameter"};
    // Guards the lines below: with fewer than four commands, begin() + 4 would run past the end
    // and the unsigned subtraction would wrap to a huge count.
    ASSERT_GT(commands.size(), head.size());
    EXPECT_EQ(Names(commands.begin(), commands.begin() + 4), head);
    const size_t blocks = commands.size() - head.size();
    EXPECT_EQ(Names(commands.begin() + 4, commands.end()), Names(blocks, "Read_Reader_data"));
    EXPECT_EQ(readout->region, 2u);
    ASSERT_EQ(readout->bytes.size(), blocks * 20);
    // Byte k must equal the core's memory at 0xF400 + k, which exposes skipped, repeated or
    // swapped blocks. With region 2's 26 blocks that is 520 bytes, ending at 0xF607.
    for (size_t k = 0; k < readout->bytes.size(); ++k) {
        ASSERT_EQ(readout->bytes[k], line.core().memory(static_cast<uint16_t>(0xF400 + k))) << k;
    }
    const auto frames = line.frames();
    // Index 4 is the first frame after the opening. The address then moves on by the block length
    // 0x14, from 0xF400 to 0xF414.
    EXPECT_EQ(frames[4], wire::withCrc({0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF4,
                                        0x00, 0x00, 0x14}));
    EXPECT_EQ(frames[5], wire::withCrc({0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF4,
                                        0x14, 0x00, 0x14}));
}

TEST_F(MatchValueReadoutTest, ReportsEachBlockAsItIsRead) {
    CorePort line;  // region 2: 26 blocks
    std::vector<std::pair<size_t, size_t>> steps;
    std::vector<size_t> blockFramesSeen;

    // The callback looks at the line while the readout is still running. At the first report five
    // commands are out, and 5 - 4 = 1 block.
    const auto readout = reader::readMatchValues(line.port(), {}, [&](size_t done, size_t total) {
        steps.emplace_back(done, total);
        blockFramesSeen.push_back(line.commands().size() - 4);
    });

    ASSERT_TRUE(readout.ok());
    ASSERT_EQ(steps.size(), 26u);
    for (size_t k = 0; k < steps.size(); ++k) {
        EXPECT_EQ(steps[k], std::make_pair(k + 1, size_t{26}));
        EXPECT_EQ(blockFramesSeen[k], k + 1) << "reported after its own block, before the next";
    }
}

TEST_F(MatchValueReadoutTest, ARegionWithoutBlocksReadsNone) {
    sim::ReaderScenario scenario;
    // Index 4 of the record is the region. One without blocks, such as 200, is a success with no
    // bytes, not a failure.
    scenario.parameterRecord[4] = 200;
    CorePort line(scenario);

    const auto readout = reader::readMatchValues(line.port());

    ASSERT_TRUE(readout.ok());
    EXPECT_TRUE(readout->bytes.empty());
    EXPECT_EQ(line.commands().back(), "Read_Parameter");
}

// An empty command means no fault, and a hangUpAfter of 0 means the line stays up.
struct FailureRow {
    const char* name;
    const char* command;
    size_t hangUpAfter;
    reader::Failure failure;
};

class MatchValueFailureTest : public ::testing::TestWithParam<FailureRow> {
protected:
    RecordedPauses pauses;
};

TEST_P(MatchValueFailureTest, EndsWithTheReadoutsMessage) {
    sim::ReaderScenario scenario;
    if (*GetParam().command) {
        scenario.faults[GetParam().command] = sim::ReplyFault{sim::ReplyFault::Kind::NoReply};
    }
    CorePort line(scenario);
    if (GetParam().hangUpAfter) line.hangUpAfterFrames(GetParam().hangUpAfter);

    const auto readout = reader::readMatchValues(line.port());

    ASSERT_FALSE(readout.ok());
    reader::Failure failure = readout.failure();
    // Only the presence of the port's words is compared. Copying the expected text over them then
    // lets one comparison cover the other fields, so "lost" stands for any text.
    EXPECT_EQ(failure.portReason.empty(), GetParam().failure.portReason.empty());
    failure.portReason = GetParam().failure.portReason;
    EXPECT_EQ(failure, GetParam().failure);
}

// A silent command gives 1 during the opening but 9 at a block. The hang-up count 7 is four
// opening frames plus three, so the line goes at the third block.
INSTANTIATE_TEST_SUITE_P(
    Rows, MatchValueFailureTest,
    ::testing::Values(
        FailureRow{"VersionSilent", "Read_Version", 0, {FailureKind::Command, 1, {}, {}}},
        FailureRow{"ParameterSilent", "Read_Parameter", 0, {FailureKind::Command, 1, {}, {}}},
        FailureRow{"BlockSilent", "Read_Reader_data", 0, {FailureKind::Command, 9, {}, {}}},
        FailureRow{"LineLostAtABlock", "", 7, {FailureKind::Aborted, 1, "lost", {}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reader_test
