// SPDX-License-Identifier: Apache-2.0
// Result codes and words of every command that reads a reply, over the ways a reply can go
// wrong, and the reply readers' own bounds.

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

// Fill value for word arrays. Reply bytes are stored one per word and reach 255 at most, so a word
// that still holds this value was not written.
constexpr uint32_t kUntouched = 0xDEADBEEF;
// What the commands of the table are given to read their replies with.
constexpr std::chrono::milliseconds kReplyTimeout{777};

// How the command's reply reader maps a bad reply to a result code.
enum class Reader {
    // Keeps the outcomes apart: 1 done, 2 refused, 0 damaged or unknown status, 5 timed out.
    Acknowledgement,  // receive_data: settings and actions
    // Folds every complete reply other than a good one with status 1 into 2, so refusal and damage
    // look alike; a time-out stays 5.
    Picked,           // receive_data_ID / _Version / _Parameter
    // Reports 1 or 0 only. A time-out also comes back as 0 and can be told apart only by the 5
    // left in rfid::cheakCRCbuff.
    WholeReply,       // receive_Reader_data
};

// One row of the command table. The tests need only the reply size, the reader kind and the word
// count to predict what a command does with a given reply.
struct Command {
    std::string name;
    // Size of the whole frame: 6 header bytes, the data, 1 status byte and 2 CRC bytes. A reply
    // without data is therefore 9 bytes, and Read_ID with one data byte has 10.
    size_t replySize;
    Reader reader;
    // Also the index of the first word the command must leave alone.
    size_t wordsFilled;  // 0 for settings and actions
    // Runs the command with `data` as its word array; returns its result code.
    int32_t (*run)(SerialPort& port, std::vector<uint32_t>& data);
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages in
// place of the object's raw bytes.
void PrintTo(const Command& c, std::ostream* os) {
    *os << c.name;
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in
// Command::run. Those for settings and actions ignore the word array because their commands take
// none.
const Command kCommands[] = {
    {"Read_ID", 10, Reader::Picked, 1,
     [](SerialPort& p, std::vector<uint32_t>& d) {
         // Starts at -1, which is no result code in the fault table, so a command that forgets to
         // set its flag is noticed.
         int32_t f = -1;
         rfid::write::Read_ID(p, f, d, kReplyTimeout);
         return f;
     }},
    {"Read_Version", 12, Reader::Picked, 3,
     [](SerialPort& p, std::vector<uint32_t>& d) {
         int32_t f = -1;
         rfid::write::Read_Version(p, f, d, kReplyTimeout);
         return f;
     }},
    {"Read_Status", 11, Reader::Picked, 2,
     [](SerialPort& p, std::vector<uint32_t>& d) {
         int32_t f = -1;
         rfid::write::Read_Status(p, f, d, kReplyTimeout);
         return f;
     }},
    {"Read_Parameter", 19, Reader::Picked, 9,
     [](SerialPort& p, std::vector<uint32_t>& d) {
         int32_t f = -1;
         // The reply carries 10 data bytes (19 - 9) but fills 9 words, because one byte is dropped
         // on the way.
         rfid::write::Read_Parameter(p, f, d, kReplyTimeout);
         return f;
     }},
    {"Read_Reader_data", 29, Reader::WholeReply, 29,
     [](SerialPort& p, std::vector<uint32_t>& d) {
         int32_t f = -1;
         // Asks for 20 data bytes, which makes a reply of 20 + 9 = 29 bytes. All 29 go into the
         // words, header and CRC included.
         rfid::write::Read_Reader_data(p, f, 0xF400, 20, d, kReplyTimeout);
         return f;
     }},
    {"Read_Gen2", 16, Reader::WholeReply, 7,
     [](SerialPort& p, std::vector<uint32_t>& d) {
         int32_t f = -1;
         // Uses the whole-reply reader, yet hands on only the 7 data bytes of the 16.
         rfid::write::Read_Gen2(p, f, d, kReplyTimeout);
         return f;
     }},
    {"Read_472_WG", 15, Reader::WholeReply, 6,
     [](SerialPort& p, std::vector<uint32_t>& d) {
         int32_t f = -1;
         rfid::write::Read_472_WG(p, f, d, kReplyTimeout);
         return f;
     }},
    {"Set_Power", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         rfid::write::Set_Power(p, 30, f, kReplyTimeout);
         return f;
     }},
    {"Set_Sensitivity", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         rfid::write::Set_Sensitivity(p, -75, f, kReplyTimeout);
         return f;
     }},
    {"Set_Delay", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         rfid::write::Set_Delay(p, 500, f, kReplyTimeout);
         return f;
     }},
    {"Set_Freq", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         rfid::write::Set_Freq(p, 3, 902750, f, kReplyTimeout);
         return f;
     }},
    {"Set_Area_29", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         rfid::write::Set_Area_29(p, 3, f, kReplyTimeout);
         return f;
     }},
    {"Set_Group_Area", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         rfid::write::Set_Group_Area(p, 0, 3, f, kReplyTimeout);
         return f;
     }},
    {"Set_Output_29", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         rfid::write::Set_Output_29(p, 0, f, kReplyTimeout);
         return f;
     }},
    {"Set_Output", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         rfid::write::Set_Output(p, 0x61, 8, f, kReplyTimeout);
         return f;
     }},
    {"Set_Gen2", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         rfid::write::Set_Gen2(p, 15, 1, 2, 1, 2, 4, 3, f, kReplyTimeout);
         return f;
     }},
    {"Set_472_WG", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         rfid::write::Set_472_WG(p, 1, 0, 1, 3, 300, f, kReplyTimeout);
         return f;
     }},
    {"single_Match", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         const uint8_t channels[] = {0, 4, 9};
         rfid::write::single_Match(p, channels, 3, f, kReplyTimeout);
         return f;
     }},
    {"Set_Match", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         rfid::write::Set_Match(p, f, kReplyTimeout);
         return f;
     }},
    {"Update_erase", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         // Takes no time-out argument, and neither does Update_data; the result test therefore
         // expects a fixed 5000 ms for these two.
         rfid::write::Update_erase(p, f, 0, 1, 0x7F, 0xFF);
         return f;
     }},
    {"Update_data", 9, Reader::Acknowledgement, 0,
     [](SerialPort& p, std::vector<uint32_t>&) {
         int32_t f = -1;
         const uint8_t block[] = {1, 2, 3};
         rfid::write::Update_data(p, f, block, 3);
         return f;
     }},
};

// One way a reply can turn out, with the code that each kind of reader must give for it. The reply
// is built from the command's own size, so each fault can be combined with each command.
struct ReplyFault {
    std::string name;
    Bytes (*make)(size_t replySize);
    int32_t acknowledgement;  // code from receive_data
    int32_t picked;           // code from the three picked-byte readers
    int32_t wholeReply;       // code from receive_Reader_data
    // True when fewer bytes arrive than the command expects, so that its reader runs into exactly
    // one time-out.
    bool timesOut;
};

void PrintTo(const ReplyFault& c, std::ostream* os) {
    *os << c.name;
}

// Works on its own copy. The last byte belongs to the CRC, so the status stays as built and only
// the check fails; the reply must not be empty.
Bytes flipCrcBit(Bytes bytes) {
    bytes.back() ^= 0x01;
    return bytes;
}

// The three numbers are the codes for Acknowledgement, Picked and WholeReply, in that order. A
// good refusal gives 2, 2, 0, while a reply with status 1 and a wrong CRC gives 0, 2, 0. Status1
// is the good reply that the others are measured against.
const ReplyFault kReplyFaults[] = {
    {"Status1", [](size_t n) { return wire::replyOfSize(n, 0x01); }, 1, 1, 1, false},
    {"Status2", [](size_t n) { return wire::replyOfSize(n, 0x02); }, 2, 2, 0, false},
    {"Status0", [](size_t n) { return wire::replyOfSize(n, 0x00); }, 0, 2, 0, false},
    {"Status3", [](size_t n) { return wire::replyOfSize(n, 0x03); }, 0, 2, 0, false},
    {"StatusFF", [](size_t n) { return wire::replyOfSize(n, 0xFF); }, 0, 2, 0, false},
    {"WrongCrc", [](size_t n) { return flipCrcBit(wire::replyOfSize(n, 0x01)); }, 0, 2, 0, false},
    {"Status2WrongCrc", [](size_t n) { return flipCrcBit(wire::replyOfSize(n, 0x02)); }, 0, 2, 0,
     false},
    {"NoReply", [](size_t) { return Bytes{}; }, 5, 5, 0, true},
    {"OneByteShort",
     [](size_t n) {
         // For a 10-byte reply this delivers 9 bytes, status included. The reader must report the
         // time-out and not act on the status it already has.
         Bytes b = wire::replyOfSize(n, 0x01);
         b.pop_back();
         return b;
     },
     5, 5, 0, true},
    {"OnlyTheHeader", [](size_t) { return Bytes(6, 0x00); }, 5, 5, 0, true},
};

// Picks the column for the command's reader. With WrongCrc, Read_ID (Picked) must give 2 and
// Set_Power (Acknowledgement) 0.
int32_t expectedCode(Reader reader, const ReplyFault& fault) {
    switch (reader) {
        case Reader::Acknowledgement:
            return fault.acknowledgement;
        case Reader::Picked:
            return fault.picked;
        case Reader::WholeReply:
            return fault.wholeReply;
    }
    // The switch has no default, so a compiler can warn when a new Reader value lacks a case; this
    // return covers values outside the enumeration.
    return -1;
}

// Each parameter is one pair from the cross product of 21 commands and 10 reply faults, so every
// test on this fixture runs 210 times.
class ResultCode : public ::testing::TestWithParam<std::tuple<Command, ReplyFault>> {};

TEST_P(ResultCode, FollowsTheReaderTableAndClearsTheWordsOnFailure) {
    const auto& [command, fault] = GetParam();
    FakeSerialPort port;
    port.queueInput(fault.make(command.replySize));
    // The largest command fills 29 words, so 40 leave room for the look at the word just behind
    // them.
    std::vector<uint32_t> data(40, kUntouched);
    // The code is shared by the whole process. Resetting it keeps a value left by an earlier test
    // from passing the checks below.
    rfid::cheakCRCbuff = -1;

    const int32_t code = command.run(port, data);

    const int32_t expected = expectedCode(command.reader, fault);
    EXPECT_EQ(code, expected);
    // After a success the words hold reply bytes, which the QueryWords tests compare; here only
    // the clearing after a failure matters.
    if (expected != 1) {
        for (size_t i = 0; i < command.wordsFilled; ++i) EXPECT_EQ(data[i], 0u) << "word " << i;
    }
    EXPECT_EQ(data[command.wordsFilled], kUntouched);
    // A short reply must cost one time-out, not one per missing byte, and a complete reply none.
    EXPECT_EQ(port.timeoutsHit().size(), fault.timesOut ? 1u : 0u);
    // The firmware transfer's commands read with their own time-out, the others with the one given.
    const bool transfer = command.name.rfind("Update_", 0) == 0;
    for (const auto timeout : port.readTimeouts()) {
        EXPECT_EQ(timeout, transfer ? 5000ms : kReplyTimeout);
    }
    // receive_data stores the same code it returns. Picked commands are left out, as their
    // returned code has already been folded.
    if (command.reader == Reader::Acknowledgement) {
        EXPECT_EQ(rfid::cheakCRCbuff.load(), expected);
    }
    // The command itself returned 0 here, so this is the only trace that the reply was late and
    // not damaged.
    if (command.reader == Reader::WholeReply && fault.timesOut) {
        EXPECT_EQ(rfid::cheakCRCbuff.load(), 5);
    }
}

// The same reply fed all at once or one byte per read gives the same code and words.
TEST_P(ResultCode, IsTheSameWhetherTheReplyArrivesAtOnceOrByteByByte) {
    const auto& [command, fault] = GetParam();
    const Bytes reply = fault.make(command.replySize);
    FakeSerialPort atOnce;
    FakeSerialPort byteByByte;
    atOnce.queueInput(reply);
    byteByByte.queueTrickle(reply);
    // Both arrays start with the same fill value, so the comparison also catches a word that only
    // one of the two runs wrote.
    std::vector<uint32_t> dataAtOnce(40, kUntouched);
    std::vector<uint32_t> dataByteByByte(40, kUntouched);
    // C++ leaves the order of the two runs open; it does not matter because each has its own port
    // and its own array.
    EXPECT_EQ(command.run(atOnce, dataAtOnce), command.run(byteByByte, dataByteByByte));
    EXPECT_EQ(dataAtOnce, dataByteByByte);
    // Equal codes could still hide a reader that stops early or takes too much, hence the count of
    // bytes consumed.
    EXPECT_EQ(atOnce.bytesRead(), byteByByte.bytesRead());
}

INSTANTIATE_TEST_SUITE_P(EveryCommandAndFault, ResultCode,
                         ::testing::Combine(::testing::ValuesIn(kCommands),
                                            ::testing::ValuesIn(kReplyFaults)),
                         [](const ::testing::TestParamInfo<std::tuple<Command, ReplyFault>>& info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores, which holds for the joined names, for example
                             // Read_ID_WrongCrc.
                             return std::get<0>(info.param).name + "_" +
                                    std::get<1>(info.param).name;
                         });

class EveryReadingCommand : public ::testing::TestWithParam<Command> {};

TEST_P(EveryReadingCommand, LetsAPortFailureThroughExceptSetMatch) {
    const Command& command = GetParam();
    FakeSerialPort port;
    // Two bytes are fewer than the shortest reply in the table, 9, so no command can finish before
    // it meets the failure.
    port.queueInput(Bytes{0x00, 0x00});
    port.failNextRead("fake: device removed");
    std::vector<uint32_t> data(40, 0);
    if (command.name == "Set_Match") {
        // Set_Match turns the exception into 0, the same code it gives for a damaged reply, so its
        // caller cannot tell the two apart by the code.
        EXPECT_EQ(command.run(port, data), 0);
    } else {
        EXPECT_THROW(command.run(port, data), SerialPortError);
    }
}

TEST_P(EveryReadingCommand, DrainsTheOutputBeforeReadingOnlyWhereTheTableSaysSo) {
    const Command& command = GetParam();
    FakeSerialPort port;
    // A good reply lets each command run to its end, so the counts below cover the complete
    // exchange.
    port.queueInput(wire::replyOfSize(command.replySize, 0x01));
    std::vector<uint32_t> data(40, 0);
    command.run(port, data);
    // Commands with a Picked reader must not touch the output buffer; the others discard it
    // exactly once.
    EXPECT_EQ(port.discardOutputCalls(), command.reader == Reader::Picked ? 0 : 1);
    // The reply is queued before the command starts, and no command may discard input on its way
    // to reading it.
    EXPECT_EQ(port.discardInputCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryReadingCommand, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<Command>& info) {
                             return info.param.name;
                         });

// A good reply's data bytes and the words a query must make of them. Both lists have the same
// length except for Read_Parameter.
struct WordsCase {
    std::string name;
    Bytes replyData;  // reply bytes 6 onwards, before the status byte
    std::vector<uint32_t> words;
    // Hands the flag out separately from the words, so the test can check both.
    void (*run)(SerialPort& port, int32_t& flag, std::vector<uint32_t>& data);
};

void PrintTo(const WordsCase& c, std::ostream* os) {
    *os << c.name;
}

const WordsCase kWordsCases[] = {
    {"ReadIdGivesTheAddress",
     {0x05},
     {0x05},
     [](SerialPort& p, int32_t& f, std::vector<uint32_t>& d) {
         // The reply is already queued, so a time-out of zero is enough here and in the other
         // rows.
         rfid::write::Read_ID(p, f, d, 0ms);
     }},
    {"ReadVersionGivesModelVersionAndThirdByte",
     {0x03, 0x29, 0x07},
     {3, 41, 7},
     [](SerialPort& p, int32_t& f, std::vector<uint32_t>& d) {
         rfid::write::Read_Version(p, f, d, 0ms);
     }},
    {"ReadStatusGivesTwoStatusBytes",
     {0xFF, 0xFF},
     {255, 255},
     [](SerialPort& p, int32_t& f, std::vector<uint32_t>& d) {
         rfid::write::Read_Status(p, f, d, 0ms);
     }},
    {"ReadParameterDropsTheByteAtF810",
     {0x1E, 0xB5, 0x01, 0xF4, 0x00, 0xAA, 0x61, 0x08, 0xFF, 0x00},
     {30, 181, 1, 244, 0, 97, 8, 255, 0},
     [](SerialPort& p, int32_t& f, std::vector<uint32_t>& d) {
         // The sixth data byte, 0xAA, has no word: the fifth word is 0 from 0x00, and the sixth is
         // already 97 from 0x61.
         rfid::write::Read_Parameter(p, f, d, 0ms);
     }},
    {"ReadGen2GivesSevenOptionsInArgumentOrder",
     {0x0F, 0x01, 0x02, 0x01, 0x02, 0x04, 0x03},
     {15, 1, 2, 1, 2, 4, 3},
     [](SerialPort& p, int32_t& f, std::vector<uint32_t>& d) {
         rfid::write::Read_Gen2(p, f, d, 0ms);
     }},
    {"Read472WgGivesSixOptionsInFrameOrder",
     {0x01, 0x00, 0x01, 0x01, 0x2C, 0x03},
     {1, 0, 1, 1, 44, 3},
     [](SerialPort& p, int32_t& f, std::vector<uint32_t>& d) {
         // The bytes 0x01 and 0x2C stay two words, 1 and 44, and are not joined into 1 * 256 + 44
         // = 300, the value the Set_472_WG row passes as one argument.
         rfid::write::Read_472_WG(p, f, d, 0ms);
     }},
};

class QueryWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(QueryWords, HoldTheReplyBytesOfTheTable) {
    const WordsCase& c = GetParam();
    FakeSerialPort port;
    // A non-zero header shows that the words are taken from the data, not from the header.
    port.queueInput(wire::reply(c.replyData, 0x01, 0x5A));
    std::vector<uint32_t> data(30, kUntouched);
    int32_t flag = -1;
    c.run(port, flag, data);
    EXPECT_EQ(flag, 1);
    // Compares only as many words as the case lists; the line after it checks that the next word
    // was left alone.
    EXPECT_EQ(std::vector<uint32_t>(data.begin(), data.begin() + c.words.size()), c.words);
    EXPECT_EQ(data[c.words.size()], kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryWords, ::testing::ValuesIn(kWordsCases),
                         [](const ::testing::TestParamInfo<WordsCase>& info) {
                             return info.param.name;
                         });

TEST(ReadReaderData, GivesTheWholeReplyWithTheDataInWordsSixTo25) {
    Bytes values;
    // Gives the 20 data bytes the distinct values 0xC0 to 0xD3, so a shifted or swapped word shows
    // up.
    for (uint8_t i = 0; i < 20; ++i) values.push_back(static_cast<uint8_t>(0xC0 + i));
    const Bytes reply = wire::reply(values, 0x01, 0x11);
    FakeSerialPort port;
    port.queueInput(reply);
    std::vector<uint32_t> data(30, kUntouched);
    int32_t flag = -1;
    rfid::write::Read_Reader_data(port, flag, 0xF414, 20, data, 0ms);
    EXPECT_EQ(flag, 1);
    // Words 0 to 5 are the header, 6 to 25 the data, 26 the status and 27 and 28 the CRC.
    for (size_t k = 0; k < 29; ++k) EXPECT_EQ(data[k], reply[k]) << "word " << k;
    for (size_t k = 0; k < 20; ++k) EXPECT_EQ(data[6 + k], 0xC0 + k);
    EXPECT_EQ(data[29], kUntouched);
}

TEST(ReplyCheck, TheAcknowledgementOfTheTableChecksAsDone) {
    FakeSerialPort port;
    // Six header bytes, status 0x01 and the two CRC bytes, written out so that this case does not
    // depend on the CRC code of the test helpers.
    port.queueInput({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE1, 0xEF});
    EXPECT_EQ(rfid::receive_data(port, 9, 0ms), 1);
    EXPECT_EQ(rfid::cheakCRCbuff.load(), 1);
}

TEST(ReplyCheck, AnySingleChangedBitOfAGoodAcknowledgementChecksAsDamaged) {
    const Bytes good{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE1, 0xEF};
    // Covers all 9 * 8 = 72 bits, those of the header and of the CRC itself included. A CRC
    // detects every single-bit error, so none of the changed replies may pass.
    for (size_t bit = 0; bit < good.size() * 8; ++bit) {
        Bytes changed = good;
        // Bit 50, for example, is in byte 50 / 8 = 6 with mask 1 << 2, which turns the status 0x01
        // into 0x05.
        changed[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        FakeSerialPort port;
        port.queueInput(changed);
        EXPECT_EQ(rfid::receive_data(port, 9, 0ms), 0) << "bit " << bit;
    }
}

TEST(ReplyCheck, AReaderThatAnswersEightOfNineBytesTimesOutAfterOneReadTimeout) {
    FakeSerialPort port;
    port.queueInput({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE1});
    EXPECT_EQ(rfid::receive_data(port, 9, 500ms), 5);
    // The list must hold a single entry, so the reader neither waits again for the missing byte
    // nor shortens the time it was given.
    EXPECT_EQ(port.timeoutsHit(), std::vector<std::chrono::milliseconds>{500ms});
}

TEST(ReplyCheck, RefusalWithAGoodCrcIsTwoForBothReadersAndAWrongCrcSplitsThem) {
    const Bytes refused = wire::replyOfSize(19, 0x02);
    const Bytes damaged = flipCrcBit(wire::replyOfSize(19, 0x01));
    // One port serves all four calls. Each must consume its 19 bytes exactly, or the next reply
    // would be read from the wrong position.
    FakeSerialPort port;
    port.queueInput(refused);
    EXPECT_EQ(rfid::receive_data(port, 19, 0ms), 2);
    port.queueInput(refused);
    // Element 0 of the returned array is the result code; the data bytes follow from element 1.
    EXPECT_EQ(rfid::receive_data_Parameter(port, 19, 0ms)[0], 2);
    port.queueInput(damaged);
    EXPECT_EQ(rfid::receive_data(port, 19, 0ms), 0);
    port.queueInput(damaged);
    // The same damaged bytes gave 0 from receive_data just above.
    EXPECT_EQ(rfid::receive_data_Parameter(port, 19, 0ms)[0], 2);
}

TEST(ReplyCheck, ParameterReaderReadsZeroBeyondAShortReply) {
    // An 11-byte reply (Read_Status) has data bytes 6 and 7 only.
    FakeSerialPort port;
    port.queueInput(wire::reply({0x12, 0x34}, 0x01));
    const auto result = rfid::receive_data_Parameter(port, 11, 0ms);
    EXPECT_EQ(result[0], 1);
    EXPECT_EQ(result[1], 0x12);
    EXPECT_EQ(result[2], 0x34);
    EXPECT_EQ(result[3], 0x01);  // reply byte 8 is the status byte here
    // Elements from 6 on stand for positions behind the 11 bytes received, so they must be zero
    // and not leftovers. Elements 4 and 5 are not checked, since the CRC bytes still lie within
    // the reply.
    for (size_t i = 6; i < 10; ++i) EXPECT_EQ(result[i], 0) << "element " << i;
}

TEST(ReplyCheck, AGen2TimeOutReportsZeroAndLeavesTheProcessWideCodeAtFive) {
    FakeSerialPort port;
    std::vector<uint32_t> data(30, kUntouched);
    int32_t flag = -1;
    // Nothing is queued, so the read times out at once.
    rfid::write::Read_Gen2(port, flag, data, 0ms);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(rfid::cheakCRCbuff.load(), 5);
    // The words began as kUntouched, so zeros prove that the command cleared them.
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(data[i], 0u);
}

struct LengthCase {
    std::string name;
    // Signed, like the lengths the readers are given here, so that a negative one can be tried.
    int32_t length;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyLengthOutsideTheBuffer : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ReplyLengthOutsideTheBuffer, IsNeverReadAndAnswersAsDamaged) {
    const int32_t length = GetParam().length;
    FakeSerialPort port;
    // With 300 bytes waiting, a reader that accepted a small bad length would find data to take,
    // and the count at the end would show it.
    port.queueInput(Bytes(300, 0x01));
    // A refused length gives the same codes as a damaged reply: 0 from receive_data and 2 from the
    // three picked-byte readers.
    EXPECT_EQ(rfid::receive_data(port, length, 0ms), 0);
    EXPECT_EQ(rfid::cheakCRCbuff.load(), 0);
    EXPECT_EQ(rfid::receive_data_ID(port, length, 0ms)[0], 2);
    EXPECT_EQ(rfid::receive_data_Version(port, length, 0ms)[0], 2);
    EXPECT_EQ(rfid::receive_data_Parameter(port, length, 0ms)[0], 2);
    EXPECT_EQ(port.bytesRead(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReplyLengthOutsideTheBuffer,
                         ::testing::Values(LengthCase{"Minus1", -1}, LengthCase{"Zero", 0},
                                           LengthCase{"Two", 2}, LengthCase{"TwentyOne", 21},
                                           LengthCase{"Huge", 1 << 30}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) {
                             return info.param.name;
                         });

// Tries both sides of the upper limit, 256 refused and 255 accepted, and a length of 2, which is
// too short for a status byte and two CRC bytes.
TEST(ReaderDataLength, AboveTheBufferIsNeverReadAndLongestReplyIsAccepted) {
    FakeSerialPort port;
    port.queueInput(Bytes(300, 0x01));
    EXPECT_EQ(rfid::receive_Reader_data(port, 256, 0ms)[0], 0);
    EXPECT_EQ(rfid::receive_Reader_data(port, 2, 0ms)[0], 0);
    EXPECT_EQ(port.bytesRead(), 0u);

    // A second port, because the first still holds its 300 unread bytes.
    FakeSerialPort full;
    const Bytes reply = wire::replyOfSize(255, 0x01);
    full.queueInput(reply);
    const auto result = rfid::receive_Reader_data(full, 255, 0ms);
    EXPECT_EQ(result[0], 1);
    // Element 0 is the code, so reply byte k is in element k + 1, and the last byte, 254, ends up
    // in element 255.
    EXPECT_EQ(result[255], reply[254]);
}

TEST(ReplyCheck, ShortestReplyOfThreeBytesChecksItsStatus) {
    FakeSerialPort port;
    // A status byte and its CRC, with no header or data. The status is the third byte from the
    // end, at index 3 - 3 = 0 here and at 9 - 3 = 6 in a plain acknowledgement.
    port.queueInput(wire::withCrc({0x01}));
    EXPECT_EQ(rfid::receive_data(port, 3, 0ms), 1);
}

}  // namespace
