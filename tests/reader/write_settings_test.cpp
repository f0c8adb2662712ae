/*
 * Runs reader::writeSettings against a simulated reader and checks the exact frames or command
 * names, the order in which the page is asked, and the outcome. A write identifies the reader,
 * compares the page's region choice with the reader's region and group, fetches the values, and
 * then sends basics, frequency plan, area and output. Inventory follows unless the user confirmed
 * a region change. PageEvents logs each callback in one list, so a test can also prove that a
 * question was not asked. The failure tests pin down how far the write got, because settings
 * already sent stay sent.
 */
#include <gtest/gtest.h>

#include "reader/write_settings.h"
#include "tests/protocol/wire.h"
#include "tests/reader/core_port.h"

namespace reader_test {
namespace {

using reader::FailureKind;
using namespace std::chrono_literals;

// Values that the default simulated reader takes without a question: region code 2 and group index
// 0 go with the page's choice of "USA" and "A". Each plan entry is a frequency followed by the
// lower and upper bound it must keep to.
reader::WriteSettings usaSettings() {
    reader::WriteSettings s;
    s.power = 27;
    s.sensitivity = 181;
    s.delay = 500;
    s.regionCode = 2;
    s.groupIndex = 0;
    s.outputCode = 0x61;
    s.wiegandOffset = 8;
    s.plan = {{902750, 902000, 928000}, {915250, 902000, 928000}, {927250, 902000, 928000}};
    return s;
}

// Answers from fixed values and records the order of what the write asked.
class PageEvents : public reader::WriteEvents {
public:
    // By default the page agrees to questions and shows the region and group the simulated reader
    // already has, so a test changes only the argument it is about.
    explicit PageEvents(bool yes = true, reader::RegionChoice choice = {"USA", "A", false},
                        std::optional<reader::WriteSettings> values = usaSettings())
        : yes_(yes), choice_(std::move(choice)), values_(std::move(values)) {}
    bool ask(int message) override {
        calls.push_back("ask " + std::to_string(message));
        return yes_;
    }
    void progress(int message) override { calls.push_back("progress " + std::to_string(message)); }
    void versionRead(const reader::Identity&) override { calls.push_back("version"); }
    reader::RegionChoice regionChoice() override {
        calls.push_back("region");
        return choice_;
    }
    // An empty optional stands for page values that cannot be sent, and the write then ends before
    // its first setting.
    std::optional<reader::WriteSettings> settings(const reader::Identity&) override {
        calls.push_back("settings");
        return values_;
    }
    void settingsWritten() override { calls.push_back("written"); }
    std::vector<std::string> calls;

private:
    bool yes_;
    reader::RegionChoice choice_;
    std::optional<reader::WriteSettings> values_;
};

using Calls = std::vector<std::string>;
// A command list equal to this one alone proves that no setting was written.
const Names kIdentify{"probe", "release", "Read_ID", "Read_Version", "Read_Parameter"};

Names plus(Names head, const Names& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The frequency goes out as three bytes, high byte first: 902750 is 0x0DC65E and becomes 0D C6 5E.
// The length 0x0A covers the eight bytes after it and two for the checksum that withCrc adds.
Bytes setFreq(uint8_t address, uint32_t frequency) {
    return wire::withCrc({0xFA, 0xF8, 0x00, 0x13, 0x00, 0x0A, 0xFF, 0x1F, 0x01, 0xF9, address,
                          static_cast<uint8_t>(frequency >> 16),
                          static_cast<uint8_t>(frequency >> 8), static_cast<uint8_t>(frequency)});
}

class WriteSettingsTest : public ::testing::Test {
protected:
    RecordedPauses pauses;
};

TEST_F(WriteSettingsTest, NewStyleWritesBasicsPlanAreaOutputThenInventory) {
    CorePort line;
    PageEvents events;

    const auto written = reader::writeSettings(line.port(), {}, events);

    ASSERT_TRUE(written.ok());
    EXPECT_FALSE(written->changeConfirmed);
    // The region is asked before the values, so a refused change never makes the page collect
    // them. With nothing changed there is no question and no progress message.
    EXPECT_EQ(events.calls, (Calls{"version", "region", "settings", "written"}));
    const auto frames = line.frames();
    ASSERT_EQ(frames.size(), 14u);
    // Skips the five identification frames, leaving nine writes of the fourteen.
    const std::vector<Bytes> writes(frames.begin() + 5, frames.end());
    // The order is part of the contract: power, sensitivity, delay, plan, area, output, Inventory.
    // Delay 500 is 0x01F4, sent as 01 F4. Frequency addresses rise by three because each entry
    // takes three bytes, giving 0, 3 and 6. The area frame ends with group 0 and region 2, and the
    // output frame carries code 0x61 and offset 8.
    const std::vector<Bytes> expected{
        wire::withCrc({0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x01, 0x01, 27}),
        wire::withCrc({0xFA, 0xF8, 0x00, 0x01, 0x00, 0x06, 0xFF, 0x02, 0x01, 181}),
        wire::withCrc({0xFA, 0xF8, 0x00, 0x03, 0x00, 0x07, 0xFF, 0x03, 0x01, 0x01, 0xF4}),
        setFreq(0, 902750),
        setFreq(3, 915250),
        setFreq(6, 927250),
        wire::withCrc({0xFA, 0xF8, 0x00, 0x09, 0x00, 0x07, 0xFF, 0x07, 0x01, 0x00, 0x02}),
        wire::withCrc({0xFA, 0xF8, 0x00, 0x12, 0x00, 0x08, 0xFF, 0x20, 0x01, 0x61, 0x08, 0xFF}),
        wire::withCrc({0xFA, 0xF8, 0x00, 0x05, 0x00, 0x06, 0xFF, 0x1D, 0x01, 0x01}),
    };
    EXPECT_EQ(writes, expected);
}

TEST_F(WriteSettingsTest, Gen2AndWiegandReportGoWhereTheWriteSendsThem) {
    CorePort line;
    auto values = usaSettings();
    values.gen2 = reader::Gen2Options{8, 2, 1, 1, 2, 4, 3};
    // The structure lists 3 before 300, but the wire has them the other way round: 300 goes first
    // as 01 2C, then 3. The frame check at the end of this test depends on that swap.
    values.wiegandReport = reader::WiegandReportWrite{true, 0, 1, 3, 300};
    PageEvents events(true, {"USA", "A", false}, values);

    const auto written = reader::writeSettings(line.port(), {}, events);

    ASSERT_TRUE(written.ok());
    EXPECT_EQ(line.commands(),
              plus(kIdentify,
                   {"Set_Power", "Set_Sensitivity", "Set_Delay", "Set_Gen2", "Set_Freq", "Set_Freq",
                    "Set_Freq", "Set_Group_Area", "Set_Output", "Set_472_WG", "Inventory"}));
    const auto frames = line.frames();
    // Index 8 is five identification frames plus power, sensitivity and delay: the Gen2 options go
    // out before the plan.
    EXPECT_EQ(frames[8], wire::withCrc({0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x0C, 0xFF, 0x25, 0x01, 8, 2,
                                        1, 1, 2, 4, 3}));
    // Index 14 comes after the Gen2 frame, three frequencies, area and output. The report is the
    // last setting before Inventory.
    EXPECT_EQ(frames[14], wire::withCrc({0xF8, 0xFA, 0x00, 0x0B, 0x00, 0x0B, 's', 'e', 't', 1, 0, 1,
                                         0x01, 0x2C, 3}));
}

struct KindRow {
    const char* name;
    uint8_t model;
    uint8_t version;
    Names writes;
};

class WriteKindTest : public ::testing::TestWithParam<KindRow> {
protected:
    RecordedPauses pauses;
};

TEST_P(WriteKindTest, TheReadersKindChoosesTheAreaCommands) {
    sim::ReaderScenario scenario;
    scenario.model = GetParam().model;
    scenario.version = GetParam().version;
    CorePort line(scenario);
    // This page declines every question, so a successful write also proves that none was asked.
    PageEvents events(false);

    const auto written = reader::writeSettings(line.port(), {}, events);

    ASSERT_TRUE(written.ok());
    EXPECT_EQ(line.commands(), plus(kIdentify, GetParam().writes));
    EXPECT_EQ(events.calls, (Calls{"version", "region", "settings", "written"}));
}

// Model 3 changes its command set between versions 41 and 42. The first takes area and output
// through the _29 commands. The second gets neither, only the basics and Inventory. Neither is
// sent a frequency plan, although the page supplies one.
INSTANTIATE_TEST_SUITE_P(Kinds, WriteKindTest,
                         ::testing::Values(KindRow{"OldStyle",
                                                   3,
                                                   41,
                                                   {"Set_Power", "Set_Sensitivity", "Set_Delay",
                                                    "Set_Area_29", "Set_Output_29", "Inventory"}},
                                           KindRow{"SupportedNeither",
                                                   3,
                                                   42,
                                                   {"Set_Power", "Set_Sensitivity", "Set_Delay",
                                                    "Inventory"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteSettingsTest, AChangedRegionAsks35AndNoWritesNothing) {
    CorePort line;
    PageEvents events(false, {"Taiwan", "A", false});

    const auto written = reader::writeSettings(line.port(), {}, events);

    ASSERT_FALSE(written.ok());
    // A "no" has its own kind, so a caller can tell the user's choice from a failure.
    EXPECT_EQ(written.failure().kind, FailureKind::Declined);
    // The values are never requested: the write ends at the question.
    EXPECT_EQ(events.calls, (Calls{"version", "region", "ask 35"}));
    EXPECT_EQ(line.commands(), kIdentify);
}

TEST_F(WriteSettingsTest, AYesTo35Shows58AndLeavesTheReaderForTheMatching) {
    CorePort line;
    // The region is the same and only the group differs, which is enough to count as a change.
    PageEvents events(true, {"USA", "B", false});

    const auto written = reader::writeSettings(line.port(), {}, events);

    ASSERT_TRUE(written.ok());
    EXPECT_TRUE(written->changeConfirmed);
    // The progress message comes after the "yes" and before the values are fetched.
    EXPECT_EQ(events.calls,
              (Calls{"version", "region", "ask 35", "progress 58", "settings", "written"}));
    // After a confirmed change Inventory is left out, so the reader does not start reading tags
    // before the matching.
    EXPECT_EQ(line.commands().back(), "Set_Output");
}

struct LockRow {
    const char* name;
    uint8_t readerRegion;
    reader::RegionChoice choice;
    bool locked;
};

class RegionLockTest : public ::testing::TestWithParam<LockRow> {
protected:
    RecordedPauses pauses;
};

TEST_P(RegionLockTest, AChangeFromOrToEuropeNeedsTheUnlock) {
    sim::ReaderScenario scenario;
    // Byte 4 of the parameter record is the reader's region code. The rows use 0 for Europe and 2
    // for the USA.
    scenario.parameterRecord[4] = GetParam().readerRegion;
    CorePort line(scenario);
    // The page would agree to any question, so a locked row can fail only because of the lock.
    PageEvents events(true, GetParam().choice);

    const auto written = reader::writeSettings(line.port(), {}, events);

    if (GetParam().locked) {
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.failure(), (reader::Failure{FailureKind::LeftStopped, 33, {}, {}}));
        // The lock is checked before anything is written, so the reader's settings stay as they
        // were.
        EXPECT_EQ(line.commands(), kIdentify);
    } else {
        EXPECT_TRUE(written.ok());
        // The unlock does not replace the confirmation: after "version" and "region" the change is
        // still asked.
        EXPECT_EQ(events.calls[2], "ask 35");
    }
}

// The last member of the choice is the unlock. Europe needs it in both directions, while USA to
// Taiwan goes through without it.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegionLockTest,
    ::testing::Values(LockRow{"FromEurope", 0, {"USA", "A", false}, true},
                      LockRow{"ToEurope", 2, {"Europe", "A", false}, true},
                      LockRow{"FromEuropeUnlocked", 0, {"USA", "A", true}, false},
                      LockRow{"ToEuropeUnlocked", 2, {"Europe", "A", true}, false},
                      LockRow{"Elsewhere", 2, {"Taiwan", "A", false}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureRow {
    const char* name;
    const char* command;
    sim::ReplyFault::Kind fault;
    reader::Failure failure;
};

class WriteFailureTest : public ::testing::TestWithParam<FailureRow> {
protected:
    RecordedPauses pauses;
};

TEST_P(WriteFailureTest, AFailedCommandEndsTheWriteThere) {
    sim::ReaderScenario scenario;
    // Commands before the named one succeed, so each row fails in the middle of a real write.
    scenario.faults[GetParam().command] = sim::ReplyFault{GetParam().fault, 3, -1};
    CorePort line(scenario);
    PageEvents events;

    const auto written = reader::writeSettings(line.port(), {}, events);

    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.failure(), GetParam().failure);
    // The failing command is the last one sent: no later setting follows, and Inventory does not
    // either.
    EXPECT_EQ(line.commands().back(), GetParam().command);
}

// A setting not carried out names its command and the status it answered with.
reader::Failure notCarriedOut(FailureKind kind, int message, const char* command, int32_t status) {
    // Kind and message come first, and the fields not set here keep their defaults, so the
    // comparison also proves that no port reason was added.
    reader::Failure failure{kind, message};
    failure.command = command;
    failure.status = status;
    return failure;
}

using K = sim::ReplyFault::Kind;
// The status separates the causes: 5 for silence or a short reply, 0 for a bad checksum, 2 for a
// refusal. Only a refused Set_Group_Area becomes Refused with message 33. A refused Set_Output
// stays an ordinary Command failure with 29.
INSTANTIATE_TEST_SUITE_P(
    Rows, WriteFailureTest,
    ::testing::Values(FailureRow{"PowerSilent", "Set_Power", K::NoReply,
                                 notCarriedOut(FailureKind::Command, 29, "Set_Power", 5)},
                      FailureRow{"FreqBadCrc", "Set_Freq", K::BadCrc,
                                 notCarriedOut(FailureKind::Command, 29, "Set_Freq", 0)},
                      FailureRow{"GroupAreaRefused", "Set_Group_Area", K::Refuse,
                                 notCarriedOut(FailureKind::Refused, 33, "Set_Group_Area", 2)},
                      FailureRow{"GroupAreaShort", "Set_Group_Area", K::ShortReply,
                                 notCarriedOut(FailureKind::Command, 29, "Set_Group_Area", 5)},
                      FailureRow{"OutputRefused", "Set_Output", K::Refuse,
                                 notCarriedOut(FailureKind::Command, 29, "Set_Output", 2)}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlanRow {
    const char* name;
    std::vector<frequency_plan::PlanFrequency> plan;
    // How many Set_Freq commands go out before the write meets the entry it cannot send.
    size_t setFreqs;
};

class WritePlanTest : public ::testing::TestWithParam<PlanRow> {
protected:
    RecordedPauses pauses;
};

TEST_P(WritePlanTest, APlanTheReaderCannotTakeStopsBeforeTheBadEntry) {
    CorePort line;
    auto values = usaSettings();
    values.plan = GetParam().plan;
    PageEvents events(true, {"USA", "A", false}, values);

    const auto written = reader::writeSettings(line.port(), {}, events);

    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.failure(), (reader::Failure{FailureKind::LeftStopped, 34, {}, {}}));
    const auto commands = line.commands();
    EXPECT_EQ(static_cast<size_t>(std::count(commands.begin(), commands.end(), "Set_Freq")),
              GetParam().setFreqs);
    // Entries are checked one at a time as they are sent, not all beforehand. A bad first entry
    // therefore leaves Set_Delay as the last command, and a later one leaves the good frequencies
    // already written.
    EXPECT_EQ(commands.back(), GetParam().setFreqs ? "Set_Freq" : "Set_Delay");
}

// 928001 is one above its upper bound and 901999 one below its lower bound. In the last row all 87
// values are within bounds, but addresses rise by three: the 86th entry sits at 85 * 3 = 255, the
// highest a single byte can hold, and the 87th would need 258.
INSTANTIATE_TEST_SUITE_P(
    Rows, WritePlanTest,
    ::testing::Values(
        PlanRow{"AboveItsBound", {{902750, 902000, 928000}, {928001, 902000, 928000}}, 1},
        PlanRow{"BelowItsBound", {{901999, 902000, 928000}}, 0},
        PlanRow{"BeyondTheTablesEntries",
                std::vector<frequency_plan::PlanFrequency>(87, {915000, 902000, 928000}), 86}),
    [](const auto& info) { return std::string(info.param.name); });

// The same message 37 arises at two depths. Values missing altogether are noticed before the first
// setting is sent, while a gap in the Wiegand report is noticed only when its command is due.
TEST_F(WriteSettingsTest, UnsendableValuesEndWith37WhereTheWriteFindsThem) {
    {
        CorePort line;
        PageEvents events(true, {"USA", "A", false}, std::nullopt);
        const auto written = reader::writeSettings(line.port(), {}, events);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.failure(), (reader::Failure{FailureKind::Aborted, 37, {}, {}}));
        EXPECT_EQ(line.commands(), kIdentify);
    }
    {
        CorePort line;
        auto values = usaSettings();
        // The empty field is the one that holds 3 in the complete report above.
        values.wiegandReport = reader::WiegandReportWrite{true, 0, 1, std::nullopt, 300};
        PageEvents events(true, {"USA", "A", false}, values);
        const auto written = reader::writeSettings(line.port(), {}, events);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.failure(), (reader::Failure{FailureKind::Aborted, 37, {}, {}}));
        // Everything before Set_472_WG has gone out.
        EXPECT_EQ(line.commands().back(), "Set_Output");
    }
}

TEST_F(WriteSettingsTest, ALostLineEndsWith37AndThePortsWords) {
    CorePort line;
    // Five identification frames and three basics make eight, so the line goes right after
    // Set_Delay and the first frequency never arrives.
    line.hangUpAfterFrames(8);
    PageEvents events;

    const auto written = reader::writeSettings(line.port(), {}, events);

    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.failure().kind, FailureKind::Aborted);
    // A lost line gives 37 with the port's words, whereas a command that merely fails gives 29
    // with its name and status.
    EXPECT_EQ(written.failure().message, 37);
    EXPECT_FALSE(written.failure().portReason.empty());
    EXPECT_EQ(line.commands().back(), "Set_Delay");
}

TEST_F(WriteSettingsTest, AReaderRegionWithoutABuiltInNameIsNamedByAreaIni) {
    // Region code 13 has no built-in name; area.ini's region list gives "India", so a page
    // showing "India" changes nothing and asks nothing, and another name asks 35.
    sim::ReaderScenario scenario;
    // Makes the reader report region 13 from the start.
    scenario.parameterRecord[4] = 13;
    CorePort line(scenario);
    auto values = usaSettings();
    values.regionCode = 13;
    // Entries count from 0 with Europe, so India is number 13 and Vietnam 14.
    const std::string areaIni =
        "I000(Europe,1)(Japan,1)(USA,2)(China,1)(Korea,1)(Taiwan,2)(Indonesia,1)(Malaysia,1)"
        "(Singapore,1)(SouthAfrica,1)(Brav,1)(Australia)(NewZealand)(India)(Vietnam)(Quorin,1)"
        "\r\n";
    // The page declines questions, so success here means that "India" was recognised as the
    // reader's present region.
    PageEvents same(false, {"India", "A", false}, values);
    EXPECT_TRUE(reader::writeSettings(line.port(), areaIni, same).ok());
    EXPECT_EQ(same.calls, (Calls{"version", "region", "settings", "written"}));

    // The first write sent region 13 again, so the reader still has it and only the page's name
    // differs.
    PageEvents other(false, {"Vietnam", "A", false}, values);
    EXPECT_FALSE(reader::writeSettings(line.port(), areaIni, other).ok());
    EXPECT_EQ(other.calls, (Calls{"version", "region", "ask 35"}));
}

}  // namespace
}  // namespace reader_test
