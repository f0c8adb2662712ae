// SPDX-License-Identifier: Apache-2.0
// The tool's own protocol functions against the simulated reader over a real pseudo-terminal.

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/rfid.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace std::chrono_literals;
using quellmark::test::kSimWaitTimeout;
using quellmark::test::SimulatedReaderOnPty;
using quellmark::test::SimulatedReaderTest;
namespace write = rfid::write;

// Runs the tool's protocol functions against a simulated reader over a real pseudo-terminal and
// checks both ends: the result flag and data words the caller gets, and the commands, frames and
// memory the reader recorded. A flag of 1 is success; the other codes tell a timeout (5), a
// refusal (2) and further failures apart. A test changes the reader either by restartReader with a
// whole scenario or by configure while it serves. The line is shared state: a reply that nobody
// read stays there and would be taken for the answer to the next command, so late replies have to
// be read away or stopped first.
std::vector<uint32_t> words(size_t count = 30) {
    return std::vector<uint32_t>(count, 0);
}

// The table rows marked oldStyle run against this reader; the others get the default scenario.
sim::ReaderScenario oldStyleReader() {
    sim::ReaderScenario scenario;
    scenario.model = 3;
    scenario.version = 41;
    return scenario;
}

// The name serves twice: as the test's name and, without a "_new_style" ending, as the command the
// reader must have recorded.
struct CommandCall {
    std::string name;
    std::function<void(SerialPort&, int32_t&)> call;
    bool oldStyle = false;
};

// Built once, on the first call, and handed out by reference after that.
const std::vector<CommandCall>& everyCommand() {
    static const std::vector<CommandCall> calls = {
        {"Read_ID",
         [](auto& p, auto& f) {
             auto d = words();
             write::Read_ID(p, f, d, 500ms);
         }},
        {"Read_Version",
         [](auto& p, auto& f) {
             auto d = words();
             write::Read_Version(p, f, d, 500ms);
         }},
        {"Read_Status",
         [](auto& p, auto& f) {
             auto d = words();
             write::Read_Status(p, f, d, 500ms);
         }},
        {"Read_Parameter",
         [](auto& p, auto& f) {
             auto d = words();
             write::Read_Parameter(p, f, d, 500ms);
         }},
        {"Read_Reader_data",
         [](auto& p, auto& f) {
             auto d = words();
             // The reply to a 20-byte read is 29 bytes long, which fits the 30 words.
             write::Read_Reader_data(p, f, 0xF414, 20, d, 500ms);
         }},
        {"Read_Gen2",
         [](auto& p, auto& f) {
             auto d = words();
             write::Read_Gen2(p, f, d, 500ms);
         }},
        {"Read_472_WG",
         [](auto& p, auto& f) {
             auto d = words();
             write::Read_472_WG(p, f, d, 500ms);
         }},
        {"Set_Power", [](auto& p, auto& f) { write::Set_Power(p, 30, f, 500ms); }},
        {"Set_Sensitivity", [](auto& p, auto& f) { write::Set_Sensitivity(p, 181, f, 500ms); }},
        {"Set_Delay", [](auto& p, auto& f) { write::Set_Delay(p, 500, f, 500ms); }},
        {"Set_Freq", [](auto& p, auto& f) { write::Set_Freq(p, 3, 902750, f, 500ms); }},
        {"Set_Area_29", [](auto& p, auto& f) { write::Set_Area_29(p, 3, f, 500ms); }, true},
        {"Set_Area_29_new_style", [](auto& p, auto& f) { write::Set_Area_29(p, 3, f, 500ms); }},
        {"Set_Group_Area", [](auto& p, auto& f) { write::Set_Group_Area(p, 0, 2, f, 500ms); }},
        {"Set_Output_29", [](auto& p, auto& f) { write::Set_Output_29(p, 255, f, 500ms); }, true},
        {"Set_Output", [](auto& p, auto& f) { write::Set_Output(p, 0x61, 8, f, 500ms); }},
        {"Set_Gen2", [](auto& p, auto& f) { write::Set_Gen2(p, 8, 2, 1, 1, 2, 4, 3, f, 500ms); }},
        {"Set_472_WG", [](auto& p, auto& f) { write::Set_472_WG(p, 1, 0, 1, 3, 300, f, 500ms); }},
        {"single_Match",
         [](auto& p, auto& f) {
             // The count passed below must match the length of this array.
             const uint8_t channels[] = {0x00, 0x04, 0x09};
             write::single_Match(p, channels, 3, f, 500ms);
         }},
        {"Set_Match", [](auto& p, auto& f) { write::Set_Match(p, f, 500ms); }},
        {"Update_erase", [](auto& p, auto& f) { write::Update_erase(p, f, 0, 1, 0x7F, 0xFF); }},
    };
    return calls;
}

// Each row runs in a fixture of its own, so the reader's record holds the commands of that row
// alone.
class EveryCommandOverThePty : public SimulatedReaderTest,
                               public ::testing::WithParamInterface<CommandCall> {};

TEST_P(EveryCommandOverThePty, GivesStatus1) {
    const CommandCall& c = GetParam();
    // The restart has to come before the call, since it replaces the reader that would answer.
    if (c.oldStyle) restartReader(oldStyleReader());
    // -1 is none of the expected results, so a call that leaves the flag untouched fails the test.
    int32_t flag = -1;
    c.call(port, flag);
    EXPECT_EQ(flag, 1);
    // For "Set_Area_29_new_style" find gives 11, leaving "Set_Area_29". For the other names it
    // gives npos, and substr then keeps the whole name.
    const std::string expected = c.name.substr(0, c.name.find("_new_style"));
    EXPECT_EQ(reader().commands(), std::vector<std::string>{expected});
}

// Test names within a suite must be unique, which is why the second Set_Area_29 row carries an
// ending.
INSTANTIATE_TEST_SUITE_P(CommandTable, EveryCommandOverThePty, ::testing::ValuesIn(everyCommand()),
                         [](const auto& info) { return info.param.name; });

TEST_F(SimulatedReaderTest, SettingsWrittenOverTheLineAreReadBackByTheQueries) {
    int32_t flag = 0;
    write::Set_Power(port, 33, flag, 500ms);
    ASSERT_EQ(flag, 1);
    // A negative value travels as one byte in two's complement: -75 is read back as 256 - 75 =
    // 181.
    write::Set_Sensitivity(port, -75, flag, 500ms);
    ASSERT_EQ(flag, 1);
    // 65534 is 0xFFFE and is read back as two words, 0xFF then 0xFE.
    write::Set_Delay(port, 65534, flag, 500ms);
    ASSERT_EQ(flag, 1);
    write::Set_Group_Area(port, 1, 5, flag, 500ms);
    ASSERT_EQ(flag, 1);
    write::Set_Output(port, 0x67, 75, flag, 500ms);
    ASSERT_EQ(flag, 1);
    write::Set_Gen2(port, 12, 1, 2, 0, 1, 7, 9, flag, 500ms);
    ASSERT_EQ(flag, 1);
    write::Set_472_WG(port, 0, 1, 2, 5, 250, flag, 500ms);
    ASSERT_EQ(flag, 1);

    auto parameters = words();
    write::Read_Parameter(port, flag, parameters, 500ms);
    ASSERT_EQ(flag, 1);
    // Only the first nine words are compared; the buffer is larger than the record looked at here.
    EXPECT_EQ(std::vector<uint32_t>(parameters.begin(), parameters.begin() + 9),
              (std::vector<uint32_t>{33, 181, 0xFF, 0xFE, 5, 0x67, 75, 0xFF, 1}));
    auto gen2 = words();
    write::Read_Gen2(port, flag, gen2, 500ms);
    ASSERT_EQ(flag, 1);
    EXPECT_EQ(std::vector<uint32_t>(gen2.begin(), gen2.begin() + 7),
              (std::vector<uint32_t>{12, 1, 2, 0, 1, 7, 9}));
    auto wiegand = words();
    write::Read_472_WG(port, flag, wiegand, 500ms);
    ASSERT_EQ(flag, 1);
    // The order differs from the call: 250 comes back as 0x00, 0xFA, high byte first, and stands
    // before the 5 that was passed ahead of it.
    EXPECT_EQ(std::vector<uint32_t>(wiegand.begin(), wiegand.begin() + 6),
              (std::vector<uint32_t>{0, 1, 2, 0x00, 0xFA, 5}));
}

TEST_F(SimulatedReaderTest, IdentityAndStatusWordsComeFromTheScenario) {
    sim::ReaderScenario scenario;
    scenario.model = 170;
    scenario.version = 16;
    scenario.identityByte3 = 0x5A;
    scenario.rs485Address = 0x21;
    scenario.statusWords = {0xFF, 0xFF};
    restartReader(scenario);
    int32_t flag = 0;
    auto id = words();
    write::Read_ID(port, flag, id, 500ms);
    EXPECT_EQ(flag, 1);
    // The first word of the identity reply is the RS-485 address.
    EXPECT_EQ(id[0], 0x21u);
    auto version = words();
    write::Read_Version(port, flag, version, 500ms);
    EXPECT_EQ(flag, 1);
    // Model, version and identity byte 3 arrive in this order.
    EXPECT_EQ((std::vector<uint32_t>(version.begin(), version.begin() + 3)),
              (std::vector<uint32_t>{170, 16, 0x5A}));
    auto status = words();
    write::Read_Status(port, flag, status, 500ms);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(status[0], 255u);
    EXPECT_EQ(status[1], 255u);
}

TEST_F(SimulatedReaderTest, StopHandshakeSilencesAReportingReaderThatThenAnswersFrames) {
    write::Inventory(port);
    // A tag line is 48 characters plus CR and LF, 50 bytes in all, so CR is at index 48 and LF at
    // 49.
    auto line = words(51);
    int32_t flag = 0;
    write::Read_Tag(port, flag, line, 5000ms);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(line[48], 0x0Du);
    EXPECT_EQ(line[49], 0x0Au);

    write::Reader_stop(port, flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(reader().mode(), sim::ReaderCore::Mode::Listening);
    // How many probes it takes depends on timing, so only a minimum is checked; the release must
    // be sent exactly once.
    EXPECT_GE(reader().countOf("probe"), 1u);
    EXPECT_EQ(reader().countOf("release"), 1u);

    auto id = words();
    write::Read_ID(port, flag, id, rfid::kStopProbeTimeout);
    EXPECT_EQ(flag, 1);
}

TEST_F(SimulatedReaderTest, StopHandshakeSilencesAReaderStreamingAsFastAsItIsRead) {
    // With no pause between lines there is no quiet gap that the handshake could rely on.
    reader().configure([](sim::ReaderScenario& s) { s.tags.interval = 0ms; });
    write::Inventory(port);
    auto line = words(51);
    int32_t flag = 0;
    // Twenty lines are read first, so the stop meets a stream in full flow; the check below sees
    // only the last flag.
    for (int i = 0; i < 20; ++i) write::Read_Tag(port, flag, line, 5000ms);
    EXPECT_EQ(flag, 1);

    write::Reader_stop(port, flag);
    ASSERT_EQ(flag, 1);
    auto id = words();
    write::Read_ID(port, flag, id, rfid::kStopProbeTimeout);
    EXPECT_EQ(flag, 1) << "tag bytes left in the line spoil the first reply";
}

TEST_F(SimulatedReaderTest, AProbeLetsTheTagLineBeingSentFinishAndNothingAfterIt) {
    // At 1200 baud a 50-byte line takes 417 ms, so the probe lands inside the first line.
    reader().configure([](sim::ReaderScenario& s) {
        s.paceBaud = 1200;
        s.tags.interval = 0ms;
    });
    write::Inventory(port);
    // Ten bytes sent means the first line has begun and about 40 bytes, some 330 ms at this pace,
    // are still to come.
    ASSERT_TRUE(
        reader().waitFor([](const auto& r) { return r.bytesSent() >= 10; }, kSimWaitTimeout));
    const uint8_t probe = 0xFA;
    port.write(std::span<const uint8_t>(&probe, 1));
    std::vector<uint8_t> received;
    // The loop ends only by the timeout: a full second of silence, where a byte takes about 8 ms.
    try {
        while (true) received.push_back(port.readByte(1000ms));
    } catch (const SerialTimeoutError&) {
    }
    // Exactly one whole line: fewer would mean it was cut, more that another was started.
    EXPECT_EQ(received.size(), 50u);
    EXPECT_EQ(reader().bytesSent(), 50u);
    // A probe alone leaves the reader Silenced; it is Listening only after the full handshake.
    EXPECT_EQ(reader().mode(), sim::ReaderCore::Mode::Silenced);
}

TEST_F(SimulatedReaderTest, StopHandshakeGivesUpAfter3000AnsweredProbes) {
    reader().setNeverSilent(true);
    int32_t flag = 0;
    write::Reader_stop(port, flag);
    EXPECT_EQ(flag, 6);
    // The reader runs independently of the caller, so wait until it has recorded the last probe
    // before checking the exact count.
    EXPECT_TRUE(reader().waitForCommand("probe", kSimWaitTimeout, 3000));
    EXPECT_EQ(reader().countOf("probe"), 3000u);
    // The release belongs to a handshake that succeeded, so none may follow when it gives up.
    EXPECT_EQ(reader().countOf("release"), 0u);
}

TEST_F(SimulatedReaderTest, ReadTagSkipsMalformedLinesAndDeliversTheNextOne) {
    reader().setTags({{"\n", "0123\r\n", "E2003412B802011517701234\r\n"}, true, false, 1, 0ms});
    write::Inventory(port);
    auto line = words(51);
    int32_t flag = 0;
    // The stream is cut anywhere: the loop may start in any of the three lines.
    for (int i = 0; i < 3 && line[25] != 0x0A; ++i) {
        // Cleared on each round, so that no LF from an earlier read can end the loop.
        std::fill(line.begin(), line.end(), 0);
        write::Read_Tag(port, flag, line, 5000ms);
    }
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(std::string(line.begin(), line.begin() + 24), "E2003412B802011517701234");
    // The good line has its 24 characters at 0 to 23 and CR at 24, so LF falls on 25; the same
    // index ends the loop above.
    EXPECT_EQ(line[25], 0x0Au);
}

// The expected flag depends on the command as well as the fault: a damaged reply gives 0 for
// Set_Power but 2 for Read_ID.
struct FaultCase {
    std::string name;
    std::string command;
    sim::ReplyFault fault;
    int32_t expected;
};

// GoogleTest finds this through the namespace of FaultCase; without it a failing case would be
// shown as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class RepliesSpoiltOnTheLine : public SimulatedReaderTest,
                               public ::testing::WithParamInterface<FaultCase> {};

// The fault is stored under a command name, and the same name picks the call. A case for another
// command needs its own branch below, or the flag stays at -1.
TEST_P(RepliesSpoiltOnTheLine, GiveTheResultCodeOfTheTool) {
    const FaultCase& c = GetParam();
    reader().setFault(c.command, c.fault);
    int32_t flag = -1;
    auto data = words();
    if (c.command == "Set_Power") write::Set_Power(port, 30, flag, 500ms);
    if (c.command == "Read_ID") write::Read_ID(port, flag, data, 500ms);
    if (c.command == "Read_Gen2") write::Read_Gen2(port, flag, data, 500ms);
    EXPECT_EQ(flag, c.expected);
}

using Kind = sim::ReplyFault::Kind;
// Set_Power's reply has 9 bytes, so a cut to 8 leaves the tool waiting for one more and gives 5. A
// cut Read_Gen2 reply gives 0 instead.
INSTANTIATE_TEST_SUITE_P(
    Faults, RepliesSpoiltOnTheLine,
    ::testing::Values(FaultCase{"NoReplyTimesOut", "Set_Power", {Kind::NoReply, 0, -1}, 5},
                      FaultCase{"ReplyCutShortTimesOut", "Set_Power", {Kind::ShortReply, 8, -1}, 5},
                      FaultCase{"DamagedReplyIs0", "Set_Power", {Kind::BadCrc, 0, -1}, 0},
                      FaultCase{"RefusalIs2", "Set_Power", {Kind::Refuse, 0, -1}, 2},
                      FaultCase{"DamagedIdentityIs2", "Read_ID", {Kind::BadCrc, 0, -1}, 2},
                      FaultCase{"ShortIdentityTimesOut", "Read_ID", {Kind::ShortReply, 3, -1}, 5},
                      FaultCase{"ShortGen2Is0", "Read_Gen2", {Kind::ShortReply, 10, -1}, 0}),
    [](const auto& info) { return info.param.name; });

// A command frame damaged on its way is not answered: the tool's reply check times out (5)
// rather than taking whatever comes next, and the reader applied nothing.
TEST_F(SimulatedReaderTest, ADamagedCommandFrameGetsNoReplySoTheReplyCheckTimesOut) {
    // Set_Power with power 40, its CRC's low byte flipped.
    std::vector<uint8_t> frame{0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x01, 0x01, 0x28};
    // The checksum covers the ten bytes so far and is appended high byte first.
    const int32_t crc = rfid::crc16(frame.data(), static_cast<int32_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    // XOR with 0xFF inverts all eight bits, so the sum cannot match whatever its value.
    frame.push_back(static_cast<uint8_t>((crc & 0xFF) ^ 0xFF));
    port.write(frame);
    // 9 is the length of the acknowledgement that a good Set_Power frame would have brought.
    EXPECT_EQ(rfid::receive_data(port, 9, 500ms), 5);
    const auto frames = reader().frames();
    // The damaged frame is still recorded, marked by crcOk, so the silence is a decision of the
    // reader and not a lost frame.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].crcOk);
    // The power is the byte at 0xF80B; 40 here would mean that the damaged frame was applied.
    EXPECT_EQ(reader().memory(0xF80B, 1), std::vector<uint8_t>{30}) << "power left as it was";

    int32_t flag = -1;
    write::Set_Power(port, 40, flag, 500ms);
    EXPECT_EQ(flag, 1) << "the next good frame is answered";
}

TEST_F(SimulatedReaderTest, AReplyLaterThanTheReadTimeoutTimesOut) {
    // Three times the read timeout, so the outcome does not hang on a slow machine.
    reader().setDelay("Read_ID", 1500ms);
    int32_t flag = -1;
    auto data = words();
    write::Read_ID(port, flag, data, 500ms);
    EXPECT_EQ(flag, 5);
}

TEST_F(SimulatedReaderTest, SingleMatchWithTooManyOrNoChannelsSendsNothing) {
    // 38 entries are over the limit and give flag 3; a count of zero gives 4.
    const std::vector<uint8_t> channels(38, 1);
    int32_t flag = 0;
    write::single_Match(port, channels.data(), 38, flag, 500ms);
    EXPECT_EQ(flag, 3);
    write::single_Match(port, channels.data(), 0, flag, 500ms);
    EXPECT_EQ(flag, 4);
    auto id = words();
    write::Read_ID(port, flag, id, 500ms);
    ASSERT_EQ(flag, 1);
    // The Read_ID exchange comes last on purpose: had either call sent a frame, it would be
    // recorded ahead of it.
    EXPECT_EQ(reader().commands(), std::vector<std::string>{"Read_ID"});
}

TEST_F(SimulatedReaderTest, AMatchingTakesItsTimeAndLeavesMatchValuesToReadBack) {
    reader().configure([](sim::ReaderScenario& s) { s.matchDuration = 300ms; });
    int32_t flag = -1;
    // The wait of 100 ms is shorter than the 300 ms matching, so the call must time out while the
    // reader goes on working.
    write::Set_Match(port, flag, 100ms);
    EXPECT_EQ(flag, 5) << "the acknowledgement comes only when the matching is done";

    // The late acknowledgement of the first matching is read away; the second is waited for.
    for (int i = 0; i < 9; ++i) port.readByte(5000ms);
    write::Set_Match(port, flag, 5000ms);
    EXPECT_EQ(flag, 1);
    // The matching whose acknowledgement came too late counts as well.
    EXPECT_EQ(reader().matchings(), 2u);

    auto block = words();
    write::Read_Reader_data(port, flag, 0xF414, 20, block, 5000ms);
    ASSERT_EQ(flag, 1);
    const std::vector<uint8_t> stored = reader().memory(0xF414, 20);
    // Six bytes of reply header come before the data, so the 20 stored bytes are words 6 to 25;
    // three more bytes end the 29-byte reply.
    EXPECT_EQ(std::vector<uint32_t>(block.begin() + 6, block.begin() + 26),
              std::vector<uint32_t>(stored.begin(), stored.end()));
}

TEST_F(SimulatedReaderTest, AStopHandshakeBreaksOffAMatchingSoNoLateAcknowledgementFollows) {
    // Long enough that the matching is still running when the handshake starts.
    reader().configure([](sim::ReaderScenario& s) { s.matchDuration = 1500ms; });
    int32_t flag = -1;
    write::Set_Match(port, flag, 100ms);
    EXPECT_EQ(flag, 5);
    write::Reader_stop(port, flag);
    ASSERT_EQ(flag, 1);
    auto id = words();
    write::Read_ID(port, flag, id, 2000ms);
    EXPECT_EQ(flag, 1);
    // 2000 ms is longer than the whole matching, so an acknowledgement still pending would arrive
    // within this wait.
    EXPECT_THROW(port.readByte(2000ms), SerialTimeoutError) << "a late acknowledgement came";
}

TEST_F(SimulatedReaderTest, FirmwareBlocksOf250And0BytesAssembleIntoTheImageSent) {
    std::vector<uint8_t> image(500);
    // The values wrap after 0xFF, so the second block starts with 0x3A and not 0x40; blocks
    // swapped or sent twice would show in the image.
    std::iota(image.begin(), image.end(), uint8_t{0x40});
    int32_t flag = 0;
    write::Update_erase(port, flag, 0x00, 0x01, 0x7F, 0xFF);
    ASSERT_EQ(flag, 1);
    write::Update_data(port, flag, image.data(), 250);
    EXPECT_EQ(flag, 1);
    write::Update_data(port, flag, image.data() + 250, 250);
    EXPECT_EQ(flag, 1);
    // 500 is an exact multiple of 250, so an empty block follows the two full ones. It is recorded
    // with size 0 and adds nothing to the image.
    write::Update_data(port, flag, nullptr, 0);
    EXPECT_EQ(flag, 1);
    const sim::FirmwareTransfer firmware = reader().firmware();
    EXPECT_EQ(firmware.erases, (std::vector<std::array<uint8_t, 4>>{{0x00, 0x01, 0x7F, 0xFF}}));
    EXPECT_EQ(firmware.blockSizes, (std::vector<size_t>{250, 250, 0}));
    EXPECT_EQ(firmware.image, image);
    EXPECT_TRUE(firmware.complete);
}

TEST_F(SimulatedReaderTest, HangUpAfterNFramesMakesTheReadFailInsteadOfHanging) {
    sim::ReaderScenario scenario;
    // The first frame is still answered; the line goes down at the second.
    scenario.hangUpAfterFrames = 2;
    restartReader(scenario);
    int32_t flag = 0;
    auto data = words();
    write::Read_ID(port, flag, data, 5000ms);
    ASSERT_EQ(flag, 1);
    EXPECT_THROW(write::Read_Version(port, flag, data, 5000ms), SerialPortError);
    EXPECT_TRUE(sim().host().hungUp());
}

TEST_F(SimulatedReaderTest, AHangUpLimitSetWhileServingCountsFromThen) {
    int32_t flag = 0;
    auto data = words();
    for (int i = 0; i < 3; ++i) write::Read_ID(port, flag, data, 500ms);
    // Had the three frames before this counted, the limit of 2 would already be passed and the
    // next read would fail.
    reader().configure([](sim::ReaderScenario& s) { s.hangUpAfterFrames = 2; });
    write::Read_ID(port, flag, data, 500ms);
    EXPECT_EQ(flag, 1);
    EXPECT_THROW(write::Read_ID(port, flag, data, 500ms), SerialPortError);
}

TEST_F(SimulatedReaderTest, HangUpAfterNBytesSentCutsTheReplyAndFailsTheRead) {
    sim::ReaderScenario scenario;
    // The limit falls inside the reply: four bytes get out, then the line hangs up.
    scenario.hangUpAfterBytesSent = 4;
    restartReader(scenario);
    int32_t flag = 0;
    auto data = words();
    EXPECT_THROW(write::Read_ID(port, flag, data, 5000ms), SerialPortError);
    EXPECT_EQ(reader().bytesSent(), 4u);
}

TEST_F(SimulatedReaderTest, TheClientMayCloseAndReopenThePortBetweenExchanges) {
    int32_t flag = 0;
    auto data = words();
    for (int i = 0; i < 3; ++i) {
        // The simulator keeps its side open across the close, so the same path serves again in
        // each round.
        port.close();
        port.open();
        write::Read_ID(port, flag, data, 500ms);
        EXPECT_EQ(flag, 1);
    }
}

TEST_F(SimulatedReaderTest, PacedRepliesTakeAtLeastTheirLineTime) {
    // 19 reply bytes at 1200 baud are 19 * 10 / 1200 s = 158 ms on the line.
    struct Case {
        int32_t pace;
        int32_t lineBaud;
    };
    // The first case slows the reader by its own pace on a fast port; the second lets the pace
    // follow the port's speed, 1200 baud.
    for (const Case c : {Case{1200, 115200}, Case{sim::kPaceAtLineRate, 1200}}) {
        reader().configure([&](sim::ReaderScenario& s) { s.paceBaud = c.pace; });
        port.setBaudRate(c.lineBaud);
        int32_t flag = 0;
        auto data = words();
        const auto start = std::chrono::steady_clock::now();
        write::Read_Parameter(port, flag, data, 500ms);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(flag, 1);
        // The bound lies a little under the computed 158 ms to leave room for rounding.
        EXPECT_GE(took, 150ms) << "pace " << c.pace;
    }
}

TEST(SimulatedReaderOnPty, StopsQuicklyWhileATestStillHoldsThePortOpen) {
    // Declared outside the inner block, so the port is still open when the simulator is destroyed
    // at the end of that block.
    PosixSerialPort port;
    {
        SimulatedReaderOnPty sim;
        port.setPortName(sim.path());
        port.setBaudRate(115200);
        port.open();
        write::Inventory(port);
        // Wait for reporting to begin, so that the simulator is stopped while it is sending tag
        // lines.
        EXPECT_TRUE(sim.reader().waitForMode(sim::ReaderCore::Mode::Reporting, kSimWaitTimeout));
    }
    // Lines already sent may still be read; after them the closed far end must show as an error.
    EXPECT_THROW(
        {
            while (true) port.readByte(2000ms);
        },
        SerialPortError);
}

}  // namespace

namespace {

// Read_Reader_data of `count` bytes from 0xF400: a reply of count + 9 bytes.
std::vector<uint8_t> readerDataFrame(uint8_t count) {
    // The last byte is the number of bytes asked for; the 0xF4, 0x00 ahead of it is the start
    // address.
    std::vector<uint8_t> frame{0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF,
                               0x1F, 0x00, 0xF4, 0x00, 0x00, count};
    const int32_t crc = rfid::crc16(frame.data(), static_cast<int32_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    return frame;
}

}  // namespace

// A played adapter holds what the reader sends until its timer runs out after the first byte
// held, or hands over a full 62-byte packet at once. The timer is far longer than any wait
// here, so that what is held cannot come early on a slow machine.
TEST_F(SimulatedReaderTest, ALatencyTimerHoldsAShortReplyAndLetsFullPacketsThrough) {
    reader().configure([](sim::ReaderScenario& s) { s.latencyTimer = 1500ms; });
    port.write(readerDataFrame(200));  // 209 bytes: three packets of 62 and 23 held
    // These 186 bytes come as full packets, so each arrives within a second although the timer
    // runs for 1.5 s.
    for (int k = 0; k < 3 * 62; ++k) ASSERT_NO_THROW(port.readByte(1000ms)) << "byte " << k;
    // 300 ms is well within the timer, so the 23 bytes left over must still be held.
    EXPECT_THROW(port.readByte(300ms), SerialTimeoutError);
    for (int k = 0; k < 23; ++k) ASSERT_NO_THROW(port.readByte(3000ms)) << "byte " << 186 + k;

    // Its reply is held past the read time-out, then read as the next thing on the line.
    int32_t flag = 0;
    write::Set_Power(port, 30, flag, 500ms);
    EXPECT_EQ(flag, 5) << "a 9-byte reply came before the 1500-ms timer ran out";
    // The reply was only late, not lost: the rest of the timer passes within the 3000 ms allowed
    // here.
    for (int k = 0; k < 9; ++k) ASSERT_NO_THROW(port.readByte(3000ms)) << "reply byte " << k;
}
