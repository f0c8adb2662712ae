/*
 * Checks the two calls that make up a matching. startMatching identifies the reader, takes the
 * region choice and the settings from its events, and then writes what the chosen mode needs;
 * awaitMatching sends Set_Match, waits for its answer and follows it with Inventory. PageEvents
 * plays the part of the page and logs the calls made to it, while CorePort logs the traffic, so a
 * test can check both what was asked and what was sent. Failures are told apart by kind, message,
 * port text and the last command written.
 */
#include <gtest/gtest.h>

#include "reader/matching.h"
#include "tests/protocol/wire.h"
#include "tests/reader/core_port.h"

namespace reader_test {
namespace {

using reader::FailureKind;
using reader::MatchMode;
using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// A complete set of values that can be sent. PageEvents hands it out unless a test gives it other
// values or std::nullopt.
reader::WriteSettings usaSettings() {
    reader::WriteSettings s;
    s.power = 27;
    s.sensitivity = 181;
    s.delay = 500;
    s.regionCode = 2;
    s.outputCode = 0x61;
    s.wiegandOffset = 8;
    s.plan = {{902750, 902000, 928000}, {915250, 902000, 928000}};
    return s;
}

// ask, settings and settingsWritten add to calls in the order they happen; regionChoice leaves no
// entry. ask agrees to everything, so an unexpected question does not stop the run but shows up in
// calls as "ask" and its number.
class PageEvents : public reader::WriteEvents {
public:
    explicit PageEvents(reader::RegionChoice choice = {"Taiwan", "B", false},
                        std::optional<reader::WriteSettings> values = usaSettings())
        : choice_(std::move(choice)), values_(std::move(values)) {}
    bool ask(int message) override {
        calls.push_back("ask " + std::to_string(message));
        return true;
    }
    reader::RegionChoice regionChoice() override { return choice_; }
    std::optional<reader::WriteSettings> settings(const reader::Identity&) override {
        calls.push_back("settings");
        return values_;
    }
    void settingsWritten() override { calls.push_back("written"); }
    std::vector<std::string> calls;

private:
    reader::RegionChoice choice_;
    std::optional<reader::WriteSettings> values_;
};

using Calls = std::vector<std::string>;
// Five commands, the same as identify's Settings way. Index 5 is therefore the first frame after
// the identification, and index 8 the first after the three of kBasics; fixed indexes and hang-up
// counts in the tests below depend on both lengths.
const Names kIdentify{"probe", "release", "Read_ID", "Read_Version", "Read_Parameter"};
const Names kBasics{"Set_Power", "Set_Sensitivity", "Set_Delay"};

// Keeps order and repeats, both of which the comparisons need: a full matching of a new style
// reader expects Set_Freq twice in a row.
Names join(std::initializer_list<Names> parts) {
    Names all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Fills in both the channels and the frequency whatever the mode, so one request serves all three.
reader::MatchRequest request(MatchMode mode) {
    reader::MatchRequest r;
    r.mode = mode;
    r.channels = std::vector<uint8_t>{0, 11};
    r.singleFrequency = 915250;
    return r;
}

// after lists only what follows kIdentify. Model 19 with version 48 gives a new style reader,
// model 3 with version 41 an old style one.
struct ModeRow {
    const char* name;
    MatchMode mode;
    uint8_t model;
    uint8_t version;
    Names after;
    Calls calls;
};

class StartMatchingTest : public ::testing::TestWithParam<ModeRow> {
protected:
    RecordedPauses pauses;
};

// A region change asks nothing here: the matching follows whether or not it changes.
TEST_P(StartMatchingTest, EachModeSendsItsCommandsWithoutAsking) {
    const ModeRow& row = GetParam();
    sim::ReaderScenario scenario;
    scenario.model = row.model;
    scenario.version = row.version;
    CorePort line(scenario);
    PageEvents events;

    const auto started = reader::startMatching(line.port(), {}, request(row.mode), events);

    ASSERT_TRUE(started.ok()) << started.failure().message;
    EXPECT_EQ(line.commands(), join({kIdentify, row.after}));
    EXPECT_EQ(events.calls, row.calls);
}

// In Full mode the reader's kind picks the commands: new style gets Set_Freq, Set_Group_Area and
// Set_Output, old style gets Set_Area_29 and Set_Output_29 and no Set_Freq. SingleChannel asks for
// the settings but writes none of them, hence "settings" without "written", and it ends by
// starting Inventory.
INSTANTIATE_TEST_SUITE_P(
    Modes, StartMatchingTest,
    ::testing::Values(ModeRow{"FullNewStyle",
                              MatchMode::Full,
                              19,
                              48,
                              join({kBasics,
                                    {"Set_Freq", "Set_Freq", "Set_Group_Area", "Set_Output"}}),
                              {"settings", "written"}},
                      ModeRow{"FullOldStyle",
                              MatchMode::Full,
                              3,
                              41,
                              join({kBasics, {"Set_Area_29", "Set_Output_29"}}),
                              {"settings", "written"}},
                      ModeRow{"SingleFrequencyNewStyle",
                              MatchMode::SingleFrequency,
                              19,
                              48,
                              join({kBasics, {"Set_Freq", "Set_Group_Area", "Set_Output"}}),
                              {"settings", "written"}},
                      // Set_Group_Area and Set_Output whatever the kind.
                      ModeRow{"SingleFrequencyOldStyle",
                              MatchMode::SingleFrequency,
                              3,
                              41,
                              join({kBasics, {"Set_Freq", "Set_Group_Area", "Set_Output"}}),
                              {"settings", "written"}},
                      ModeRow{"SingleChannel",
                              MatchMode::SingleChannel,
                              19,
                              48,
                              {"single_Match", "Inventory"},
                              {"settings"}}),
    [](const auto& info) { return std::string(info.param.name); });

class MatchingTest : public ::testing::Test {
protected:
    RecordedPauses pauses;
};

TEST_F(MatchingTest, SingleChannelWaitsThirtySecondsMorePerChannelThanItHas) {
    CorePort line;
    PageEvents events;

    const auto started =
        reader::startMatching(line.port(), {}, request(MatchMode::SingleChannel), events);

    ASSERT_TRUE(started.ok());
    const auto frames = line.frames();
    // Five frames of identification, then single_Match and Inventory. Stopping here on a wrong
    // count keeps the index below in range.
    ASSERT_EQ(frames.size(), 7u);
    // After the 0x01 come the number of channels, 2, and the channels themselves, 0 and 11.
    EXPECT_EQ(frames[5], wire::withCrc({0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x09, 0xFF, 0x21, 0x01, 2, 0,
                                        11, 0x01}));
    // Two channels give (2 + 1) * 30 s = 90 s. Index 5 is the single_Match frame checked above.
    EXPECT_EQ(line.timeoutsAtWrite()[5], 90000ms);
}

TEST_F(MatchingTest, SingleFrequencyGoesToAddressZero) {
    CorePort line;
    PageEvents events;

    ASSERT_TRUE(
        reader::startMatching(line.port(), {}, request(MatchMode::SingleFrequency), events).ok());

    // The frequency goes out as three bytes, highest first: 915250 is 0x0DF732, so 0x0D, 0xF7,
    // 0x32. They follow the address 0xF900.
    EXPECT_EQ(line.frames()[8], wire::withCrc({0xFA, 0xF8, 0x00, 0x13, 0x00, 0x0A, 0xFF, 0x1F, 0x01,
                                               0xF9, 0x00, 0x0D, 0xF7, 0x32}));
}

// last is the final command expected on the line and shows how far the run got. portReason only
// says whether the port's words are expected, not what they are.
struct FailureRow {
    const char* name;
    MatchMode mode;
    bool sendable;  // the channel list or frequency can be sent
    const char* faulted;
    size_t hangUpAfter;  // frames; 0: none
    FailureKind kind;
    int message;
    const char* last;
    bool portReason;
};

class MatchingFailureTest : public ::testing::TestWithParam<FailureRow> {
protected:
    RecordedPauses pauses;
};

TEST_P(MatchingFailureTest, EndsAsTheMatchingDoes) {
    const FailureRow& row = GetParam();
    sim::ReaderScenario scenario;
    if (*row.faulted) scenario.faults[row.faulted] = sim::ReplyFault{sim::ReplyFault::Kind::Refuse};
    CorePort line(scenario);
    if (row.hangUpAfter) line.hangUpAfterFrames(row.hangUpAfter);
    auto r = request(row.mode);
    if (!row.sendable) {
        // Clears both, so a row need not say which of the two its mode uses.
        r.channels.reset();
        r.singleFrequency.reset();
    }
    PageEvents events;

    const auto started = reader::startMatching(line.port(), {}, r, events);

    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.failure().kind, row.kind);
    EXPECT_EQ(started.failure().message, row.message);
    EXPECT_EQ(!started.failure().portReason.empty(), row.portReason);
    EXPECT_EQ(line.commands().back(), row.last);
}

// Hang-up counts include the five identification frames: 6 is single_Match, 7 is Set_Sensitivity
// and 9 is Set_Freq after the basics. A frequency that cannot be sent is noticed only after
// Set_Delay, when the basics are already written, whereas unsendable channels end the run straight
// after Read_Parameter. A line lost at the basics is Aborted with 40, but one lost at the
// frequency or at single_Match is WrongFrequency with 0 and the port's words.
INSTANTIATE_TEST_SUITE_P(
    Rows, MatchingFailureTest,
    ::testing::Values(FailureRow{"ChannelsUnsendable", MatchMode::SingleChannel, false, "", 0,
                                 FailureKind::WrongFrequency, 0, "Read_Parameter", false},
                      FailureRow{"SingleMatchRefused", MatchMode::SingleChannel, true,
                                 "single_Match", 0, FailureKind::Command, 29, "single_Match",
                                 false},
                      FailureRow{"LineLostAtSingleMatch", MatchMode::SingleChannel, true, "", 6,
                                 FailureKind::WrongFrequency, 0, "single_Match", true},
                      FailureRow{"FrequencyUnsendable", MatchMode::SingleFrequency, false, "", 0,
                                 FailureKind::WrongFrequency, 0, "Set_Delay", false},
                      FailureRow{"SingleFrequencyRefused", MatchMode::SingleFrequency, true,
                                 "Set_Freq", 0, FailureKind::Command, 29, "Set_Freq", false},
                      FailureRow{"GroupAreaRefusedAfterTheFrequency", MatchMode::SingleFrequency,
                                 true, "Set_Group_Area", 0, FailureKind::Refused, 33,
                                 "Set_Group_Area", false},
                      FailureRow{"LineLostAtTheFrequency", MatchMode::SingleFrequency, true, "", 9,
                                 FailureKind::WrongFrequency, 0, "Set_Freq", true},
                      FailureRow{"LineLostAtTheBasics", MatchMode::Full, true, "", 7,
                                 FailureKind::Aborted, 40, "Set_Sensitivity", true},
                      FailureRow{"PowerRefused", MatchMode::Full, true, "Set_Power", 0,
                                 FailureKind::Command, 29, "Set_Power", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MatchingTest, UnsendableSettingsAndTheRegionLockEndBeforeAnyWrite) {
    for (MatchMode mode : {MatchMode::Full, MatchMode::SingleChannel, MatchMode::SingleFrequency}) {
        {
            CorePort line;
            // std::nullopt stands for settings that cannot be sent. They are asked for only after
            // the identification, so its five commands are on the line and nothing follows them.
            PageEvents events({"Taiwan", "A", false}, std::nullopt);
            const auto started = reader::startMatching(line.port(), {}, request(mode), events);
            ASSERT_FALSE(started.ok());
            EXPECT_EQ(started.failure(), (reader::Failure{FailureKind::Aborted, 40, {}, {}}));
            EXPECT_EQ(line.commands(), kIdentify);
        }
        {
            CorePort line;
            // The region choice alone ends this run, and the empty calls show that it does so
            // before the settings are asked for.
            PageEvents events({"Europe", "A", false});
            const auto started = reader::startMatching(line.port(), {}, request(mode), events);
            ASSERT_FALSE(started.ok());
            EXPECT_EQ(started.failure(), (reader::Failure{FailureKind::LeftStopped, 33, {}, {}}));
            EXPECT_TRUE(events.calls.empty());
        }
    }
}

// awaitMatching does not identify the reader again: Set_Match is its first frame. The wait of
// 420000 ms is seven minutes, so a shorter default timeout must not replace it.
TEST_F(MatchingTest, AwaitMatchingWaitsForSetMatchThenStartsTheReport) {
    CorePort line;

    const auto matched = reader::awaitMatching(line.port());

    ASSERT_TRUE(matched.ok());
    EXPECT_EQ(line.commands(), (Names{"Set_Match", "Inventory"}));
    EXPECT_EQ(line.frames()[0],
              wire::withCrc({0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x06, 0xFF, 0x08, 0x01, 0x01}));
    EXPECT_EQ(line.timeoutsAtWrite()[0], 420000ms);
}

TEST_F(MatchingTest, AwaitMatchingTellsAFailureFromACancel) {
    {
        sim::ReaderScenario scenario;
        // A damaged answer is a failed command with message 29, and Inventory is not sent after
        // it.
        scenario.faults["Set_Match"] = sim::ReplyFault{sim::ReplyFault::Kind::BadCrc};
        CorePort line(scenario);
        const auto matched = reader::awaitMatching(line.port());
        ASSERT_FALSE(matched.ok());
        EXPECT_EQ(matched.failure(), (reader::Failure{FailureKind::Command, 29, {}, {}}));
        EXPECT_EQ(line.commands(), (Names{"Set_Match"}));
    }
    {
        CorePort line;
        // A port that is already closed counts as a cancel, so the kind is Interrupted and not
        // Aborted.
        line.port().close();
        const auto matched = reader::awaitMatching(line.port());
        ASSERT_FALSE(matched.ok());
        EXPECT_EQ(matched.failure().kind, FailureKind::Interrupted);
    }
}

// The line goes with the Set_Match frame, before its answer. That is Aborted, not the Interrupted
// of a closed port, and it brings the port's text along with message 29.
TEST_F(MatchingTest, ALineLostDuringTheMatchingCarriesThePortsWords) {
    CorePort line;
    line.hangUpAfterFrames(1);

    const auto matched = reader::awaitMatching(line.port());

    ASSERT_FALSE(matched.ok());
    EXPECT_EQ(matched.failure().kind, FailureKind::Aborted);
    EXPECT_EQ(matched.failure().message, 29);
    EXPECT_FALSE(matched.failure().portReason.empty());
}

TEST_F(MatchingTest, APortLostAfterTheAnswerStillCountsAsMatched) {
    CorePort line;
    // Here the hang-up comes after the answer to Set_Match. The matching has already succeeded by
    // then, so the result stays ok even though Inventory never appears among the commands.
    line.hangUpAfterFrames(1, true);

    const auto matched = reader::awaitMatching(line.port());

    EXPECT_TRUE(matched.ok());
    EXPECT_EQ(line.commands(), (Names{"Set_Match"}));
}

}  // namespace
}  // namespace reader_test
