// SPDX-License-Identifier: Apache-2.0
// Frames as the reader sees them: the complete fixed frames, every builder's payload, and the
// reply size each command waits for.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/rfid.h"
#include "tests/protocol/wire.h"
#include "tests/support/fake_serial_port.h"

namespace {

using namespace std::chrono_literals;
using wire::Bytes;

// Drives `rfid::write` commands against a `FakeSerialPort` and compares the bytes written, the
// reply bytes consumed and the flag left behind. A `FrameCase` row holds one call as a captureless
// lambda, which converts to the plain function pointer `send`, together with its expected frame
// and reply size. `CommandFrame` runs each row twice: once for the exchange and once for the CRC
// left in `rfid::s`. Replies are queued before the call, so a timeout of 0 ms is enough. The rows
// of `RefusedArgument` go the other way and must throw before a byte is written.
struct FrameCase {
    std::string name;
    void (*send)(SerialPort& port, int32_t& flag);
    Bytes frame;  // complete, CRC included
    size_t replySize;
};

// Gives GoogleTest a readable name for a failing row instead of the raw bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

// The words a read command fills in for its caller. Thirty are enough for the fixed reads;
// commands refuse a span that is too short, as `kRefusedArguments` shows.
std::vector<uint32_t> words(size_t n = 30) {
    return std::vector<uint32_t>(n, 0);
}

// The complete fixed frames, CRC included, byte for byte.
const FrameCase kFixedFrames[] = {
    {"Read_ID",
     [](SerialPort& p, int32_t& f) {
         // The command gets a view of this vector, so it must be a named local that lives through
         // the call.
         auto w = words();
         rfid::write::Read_ID(p, f, w, 0ms);
     },
     {0xFA, 0xF8, 0x00, 0x11, 0x00, 0x05, 0xFF, 0x1B, 0x00, 0x43, 0x5F},
     10},
    {"Read_Version",
     [](SerialPort& p, int32_t& f) {
         auto w = words();
         rfid::write::Read_Version(p, f, w, 0ms);
     },
     {0xFA, 0xF8, 0x00, 0x06, 0x00, 0x05, 0xFF, 0x05, 0x00, 0xB1, 0xE6},
     12},
    {"Read_Status",
     [](SerialPort& p, int32_t& f) {
         auto w = words();
         rfid::write::Read_Status(p, f, w, 0ms);
     },
     {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF9, 0xFE, 0x00, 0x02, 0xFA, 0x08},
     11},
    {"Read_Parameter",
     [](SerialPort& p, int32_t& f) {
         // The request asks for 0x0A = 10 bytes, and the reply is 9 bytes longer, 19.
         // `Read_Status` follows the same sum with 2 + 9 = 11.
         auto w = words();
         rfid::write::Read_Parameter(p, f, w, 0ms);
     },
     {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF8, 0x0B, 0x00, 0x0A, 0x05, 0x16},
     19},
    {"Read_Gen2",
     [](SerialPort& p, int32_t& f) {
         auto w = words();
         rfid::write::Read_Gen2(p, f, w, 0ms);
     },
     {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x05, 0xFF, 0x25, 0x00, 0xEE, 0x85},
     16},
    {"Read_472_WG",
     [](SerialPort& p, int32_t& f) {
         // This frame starts with F8 FA, the reverse of the FA F8 in the other rows of this table.
         auto w = words();
         rfid::write::Read_472_WG(p, f, w, 0ms);
     },
     {0xF8, 0xFA, 0x00, 0x13, 0x00, 0x09, 0x72, 0x65, 0x61, 0x64, 0xE7, 0x0C},
     15},
    {"Set_Match",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Match(p, f, 0ms); },
     {0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x06, 0xFF, 0x08, 0x01, 0x01, 0x34, 0x63},
     9},
    {"Set_Power_30",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Power(p, 30, f, 0ms); },
     {0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x01, 0x01, 0x1E, 0x02, 0x03},
     9},
};

// Builders with arguments: the frame up to the CRC, as the command table builds it.
const FrameCase kBuilderPayloads[] = {
    {"Set_Power_41", [](SerialPort& p, int32_t& f) { rfid::write::Set_Power(p, 41, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x01, 0x01, 0x29}), 9},
    {"Set_Power_Truncated_300",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Power(p, 300, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x01, 0x01, 0x2C}), 9},
    {"Set_Sensitivity_Minus75",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Sensitivity(p, -75, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x01, 0x00, 0x06, 0xFF, 0x02, 0x01, 0xB5}), 9},
    {"Set_Sensitivity_181",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Sensitivity(p, 181, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x01, 0x00, 0x06, 0xFF, 0x02, 0x01, 0xB5}), 9},
    {"Set_Delay_500", [](SerialPort& p, int32_t& f) { rfid::write::Set_Delay(p, 500, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x03, 0x00, 0x07, 0xFF, 0x03, 0x01, 0x01, 0xF4}), 9},
    {"Set_Delay_65534", [](SerialPort& p, int32_t& f) { rfid::write::Set_Delay(p, 65534, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x03, 0x00, 0x07, 0xFF, 0x03, 0x01, 0xFF, 0xFE}), 9},
    {"Set_Delay_Minus1_TruncatesTowardsZero",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Delay(p, -1, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x03, 0x00, 0x07, 0xFF, 0x03, 0x01, 0x00, 0xFF}), 9},
    {"Set_Freq_3_902750",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Freq(p, 3, 902750, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x13, 0x00, 0x0A, 0xFF, 0x1F, 0x01, 0xF9, 0x03, 0x0D, 0xC6,
                    0x5E}),
     9},
    {"Set_Freq_Address258_SentAs02",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Freq(p, 258, 16777215, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x13, 0x00, 0x0A, 0xFF, 0x1F, 0x01, 0xF9, 0x02, 0xFF, 0xFF,
                    0xFF}),
     9},
    {"Set_Area_29_Region3_TwelveBytesUnderLength7",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Area_29(p, 3, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x09, 0x00, 0x07, 0xFF, 0x07, 0x01, 0x03}), 9},
    {"Set_Group_Area_1_3",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Group_Area(p, 1, 3, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x09, 0x00, 0x07, 0xFF, 0x07, 0x01, 0x01, 0x03}), 9},
    {"Set_Output_29_255", [](SerialPort& p, int32_t& f) { rfid::write::Set_Output_29(p, 255, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x12, 0x00, 0x08, 0xFF, 0x20, 0x01, 0xFF, 0xFF}), 9},
    {"Set_Output_61_8", [](SerialPort& p, int32_t& f) { rfid::write::Set_Output(p, 0x61, 8, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x12, 0x00, 0x08, 0xFF, 0x20, 0x01, 0x61, 0x08, 0xFF}), 9},
    {"Set_Gen2_InArgumentOrder",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Gen2(p, 15, 1, 2, 1, 2, 4, 3, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x0C, 0xFF, 0x25, 0x01, 0x0F, 0x01, 0x02, 0x01,
                    0x02, 0x04, 0x03}),
     9},
    {"Set_Gen2_NoSelectionSentAsFF",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_Gen2(p, -1, 0, -1, 0, 0, 0, 300, f, 0ms); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x0C, 0xFF, 0x25, 0x01, 0xFF, 0x00, 0xFF, 0x00,
                    0x00, 0x00, 0x2C}),
     9},
    {"Set_472_WG_1_0_1_3_300",
     [](SerialPort& p, int32_t& f) { rfid::write::Set_472_WG(p, 1, 0, 1, 3, 300, f, 0ms); },
     wire::withCrc({0xF8, 0xFA, 0x00, 0x0B, 0x00, 0x0B, 0x73, 0x65, 0x74, 0x01, 0x00, 0x01, 0x01,
                    0x2C, 0x03}),
     9},
    {"Read_Reader_data_F414_20",
     [](SerialPort& p, int32_t& f) {
         // The reply to 20 data bytes takes 20 + 9 = 29, and the span has just as many words; the
         // refused cases show that 28 are too few.
         auto w = words(29);
         rfid::write::Read_Reader_data(p, f, 0xF414, 20, w, 0ms);
     },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF4, 0x14, 0x00, 0x14}),
     29},
    {"Read_Reader_data_246_LongestReply",
     [](SerialPort& p, int32_t& f) {
         // 246 + 9 = 255 is the longest reply. The address 0x1F400 does not fit in two bytes, and
         // only its low 16 bits, F4 00, are sent.
         auto w = words(255);
         rfid::write::Read_Reader_data(p, f, 0x1F400, 246, w, 0ms);
     },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF4, 0x00, 0x00, 0xF6}),
     255},
    {"single_Match_00_04_09",
     [](SerialPort& p, int32_t& f) {
         // The frame carries the count 3, then the channels in the order given, then a closing 01.
         const uint8_t channels[] = {0x00, 0x04, 0x09};
         rfid::write::single_Match(p, channels, 3, f, 0ms);
     },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x0A, 0xFF, 0x21, 0x01, 0x03, 0x00, 0x04, 0x09,
                    0x01}),
     9},
    {"Update_erase_00_01_7F_FF",
     [](SerialPort& p, int32_t& f) { rfid::write::Update_erase(p, f, 0x00, 0x01, 0x7F, 0x1FF); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x00, 0x00, 0x09, 0xFF, 0x16, 0x01, 0x00, 0x01, 0x7F, 0xFF}),
     9},
    {"Update_data_EmptyBlock",
     [](SerialPort& p, int32_t& f) { rfid::write::Update_data(p, f, nullptr, 0); },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x00, 0x00, 0x03, 0xFF}), 9},
    {"Update_data_ThreeBytes",
     [](SerialPort& p, int32_t& f) {
         // The length byte counts what follows it: FF, three data bytes and two CRC bytes make 6.
         // An empty block, as in the row above, gives 3.
         const uint8_t block[] = {0x0A, 0x0B, 0x0C};
         rfid::write::Update_data(p, f, block, 3);
     },
     wire::withCrc({0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x0A, 0x0B, 0x0C}), 9},
};

// Both tests below run for every row of the two tables, so a new row is checked for its exchange
// and for its CRC.
class CommandFrame : public ::testing::TestWithParam<FrameCase> {};

// The command writes its frame in one write and reads exactly its reply size: a byte queued
// after a good reply stays in the input for the next exchange.
TEST_P(CommandFrame, IsWrittenInOneWriteAndWaitsForItsReplySize) {
    const FrameCase& c = GetParam();
    FakeSerialPort port;
    // Exactly one good reply of the expected size; a command that waited for more would take the
    // extra byte queued next.
    port.queueInput(wire::replyOfSize(c.replySize, 0x01));
    port.queueInput({0x77});
    // Starts at a value other than the expected 1, so a command that never sets the flag fails.
    int32_t flag = -1;
    c.send(port, flag);
    // Asserted, not just expected, because the next line indexes the first write.
    ASSERT_EQ(port.writes().size(), 1u);
    EXPECT_EQ(port.writes()[0], c.frame);
    EXPECT_EQ(flag, 1);
    // Together with the one byte left pending, this fixes the read size from both sides: neither
    // short of the reply nor beyond it.
    EXPECT_EQ(port.bytesRead(), c.replySize);
    EXPECT_EQ(port.pendingInput(), 1u);
}

// `rfid::s` is shared by the whole process, so the value is compared right after the call, before
// another command can replace it. It must still be the CRC of the frame sent, although a reply has
// been read since.
TEST_P(CommandFrame, LeavesItsCrcInTheProcessWideValue) {
    const FrameCase& c = GetParam();
    FakeSerialPort port;
    port.queueInput(wire::replyOfSize(c.replySize, 0x01));
    int32_t flag = -1;
    c.send(port, flag);
    const Bytes& f = c.frame;
    // The CRC is the last two bytes, high byte first. For `Read_ID` these are 43 5F, so 67 * 256 +
    // 95 = 17247.
    EXPECT_EQ(rfid::s.load(), f[f.size() - 2] * 256 + f[f.size() - 1]);
}

// Test names may hold only letters, digits and underscores and must not repeat within a suite,
// which limits how rows can be named.
std::string caseName(const ::testing::TestParamInfo<FrameCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(FixedFrames, CommandFrame, ::testing::ValuesIn(kFixedFrames), caseName);
INSTANTIATE_TEST_SUITE_P(BuilderPayloads, CommandFrame, ::testing::ValuesIn(kBuilderPayloads),
                         caseName);

// Sends the start command and returns without waiting for an answer: the two bytes queued
// beforehand must both still be there for whoever reads next.
TEST(InventoryFrame, IsTheFixedStartFrameAndReadsNothing) {
    FakeSerialPort port;
    port.queueInput({0x01, 0x02});
    rfid::write::Inventory(port);
    ASSERT_EQ(port.writes().size(), 1u);
    EXPECT_EQ(port.writes()[0],
              (Bytes{0xFA, 0xF8, 0x00, 0x05, 0x00, 0x06, 0xFF, 0x1D, 0x01, 0x01, 0xAE, 0x78}));
    EXPECT_EQ(port.bytesRead(), 0u);
    EXPECT_EQ(port.pendingInput(), 2u);
}

// The largest block. The length byte is 1 + 250 + 2 = 253, or 0xFD, and the 6 bytes up to and
// including the length bring the frame to 259.
TEST(UpdateDataFrame, FullBlockOf250BytesIsSentWhole) {
    Bytes block(250);
    // 7 is odd, so these 250 values modulo 256 are all different, and a byte lost, doubled or
    // moved changes the frame.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
    FakeSerialPort port;
    port.queueInput(wire::reply({}, 0x01));
    int32_t flag = -1;
    rfid::write::Update_data(port, flag, block.data(), 250);
    Bytes expected{0xFA, 0xF8, 0x00, 0x00, 0x00, 0xFD, 0xFF};
    expected.insert(expected.end(), block.begin(), block.end());
    ASSERT_EQ(port.writes().size(), 1u);
    EXPECT_EQ(port.writes()[0].size(), 259u);
    EXPECT_EQ(port.writes()[0], wire::withCrc(expected));
    EXPECT_EQ(flag, 1);
}

// The count 37 is 0x25 and the length is 4 + 37 + 1 + 2 = 44, or 0x2C. With the 6 bytes up to and
// including the length, the frame has 50 bytes.
TEST(SingleMatchFrame, ThirtySevenChannelsMakeAFiftyByteFrame) {
    Bytes channels(37);
    for (size_t i = 0; i < channels.size(); ++i) channels[i] = static_cast<uint8_t>(i);
    FakeSerialPort port;
    port.queueInput(wire::reply({}, 0x01));
    int32_t flag = -1;
    rfid::write::single_Match(port, channels.data(), 37, flag, 0ms);
    Bytes expected{0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x2C, 0xFF, 0x21, 0x01, 0x25};
    expected.insert(expected.end(), channels.begin(), channels.end());
    // The closing 01 comes after the last channel and before the CRC, so its place moves with the
    // number of channels.
    expected.push_back(0x01);
    ASSERT_EQ(port.writes().size(), 1u);
    EXPECT_EQ(port.writes()[0].size(), 50u);
    EXPECT_EQ(port.writes()[0], wire::withCrc(expected));
    EXPECT_EQ(flag, 1);
}

// A call that must be refused. There is no frame or reply size to expect, since nothing may reach
// the port.
struct RefusedArgument {
    std::string name;
    void (*send)(SerialPort& port, int32_t& flag);
};

void PrintTo(const RefusedArgument& c, std::ostream* os) {
    *os << c.name;
}

class ArgumentOutsideTheBuffer : public ::testing::TestWithParam<RefusedArgument> {};

// The arguments must be checked before the first write. A command that threw only after sending
// would leave the reader with a request whose reply nobody collects, to be taken for the answer to
// the next one.
TEST_P(ArgumentOutsideTheBuffer, ThrowsInvalidArgumentAndSendsNothing) {
    FakeSerialPort port;
    // Enough input is waiting that a command reading before its check would show up in
    // `bytesRead`.
    port.queueInput(wire::replyOfSize(40, 0x01));
    int32_t flag = -1;
    EXPECT_THROW(GetParam().send(port, flag), std::invalid_argument);
    EXPECT_TRUE(port.writes().empty());
    EXPECT_EQ(port.bytesRead(), 0u);
}

const RefusedArgument kRefusedArguments[] = {
    {"ReadReaderDataCount247",
     [](SerialPort& p, int32_t& f) {
         // 300 words are plenty, so the count alone is at fault: 246 gives the longest reply of
         // 255 bytes, and 247 would need 256.
         auto w = words(300);
         rfid::write::Read_Reader_data(p, f, 0xF400, 247, w, 0ms);
     }},
    {"ReadReaderDataSpanShorterThanReply",
     [](SerialPort& p, int32_t& f) {
         // One word less than the 29 that the same request for 20 bytes needs in
         // `kBuilderPayloads`.
         auto w = words(28);
         rfid::write::Read_Reader_data(p, f, 0xF400, 20, w, 0ms);
     }},
    {"ReadParameterSpanOfEightWords",
     [](SerialPort& p, int32_t& f) {
         // The same call passes with 30 words in `kFixedFrames`, so the refusal comes from the
         // span and not from the request.
         auto w = words(8);
         rfid::write::Read_Parameter(p, f, w, 0ms);
     }},
    {"ReadIdEmptySpan", [](SerialPort& p, int32_t& f) { rfid::write::Read_ID(p, f, {}, 0ms); }},
    {"ReadVersionSpanOfTwoWords",
     [](SerialPort& p, int32_t& f) {
         auto w = words(2);
         rfid::write::Read_Version(p, f, w, 0ms);
     }},
    {"ReadStatusSpanOfOneWord",
     [](SerialPort& p, int32_t& f) {
         auto w = words(1);
         rfid::write::Read_Status(p, f, w, 0ms);
     }},
    {"ReadGen2SpanOfSixWords",
     [](SerialPort& p, int32_t& f) {
         auto w = words(6);
         rfid::write::Read_Gen2(p, f, w, 0ms);
     }},
    {"Read472WgSpanOfFiveWords",
     [](SerialPort& p, int32_t& f) {
         auto w = words(5);
         rfid::write::Read_472_WG(p, f, w, 0ms);
     }},
    {"ReadTagSpanOfFiftyWords",
     [](SerialPort& p, int32_t& f) {
         // `Read_Tag` appears only here: fifty words, more than the fixed reads get, are still too
         // few for it.
         auto w = words(50);
         rfid::write::Read_Tag(p, f, w, 0ms);
     }},
    {"UpdateDataBlockOf251Bytes",
     [](SerialPort& p, int32_t& f) {
         // One byte above the full block of 250. The vector really holds 251 bytes, so the refusal
         // is about the frame and not about the memory behind the pointer.
         const Bytes block(251, 0x55);
         rfid::write::Update_data(p, f, block.data(), 251);
     }},
    {"UpdateDataHugeLength",
     [](SerialPort& p, int32_t& f) {
         // The length has to be compared as it stands. Adding the 9 frame bytes first in 32 bits
         // would wrap round to 8, which looks like a small block.
         const Bytes block(16, 0x55);
         rfid::write::Update_data(p, f, block.data(), 0xFFFFFFFFu);
     }},
    {"UpdateDataNullBlock",
     [](SerialPort& p, int32_t& f) { rfid::write::Update_data(p, f, nullptr, 4); }},
    {"SingleMatchNullChannels",
     [](SerialPort& p, int32_t& f) {
         // A null pointer is refused when the count is not zero; `Update_data` accepts null with
         // length 0 as an empty block.
         rfid::write::single_Match(p, nullptr, 3, f, rfid::kTransferTimeout);
     }},
};

// The suite is instantiated below the table because `ValuesIn` copies the rows from the array,
// which must be defined by then.
INSTANTIATE_TEST_SUITE_P(Cases, ArgumentOutsideTheBuffer, ::testing::ValuesIn(kRefusedArguments),
                         [](const ::testing::TestParamInfo<RefusedArgument>& info) {
                             return info.param.name;
                         });

}  // namespace
