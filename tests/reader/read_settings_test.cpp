/*
 * Runs reader::readSettings against a simulated reader and checks the commands sent, the parts
 * handed to the page and the outcome together. A scenario sets what the reader answers, PageEvents
 * takes or refuses each part, and the command list must equal the identification steps plus
 * whatever the options add. A failed command, a refused part and a lost line each end the read
 * early, and the tests pin down where it stops and which failure it reports.
 */
#include <gtest/gtest.h>

#include "reader/read_settings.h"
#include "tests/protocol/wire.h"
#include "tests/reader/core_port.h"

namespace reader_test {
namespace {

using reader::FailureKind;
using namespace std::chrono_literals;

// Records each part as it is handed over; refuses the part named by `refuse`.
class PageEvents : public reader::ReadEvents {
public:
    explicit PageEvents(std::string refuse = {}) : refuse_(std::move(refuse)) {}
    bool parametersRead(const reader::Identity&) override { return take("parameters"); }
    bool wiegandReportRead(const reader::WiegandReport&) override { return take("wiegand"); }
    bool gen2Read(const reader::Gen2Options&) override { return take("gen2"); }
    std::vector<std::string> parts;

private:
    // The part is recorded before it is judged, so a refused part still appears in `parts`.
    // Returning false is what makes readSettings end with Aborted.
    bool take(const std::string& part) {
        parts.push_back(part);
        return part != refuse_;
    }
    std::string refuse_;
};

// Each successful identification sends exactly these, so expected command lists start with them
// and name only what follows.
const Names kIdentify{"probe", "release", "Read_ID", "Read_Version", "Read_Parameter"};

// Taking `head` by value lets the shared kIdentify be passed without being changed.
Names plus(Names head, const Names& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class ReadSettingsTest : public ::testing::Test {
protected:
    RecordedPauses pauses;
};

TEST_F(ReadSettingsTest, GivesEveryPartThePageShows) {
    sim::ReaderScenario scenario;
    scenario.gen2Options = {8, 2, 1, 1, 2, 4, 3};
    // The reply carries its 16-bit value high byte first and before the last byte: 0x01, 0x2C is 1
    // * 256 + 44 = 300. In WiegandReport the order is turned round, so the result below ends in 3,
    // 300.
    scenario.wiegandReport = {1, 0, 1, 0x01, 0x2C, 3};
    CorePort line(scenario);
    PageEvents events;

    const auto read = reader::readSettings(line.port(), {true, true}, events);

    ASSERT_TRUE(read.ok());
    EXPECT_EQ(line.commands(), plus(kIdentify, {"Read_472_WG", "Read_Gen2"}));
    EXPECT_EQ(events.parts, (std::vector<std::string>{"parameters", "wiegand", "gen2"}));
    EXPECT_EQ(read->wiegandReport, (reader::WiegandReport{true, 0, 1, 3, 300}));
    EXPECT_EQ(read->gen2, (reader::Gen2Options{8, 2, 1, 1, 2, 4, 3}));
    // This scenario leaves the parameter record alone, so 30 is the simulated reader's own power.
    EXPECT_EQ(read->reader.record->power, 30u);
    // Read_472_WG and Read_Gen2 as the tables give them; the handshake's 500 ms stays.
    const auto frames = line.frames();
    // Five identification frames and two optional ones, which puts the optional ones at index 5
    // and 6.
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames[5], wire::withCrc({0xF8, 0xFA, 0x00, 0x13, 0x00, 0x09, 'r', 'e', 'a', 'd'}));
    EXPECT_EQ(frames[6], wire::withCrc({0xFA, 0xF8, 0x00, 0x13, 0x00, 0x05, 0xFF, 0x25, 0x00}));
    // Neither optional query may bring its own time-out: all seven frames must be written under
    // the same 500 ms.
    for (auto timeout : line.timeoutsAtWrite()) EXPECT_EQ(timeout, 500ms);
}

struct OptionRow {
    const char* name;
    reader::ReadOptions options;
    Names after;
};

class ReadOptionsTest : public ::testing::TestWithParam<OptionRow> {
protected:
    RecordedPauses pauses;
};

// A part that was not asked for costs no command and stays without a value in the result, so a
// caller can tell it from one that was read.
TEST_P(ReadOptionsTest, ReadsOnlyThePartsAskedFor) {
    CorePort line;
    PageEvents events;
    const auto read = reader::readSettings(line.port(), GetParam().options, events);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(line.commands(), plus(kIdentify, GetParam().after));
    EXPECT_EQ(read->wiegandReport.has_value(), GetParam().options.wiegandReport);
    EXPECT_EQ(read->gen2.has_value(), GetParam().options.gen2);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadOptionsTest,
                         ::testing::Values(OptionRow{"Neither", {false, false}, {}},
                                           OptionRow{"Wiegand", {true, false}, {"Read_472_WG"}},
                                           OptionRow{"Gen2", {false, true}, {"Read_Gen2"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureRow {
    const char* name;
    const char* command;
    sim::ReplyFault::Kind fault;
    int message;
};

class ReadFailureTest : public ::testing::TestWithParam<FailureRow> {
protected:
    RecordedPauses pauses;
};

TEST_P(ReadFailureTest, AFailedCommandEndsTheReadThere) {
    sim::ReaderScenario scenario;
    // The fault is tied to one command name, so the commands before it are answered normally and
    // the read really gets that far.
    scenario.faults[GetParam().command] = sim::ReplyFault{GetParam().fault, 3, -1};
    CorePort line(scenario);
    PageEvents events;

    const auto read = reader::readSettings(line.port(), {true, true}, events);

    ASSERT_FALSE(read.ok());
    // Silence, a bad checksum, a refusal and a short reply are not told apart here: each becomes a
    // Command failure with message 29.
    EXPECT_EQ(read.failure(), (reader::Failure{FailureKind::Command, GetParam().message, {}, {}}));
    // The failing command must also be the last one sent, which rules out a retry through another
    // command or a later query.
    EXPECT_EQ(line.commands().back(), GetParam().command);
}

using K = sim::ReplyFault::Kind;
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadFailureTest,
    ::testing::Values(FailureRow{"IdSilent", "Read_ID", K::NoReply, 29},
                      FailureRow{"ParameterBadCrc", "Read_Parameter", K::BadCrc, 29},
                      FailureRow{"WiegandRefused", "Read_472_WG", K::Refuse, 29},
                      FailureRow{"Gen2Short", "Read_Gen2", K::ShortReply, 29}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalRow {
    const char* name;
    const char* part;
    Names after;
};

class ReadRefusalTest : public ::testing::TestWithParam<RefusalRow> {
protected:
    RecordedPauses pauses;
};

TEST_P(ReadRefusalTest, APartThePageCannotShowEndsTheReadSilentlyBeforeTheNextCommand) {
    CorePort line;
    PageEvents events(GetParam().part);

    const auto read = reader::readSettings(line.port(), {true, true}, events);

    ASSERT_FALSE(read.ok());
    // Message 0 means there is nothing to show, since the page itself turned the part down.
    EXPECT_EQ(read.failure(), (reader::Failure{FailureKind::Aborted, 0, {}, {}}));
    EXPECT_EQ(line.commands(), plus(kIdentify, GetParam().after));
}

// In the Gen2 row all commands are already out when the part is refused, yet the read still counts
// as failed.
INSTANTIATE_TEST_SUITE_P(Rows, ReadRefusalTest,
                         ::testing::Values(RefusalRow{"Record", "parameters", {}},
                                           RefusalRow{"Wiegand", "wiegand", {"Read_472_WG"}},
                                           RefusalRow{
                                               "Gen2", "gen2", {"Read_472_WG", "Read_Gen2"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadSettingsTest, ALostLineIsSilentButCarriesThePortsWords) {
    CorePort line;
    // Five frames identify the reader and the sixth is Read_472_WG, so the line is lost among the
    // optional parts.
    line.hangUpAfterFrames(6);
    PageEvents events;

    const auto read = reader::readSettings(line.port(), {true, true}, events);

    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.failure().kind, FailureKind::Aborted);
    EXPECT_EQ(read.failure().message, 0);
    EXPECT_FALSE(read.failure().portReason.empty());
}

}  // namespace
}  // namespace reader_test
