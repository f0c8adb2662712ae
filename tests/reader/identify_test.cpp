/*
 * Runs reader::identify against a simulated reader and checks what it writes, how long it is ready
 * to wait, what it reports back and how it ends when something goes wrong. A ReaderScenario
 * describes the reader and CorePort joins it to the port, so a test fills in the scenario first,
 * builds the line from it, closes the port for the Connect way and only then calls identify. The
 * line keeps the frames and commands written, and the assertions read them afterwards. The four
 * ways share an opening of probe and release, then differ in their reads, timeouts and failure
 * messages.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "reader/identify.h"
#include "tests/protocol/wire.h"
#include "tests/reader/core_port.h"

namespace reader_test {
namespace {

using namespace std::chrono_literals;
using reader::FailureKind;
using reader::IdentifyFor;
using ms = std::chrono::milliseconds;

// commands and timeouts run in parallel: entry n of timeouts is the one in force when command n
// was written. A row that gains a command needs a timeout at the same position.
struct WayRow {
    const char* name;
    IdentifyFor way;
    Names commands;
    std::vector<ms> timeouts;
};

class IdentifyTest : public ::testing::TestWithParam<WayRow> {
protected:
    // Built before the test body runs, so it is in place by the time identify pauses. The record
    // is read through the static taken(), not through this object.
    RecordedPauses pauses;
};

TEST_P(IdentifyTest, SendsTheWorkflowsCommandsAtItsTimeouts) {
    const WayRow& row = GetParam();
    CorePort line;
    // Connect opens the port itself and so must start from a closed one. The other ways start from
    // the line as CorePort hands it over.
    if (row.way == IdentifyFor::Connect) line.port().close();
    reader::FixedAnswers events(true);

    // The 99 is the number identify attaches when the line is lost, so it plays no part in a
    // successful run.
    const auto found = reader::identify(line.port(), row.way, 99, events);

    ASSERT_TRUE(found.ok()) << found.failure().message;
    EXPECT_EQ(line.commands(), row.commands);
    EXPECT_EQ(line.timeoutsAtWrite(), row.timeouts);
    // One pause of a second per identification, whichever way is taken. The vector comparison
    // fails on a second pause as well as on a different length, but does not say between which
    // commands the pause falls.
    EXPECT_EQ(RecordedPauses::taken(), std::vector<ms>{1000ms});
    EXPECT_EQ(found->model, 19u);
    EXPECT_EQ(found->version, 48u);
    EXPECT_EQ(found->kind, configuration::ReaderKind::NewStyle);
}

// Probe and release get 500 ms in each row; after them Connect allows 1000 ms per command,
// Firmware 4000 ms, and the other two stay at 500 ms. Connect alone reads the status, Firmware
// stops at the version, and MatchValues skips Read_ID. The lambda turns the row's name into the
// test name, which gtest requires to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Ways, IdentifyTest,
    ::testing::Values(WayRow{"Connect",
                             IdentifyFor::Connect,
                             {"probe", "release", "Read_ID", "Read_Status", "Read_Version",
                              "Read_Parameter"},
                             {500ms, 500ms, 1000ms, 1000ms, 1000ms, 1000ms}},
                      WayRow{"Settings",
                             IdentifyFor::Settings,
                             {"probe", "release", "Read_ID", "Read_Version", "Read_Parameter"},
                             {500ms, 500ms, 500ms, 500ms, 500ms}},
                      WayRow{"Firmware",
                             IdentifyFor::Firmware,
                             {"probe", "release", "Read_ID", "Read_Version"},
                             {500ms, 500ms, 4000ms, 4000ms}},
                      WayRow{"MatchValues",
                             IdentifyFor::MatchValues,
                             {"probe", "release", "Read_Version", "Read_Parameter"},
                             {500ms, 500ms, 500ms, 500ms}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdentifyFrames, ConnectWritesTheTablesFramesAndReadsEveryPart) {
    RecordedPauses pauses;
    sim::ReaderScenario scenario;
    scenario.rs485Address = 7;
    scenario.statusWords = {255, 254};
    // Ten bytes, matching the count 0x0A in the last expected frame, which starts at 0xF80B. Index
    // 5 therefore lies at 0xF80B + 5 = 0xF810, so the expected record has nine values and 0x61
    // directly follows 2.
    scenario.parameterRecord = {30, 181, 0x01, 0xF4, 2, 0xAA, 0x61, 8, 0xFF, 0};
    CorePort line(scenario);
    line.port().close();
    reader::FixedAnswers events(true);

    const auto found = reader::identify(line.port(), IdentifyFor::Connect, 9, events);

    ASSERT_TRUE(found.ok());
    // Probe and release are bare single bytes; the four reads are full frames to which
    // wire::withCrc adds the checksum. Both 0x13 frames read memory and end in an address and a
    // byte count: 0xF9FE for 2 bytes of status, then 0xF80B for 10 bytes of parameters.
    const std::vector<Bytes> expected{
        {0xFA},
        {0xF8},
        wire::withCrc({0xFA, 0xF8, 0x00, 0x11, 0x00, 0x05, 0xFF, 0x1B, 0x00}),
        wire::withCrc(
            {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF9, 0xFE, 0x00, 0x02}),
        wire::withCrc({0xFA, 0xF8, 0x00, 0x06, 0x00, 0x05, 0xFF, 0x05, 0x00}),
        wire::withCrc(
            {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF8, 0x0B, 0x00, 0x0A}),
    };
    EXPECT_EQ(line.frames(), expected);
    EXPECT_EQ(found->address, 7u);
    EXPECT_EQ(found->status, (reader::StatusWords{255, 254}));
    // 0xF810 (0xAA) is not part of the record.
    EXPECT_EQ(found->record, (reader::ParameterRecord{30, 181, 0x01, 0xF4, 2, 0x61, 8, 0xFF, 0}));
    // Catches an identify that opens the port again between its commands.
    EXPECT_EQ(line.port().openCalls(), 1);
}

// fault is read only when command has text; the NoReply in the never-silent rows merely fills the
// field. The unnamed namespace keeps this type apart from other FailureRow types in reader_test,
// which would otherwise clash when linked into one program.
struct FailureRow {
    const char* name;
    IdentifyFor way;
    const char* command;  // "" for a reader that never falls silent
    sim::ReplyFault::Kind fault;
    FailureKind kind;
    int message;
};

class IdentifyFailureTest : public ::testing::TestWithParam<FailureRow> {
protected:
    RecordedPauses pauses;
};

TEST_P(IdentifyFailureTest, EndsWithTheWorkflowsMessage) {
    const FailureRow& row = GetParam();
    sim::ReaderScenario scenario;
    if (std::string(row.command).empty()) {
        scenario.neverSilent = true;
    } else {
        scenario.faults[row.command] = sim::ReplyFault{row.fault, 4, -1};
    }
    CorePort line(scenario);
    if (row.way == IdentifyFor::Connect) line.port().close();
    reader::FixedAnswers events(true);

    const auto found = reader::identify(line.port(), row.way, 99, events);

    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.failure().kind, row.kind);
    // Never the 99 passed in: for a failed command identify picks the number itself, from the way
    // and sometimes the step.
    EXPECT_EQ(found.failure().message, row.message);
    // The port worked and only the reader failed, so there are no port words to pass on.
    EXPECT_TRUE(found.failure().portReason.empty());
    if (!std::string(row.command).empty()) {
        // Nothing is sent after the failed command.
        EXPECT_EQ(line.commands().back(), row.command);
    }
}

using K = sim::ReplyFault::Kind;
// The step matters for Settings: a reader that never falls silent gives 9, a failed command after
// that gives 29. Firmware gives 1 in each of its rows, so a silent Read_ID (NoProgram) and a
// refused one (Command) can be told apart by the kind alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, IdentifyFailureTest,
    ::testing::Values(FailureRow{"ConnectNeverSilent", IdentifyFor::Connect, "", K::NoReply,
                                 FailureKind::Command, 9},
                      FailureRow{"ConnectStatusRefused", IdentifyFor::Connect, "Read_Status",
                                 K::Refuse, FailureKind::Command, 9},
                      FailureRow{"ConnectParameterBadCrc", IdentifyFor::Connect, "Read_Parameter",
                                 K::BadCrc, FailureKind::Command, 9},
                      FailureRow{"SettingsNeverSilent", IdentifyFor::Settings, "", K::NoReply,
                                 FailureKind::Command, 9},
                      FailureRow{"SettingsIdSilent", IdentifyFor::Settings, "Read_ID", K::NoReply,
                                 FailureKind::Command, 29},
                      FailureRow{"SettingsVersionShort", IdentifyFor::Settings, "Read_Version",
                                 K::ShortReply, FailureKind::Command, 29},
                      FailureRow{"SettingsParameterRefused", IdentifyFor::Settings,
                                 "Read_Parameter", K::Refuse, FailureKind::Command, 29},
                      FailureRow{"FirmwareNeverSilent", IdentifyFor::Firmware, "", K::NoReply,
                                 FailureKind::Command, 1},
                      FailureRow{"FirmwareIdSilentMeansNoProgram", IdentifyFor::Firmware, "Read_ID",
                                 K::NoReply, FailureKind::NoProgram, 1},
                      FailureRow{"FirmwareIdRefused", IdentifyFor::Firmware, "Read_ID", K::Refuse,
                                 FailureKind::Command, 1},
                      FailureRow{"FirmwareVersionBadCrc", IdentifyFor::Firmware, "Read_Version",
                                 K::BadCrc, FailureKind::Command, 1},
                      FailureRow{"MatchValuesParameterSilent", IdentifyFor::MatchValues,
                                 "Read_Parameter", K::NoReply, FailureKind::Command, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Records what versionRead() saw.
class SeenVersion : public reader::FixedAnswers {
public:
    SeenVersion() : FixedAnswers(true) {}
    // Stores a copy, so the values can be checked after identify has returned.
    void versionRead(const reader::Identity& reader) override { seen.push_back(reader); }
    std::vector<reader::Identity> seen;
};

// The order is what counts: versionRead gets the model and version first, and then the support
// check ends the run. It ends before Read_Parameter, the command that would come next in the
// Settings way.
TEST(IdentifySupport, AnUnsupportedReaderEndsWith57AfterItsVersionWasShown) {
    RecordedPauses pauses;
    sim::ReaderScenario scenario;
    scenario.model = 3;
    scenario.version = 40;
    CorePort line(scenario);
    SeenVersion events;

    const auto found = reader::identify(line.port(), IdentifyFor::Settings, 99, events);

    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.failure(), (reader::Failure{FailureKind::Command, 57, {}, {}}));
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].model, 3u);
    EXPECT_EQ(events.seen[0].version, 40u);
    EXPECT_EQ(line.commands(), (Names{"probe", "release", "Read_ID", "Read_Version"}));
}

// The same model 3, version 40 reader succeeds in the other three ways and is merely marked
// Unsupported, so their callers have to look at the kind themselves.
TEST(IdentifySupport, OnlyTheSettingsWayChecksSupport) {
    RecordedPauses pauses;
    sim::ReaderScenario scenario;
    scenario.model = 3;
    scenario.version = 40;
    for (IdentifyFor way :
         {IdentifyFor::Connect, IdentifyFor::Firmware, IdentifyFor::MatchValues}) {
        // A new line for each way, so that the port closed for Connect and the commands already
        // logged do not carry over to the next pass.
        CorePort line(scenario);
        if (way == IdentifyFor::Connect) line.port().close();
        reader::FixedAnswers events(true);
        const auto found = reader::identify(line.port(), way, 99, events);
        ASSERT_TRUE(found.ok());
        EXPECT_EQ(found->kind, configuration::ReaderKind::Unsupported);
    }
}

// framesBeforeHangUp counts probe and release too, so 3 loses the line at the first command after
// them.
struct PortFailureRow {
    const char* name;
    IdentifyFor way;
    size_t framesBeforeHangUp;
};

class IdentifyPortFailureTest : public ::testing::TestWithParam<PortFailureRow> {
protected:
    RecordedPauses pauses;
};

TEST_P(IdentifyPortFailureTest, ALostLineCarriesThePortsWords) {
    const PortFailureRow& row = GetParam();
    CorePort line;
    if (row.way == IdentifyFor::Connect) line.port().close();
    line.hangUpAfterFrames(row.framesBeforeHangUp);
    reader::FixedAnswers events(true);

    const auto found = reader::identify(line.port(), row.way, 77, events);

    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.failure().kind, FailureKind::Aborted);
    // Unlike a failed command, a lost line carries the caller's own number, here 77, along with
    // the port's text.
    EXPECT_EQ(found.failure().message, 77);
    EXPECT_FALSE(found.failure().portReason.empty());
}

// The same count can hit different commands: frame 4 is Read_Version for Settings but
// Read_Parameter for MatchValues, which sends no Read_ID. Changing a way's command list shifts
// these counts.
INSTANTIATE_TEST_SUITE_P(
    Rows, IdentifyPortFailureTest,
    ::testing::Values(PortFailureRow{"ConnectAtReadId", IdentifyFor::Connect, 3},
                      PortFailureRow{"SettingsAtVersion", IdentifyFor::Settings, 4},
                      PortFailureRow{"FirmwareAtReadId", IdentifyFor::Firmware, 3},
                      PortFailureRow{"MatchValuesAtParameter", IdentifyFor::MatchValues, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The port's reason alone: the reader was never asked, so no message about it.
TEST(IdentifyOpen, APortThatCannotBeOpenedCarriesItsReasonAlone) {
    CorePort line;
    line.port().close();
    // Set after close(), so the open that fails is the one identify makes.
    line.port().failNextOpen("/dev/ttyUSB9: permission denied; join group dialout");
    reader::FixedAnswers events(true);

    const auto found = reader::identify(line.port(), IdentifyFor::Connect, 9, events);

    ASSERT_FALSE(found.ok());
    // The message is 0, not the 9 passed in. Comparing the whole Failure also requires the port's
    // text to arrive word for word.
    EXPECT_EQ(
        found.failure(),
        (reader::Failure{
            FailureKind::Aborted, 0, "/dev/ttyUSB9: permission denied; join group dialout", {}}));
    EXPECT_TRUE(line.frames().empty());
}

// The stop is requested before the call, so identify has to look at the token before it writes
// even the probe.
TEST(IdentifyStop, AStopRequestedBeforehandSendsNothing) {
    CorePort line;
    std::stop_source stop;
    stop.request_stop();
    reader::FixedAnswers events(true);

    const auto found =
        reader::identify(line.port(), IdentifyFor::Settings, 29, events, stop.get_token());

    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.failure().kind, FailureKind::Interrupted);
    EXPECT_TRUE(line.frames().empty());
}

TEST(IdentifyEvents, AnEventsExceptionReachesTheCallerUnchanged) {
    RecordedPauses pauses;
    CorePort line;
    struct Closing : reader::FixedAnswers {
        Closing() : FixedAnswers(true) {}
        void versionRead(const reader::Identity&) override { throw std::logic_error("closing"); }
    } events;

    // The exception has to pass through identify instead of becoming a Failure. The last command
    // shows that Read_Parameter was not sent once versionRead had thrown.
    EXPECT_THROW({ (void)reader::identify(line.port(), IdentifyFor::Settings, 29, events); },
                 std::logic_error);
    EXPECT_EQ(line.commands().back(), "Read_Version");
}

}  // namespace
}  // namespace reader_test
