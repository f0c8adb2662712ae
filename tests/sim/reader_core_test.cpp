// SPDX-License-Identifier: Apache-2.0
// The simulated reader's core: bytes in, bytes out. Frames are written out from the protocol's
// command table, with their CRC computed by the protocol's own CRC function.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/rfid.h"
#include "sim/reader_core.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::CoreOutput;
using sim::ReaderCore;
using sim::ReaderScenario;
using std::chrono::milliseconds;

// Spaces are dropped first, so byte pairs may be grouped freely; "FA F8" and "FAF8" give the same
// two bytes. Digits that are not hexadecimal make std::stoi throw at the start of a pair.
Bytes hex(const std::string& text) {
    Bytes bytes;
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits.push_back(c);
    }
    // The i + 1 bound keeps an empty text from underflowing and leaves out a last digit without a
    // partner: "FA F" gives the single byte FA.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The frame with its CRC appended, high byte first.
Bytes withCrc(const std::string& text) {
    Bytes bytes = hex(text);
    // The CRC covers the whole text from the first header byte on. The length byte in the text is
    // not adjusted, so it must already count the two CRC bytes.
    const int32_t crc = rfid::crc16(bytes.data(), static_cast<int32_t>(bytes.size()));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    return bytes;
}

// Joins frames without any gap, so that one receive() call sees them as they would arrive back to
// back on the line.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Flattens the emissions in their order and ignores their delays. Tests that care about timing or
// about the number of separate replies look at out.emissions instead.
Bytes sent(const CoreOutput& out) {
    Bytes all;
    for (const auto& e : out.emissions) all.insert(all.end(), e.bytes.begin(), e.bytes.end());
    return all;
}

// The names cover all that the core recorded, in order: answered commands, but also "probe",
// "release", "unknown" and frames with a bad CRC.
std::vector<std::string> names(const CoreOutput& out) {
    std::vector<std::string> result;
    for (const auto& f : out.frames) result.push_back(f.command);
    return result;
}

bool replyCrcGood(const Bytes& reply) {
    // The reply must have at least two bytes, because size() - 2 is unsigned and would wrap.
    // Callers therefore establish the size before they call this.
    const int32_t crc = rfid::crc16(reply.data(), static_cast<int32_t>(reply.size() - 2));
    return reply[reply.size() - 2] == (crc >> 8) && reply[reply.size() - 1] == (crc & 0xFF);
}

// With this model and version the core takes the short region and output frames as soon as their
// last byte is in. A default reader holds the region frame until more bytes or a quiet line settle
// it.
ReaderScenario oldStyleReader() {
    ReaderScenario scenario;
    scenario.model = 3;
    scenario.version = 41;
    return scenario;
}

// The sixth byte counts what follows it, CRC included: here 05 for FF 1B 00 43 5F, which makes 11
// bytes in all. The CRC is written out as a literal, so these frames do not depend on the CRC
// function.
const Bytes kReadId = hex("FA F8 00 11 00 05 FF 1B 00 43 5F");
const Bytes kReadVersion = hex("FA F8 00 06 00 05 FF 05 00 B1 E6");
// The query names a start address and a count: F9FE and 2 bytes. kReadParameter does the same with
// F80B and 0A, hence ten bytes.
const Bytes kReadStatus = hex("FA F8 00 13 00 09 FF 1F 00 F9 FE 00 02 FA 08");
const Bytes kReadParameter = hex("FA F8 00 13 00 09 FF 1F 00 F8 0B 00 0A 05 16");
const Bytes kReadGen2 = hex("FA F8 00 13 00 05 FF 25 00 EE 85");
// The length byte says 09, but only six bytes follow it, CRC included. The core has to know this
// frame's real size of 12 bytes to find the next frame.
const Bytes kRead472 = hex("F8 FA 00 13 00 09 72 65 61 64 E7 0C");
const Bytes kInventory = hex("FA F8 00 05 00 06 FF 1D 01 01 AE 78");
const Bytes kSetMatch = hex("FA F8 00 0B 00 06 FF 08 01 01 34 63");
const Bytes kSetPower30 = hex("FA F8 00 00 00 06 FF 01 01 1E 02 03");
// The last four payload bytes, 00 01 7F FF, are what the core keeps as one entry of
// firmware().erases.
const Bytes kErase = withCrc("FA F8 00 00 00 09 FF 16 01 00 01 7F FF");

// The name serves three purposes: it is the command expected in the record, the name of the
// generated test, and the key by which the test picks a special setup. Renaming an entry can
// therefore change how it runs.
struct CommandCase {
    std::string name;
    Bytes frame;
    size_t replySize;
};

class EveryCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(EveryCommand, IsAnsweredWithAReplyOfItsSizeStatus1AndAGoodCrc) {
    const CommandCase& c = GetParam();
    ReaderScenario scenario =
        c.name == "Set_Area_29" || c.name == "Set_Output_29" ? oldStyleReader() : ReaderScenario{};
    ReaderCore core(scenario);
    // A data block is accepted only after an erase; without one the reply carries status 2. The
    // erase goes to this case alone, since in update mode later frames may be read as blocks.
    if (c.name == "Update_data") core.receive(kErase);
    const CoreOutput out = core.receive(c.frame);
    ASSERT_EQ(names(out), std::vector<std::string>{c.name});
    const Bytes reply = sent(out);
    ASSERT_EQ(reply.size(), c.replySize);
    // Status is counted from the end, just before the two CRC bytes, so the same check fits
    // replies with any number of data bytes.
    EXPECT_EQ(reply[reply.size() - 3], 1);
    EXPECT_TRUE(replyCrcGood(reply));
}

// A reply is nine bytes plus its data: six of header, one of status and two of CRC.
// Read_Reader_data asks for 0x14 = 20 bytes and so expects 29; a setting has no data and expects
// 9.
INSTANTIATE_TEST_SUITE_P(
    CommandTable, EveryCommand,
    ::testing::Values(
        CommandCase{"Read_ID", kReadId, 10}, CommandCase{"Read_Version", kReadVersion, 12},
        CommandCase{"Read_Status", kReadStatus, 11},
        CommandCase{"Read_Parameter", kReadParameter, 19},
        CommandCase{"Read_Reader_data", withCrc("FA F8 00 13 00 09 FF 1F 00 F4 14 00 14"), 29},
        CommandCase{"Read_Gen2", kReadGen2, 16}, CommandCase{"Read_472_WG", kRead472, 15},
        CommandCase{"Set_Power", kSetPower30, 9},
        CommandCase{"Set_Sensitivity", withCrc("FA F8 00 01 00 06 FF 02 01 B5"), 9},
        CommandCase{"Set_Delay", withCrc("FA F8 00 03 00 07 FF 03 01 01 F4"), 9},
        CommandCase{"Set_Freq", withCrc("FA F8 00 13 00 0A FF 1F 01 F9 03 0D C6 5E"), 9},
        CommandCase{"Set_Area_29", withCrc("FA F8 00 09 00 07 FF 07 01 03"), 9},
        CommandCase{"Set_Group_Area", withCrc("FA F8 00 09 00 07 FF 07 01 00 02"), 9},
        CommandCase{"Set_Output_29", withCrc("FA F8 00 12 00 08 FF 20 01 FF FF"), 9},
        CommandCase{"Set_Output", withCrc("FA F8 00 12 00 08 FF 20 01 61 08 FF"), 9},
        CommandCase{"Set_Gen2", withCrc("FA F8 00 0B 00 0C FF 25 01 08 02 01 01 02 04 03"), 9},
        CommandCase{"Set_472_WG", withCrc("F8 FA 00 0B 00 0B 73 65 74 01 00 01 01 2C 03"), 9},
        CommandCase{"single_Match", withCrc("FA F8 00 0B 00 0A FF 21 01 03 00 04 09 01"), 9},
        CommandCase{"Set_Match", kSetMatch, 9}, CommandCase{"Update_erase", kErase, 9},
        CommandCase{"Update_data", withCrc("FA F8 00 00 00 05 FF AA BB"), 9}),
    [](const auto& info) { return info.param.name; });

TEST(ReaderCore, InventoryIsNotAnsweredAndStartsTheReporting) {
    ReaderCore core({});
    const CoreOutput out = core.receive(kInventory);
    EXPECT_EQ(names(out), std::vector<std::string>{"Inventory"});
    EXPECT_TRUE(out.emissions.empty());
    EXPECT_EQ(core.mode(), ReaderCore::Mode::Reporting);
}

// Data bytes of a reply: what lies between the 6-byte header and status + CRC.
Bytes replyData(const CoreOutput& out) {
    // The reply must hold at least nine bytes, or the iterators below would cross. Nine give an
    // empty result; the ten of Read_ID give one data byte.
    const Bytes reply = sent(out);
    return Bytes(reply.begin() + 6, reply.end() - 3);
}

TEST(ReaderCore, QueriesAnswerTheIdentityAndTheMemoryOfTheScenario) {
    // Each field gets values unlike its neighbours where it matters, so a swapped byte order
    // shows: model 170, version 16 and identityByte3 7 must come back as AA 10 07.
    ReaderScenario scenario;
    scenario.model = 170;
    scenario.version = 16;
    scenario.identityByte3 = 7;
    scenario.rs485Address = 0x22;
    scenario.statusWords = {0xFF, 0xFF};
    scenario.parameterRecord = {0x1E, 0xB5, 0x01, 0xF4, 0x00, 0xAA, 0x61, 0x08, 0xFF, 0x00};
    scenario.gen2Options = {15, 3, 2, 1, 0, 9, 5};
    scenario.wiegandReport = {0, 1, 2, 0x00, 0x96, 4};
    ReaderCore core(scenario);
    EXPECT_EQ(replyData(core.receive(kReadId)), hex("22"));
    EXPECT_EQ(replyData(core.receive(kReadVersion)), hex("AA 10 07"));
    EXPECT_EQ(replyData(core.receive(kReadStatus)), hex("FF FF"));
    EXPECT_EQ(replyData(core.receive(kReadParameter)), hex("1E B5 01 F4 00 AA 61 08 FF 00"));
    EXPECT_EQ(replyData(core.receive(kReadGen2)), hex("0F 03 02 01 00 09 05"));
    EXPECT_EQ(replyData(core.receive(kRead472)), hex("00 01 02 00 96 04"));
}

// One setting and the query that reads back the same memory. Comparing the complete data of the
// reply also shows when a setting has touched a neighbouring byte.
struct RoundTrip {
    const char* what;
    Bytes setting;
    Bytes query;
    Bytes expected;  // data bytes of the query's reply
    bool oldStyle = false;
};

class SettingsReadBack : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(SettingsReadBack, ThroughTheMatchingQuery) {
    const RoundTrip& c = GetParam();
    ReaderScenario scenario = c.oldStyle ? oldStyleReader() : ReaderScenario{};
    // The zeros make a written byte stand out. The record starts at F80B, so "group and region"
    // with payload 01 05 puts the region 05 at index 4 and the group 01 at index 9.
    scenario.parameterRecord = {0, 0, 0, 0, 0, 0xAA, 0, 0, 0xFF, 0};
    ReaderCore core(scenario);
    // The setting must be acknowledged before the query goes out; otherwise a frame that was never
    // taken would show up as a confusing memory mismatch.
    ASSERT_EQ(sent(core.receive(c.setting)).size(), 9u);
    EXPECT_EQ(replyData(core.receive(c.query)), c.expected) << c.what;
}

// The addressed writes use a one-byte shift on purpose of the address given: the status write
// starts at F9FD with 00 FF FF, so the query at F9FE sees FF FF. The frequency write starts at
// F903, so a read of six bytes from F900 shows three zeros first.
INSTANTIATE_TEST_SUITE_P(
    MemoryMap, SettingsReadBack,
    ::testing::Values(
        RoundTrip{"power", withCrc("FA F8 00 00 00 06 FF 01 01 29"), kReadParameter,
                  hex("29 00 00 00 00 AA 00 00 FF 00")},
        RoundTrip{"sensitivity", withCrc("FA F8 00 01 00 06 FF 02 01 B5"), kReadParameter,
                  hex("00 B5 00 00 00 AA 00 00 FF 00")},
        RoundTrip{"delay", withCrc("FA F8 00 03 00 07 FF 03 01 FF FE"), kReadParameter,
                  hex("00 00 FF FE 00 AA 00 00 FF 00")},
        RoundTrip{"group and region", withCrc("FA F8 00 09 00 07 FF 07 01 01 05"), kReadParameter,
                  hex("00 00 00 00 05 AA 00 00 FF 01")},
        RoundTrip{"old-style region", withCrc("FA F8 00 09 00 07 FF 07 01 03"), kReadParameter,
                  hex("00 00 00 00 03 AA 00 00 FF 00"), true},
        RoundTrip{"output and offset", withCrc("FA F8 00 12 00 08 FF 20 01 61 08 FF"),
                  kReadParameter, hex("00 00 00 00 00 AA 61 08 FF 00")},
        RoundTrip{"old-style output", withCrc("FA F8 00 12 00 08 FF 20 01 FF FF"), kReadParameter,
                  hex("00 00 00 00 00 AA FF 00 FF 00"), true},
        RoundTrip{"frequency table", withCrc("FA F8 00 13 00 0A FF 1F 01 F9 03 0D C6 5E"),
                  withCrc("FA F8 00 13 00 09 FF 1F 00 F9 00 00 06"), hex("00 00 00 0D C6 5E")},
        RoundTrip{"status words", withCrc("FA F8 00 13 00 0A FF 1F 01 F9 FD 00 FF FF"), kReadStatus,
                  hex("FF FF")},
        RoundTrip{"Gen2 options", withCrc("FA F8 00 0B 00 0C FF 25 01 0C 01 02 00 01 07 09"),
                  kReadGen2, hex("0C 01 02 00 01 07 09")},
        RoundTrip{"Wiegand report", withCrc("F8 FA 00 0B 00 0B 73 65 74 01 00 01 01 2C 03"),
                  kRead472, hex("01 00 01 01 2C 03")}),
    [](const auto& info) {
        std::string name = info.param.what;
        // GoogleTest does not accept spaces or hyphens in parameter names, so "old-style region"
        // becomes old_style_region. The results must stay unique within the suite.
        for (char& ch : name) {
            if (ch == ' ' || ch == '-') ch = '_';
        }
        return name;
    });

// --- frame boundaries ---

TEST(FrameBoundaries, OldStyleFramesFollowedAtOnceByAnotherFrameAreBothTaken) {
    struct Case {
        ReaderScenario scenario;
        Bytes first;
        std::string firstName;
    };
    // The short region frame declares 7 bytes after its length byte but carries 6. A core that
    // trusted the length would swallow the FA of the following Read_ID and lose that frame. The
    // full forms are sent to the old-style reader as well, to show that it does not cut them
    // short.
    const Case cases[] = {
        {oldStyleReader(), withCrc("FA F8 00 09 00 07 FF 07 01 03"), "Set_Area_29"},
        {ReaderScenario{}, withCrc("FA F8 00 09 00 07 FF 07 01 03"), "Set_Area_29"},
        {oldStyleReader(), withCrc("FA F8 00 09 00 07 FF 07 01 01 03"), "Set_Group_Area"},
        {ReaderScenario{}, withCrc("FA F8 00 12 00 08 FF 20 01 FF FF"), "Set_Output_29"},
        {oldStyleReader(), withCrc("FA F8 00 12 00 08 FF 20 01 61 08 FF"), "Set_Output"},
        {ReaderScenario{}, kRead472, "Read_472_WG"},
        {oldStyleReader(), kRead472, "Read_472_WG"},
    };
    for (const Case& c : cases) {
        ReaderCore core(c.scenario);
        const CoreOutput out = core.receive(concat({c.first, kReadId}));
        EXPECT_EQ(names(out), (std::vector<std::string>{c.firstName, "Read_ID"})) << c.firstName;
        EXPECT_EQ(out.emissions.size(), 2u) << c.firstName;
        // Leftover input here would mean that the boundary between the two frames was put in the
        // wrong place.
        EXPECT_FALSE(core.hasPendingInput());
    }
}

TEST(FrameBoundaries, AnOldStyleRegionFrameAloneIsTakenByANewStyleReaderOnceTheLineIsQuiet) {
    ReaderCore core({});
    const Bytes frame = withCrc("FA F8 00 09 00 07 FF 07 01 03");
    // The length byte announces 13 bytes in total and only 12 arrive, so the core cannot yet tell
    // a short frame from a full one whose last byte is still to come.
    ASSERT_EQ(frame.size(), 12u);
    EXPECT_TRUE(core.receive(frame).frames.empty());
    // lineIdle() tells the core that nothing more is coming, which settles the held bytes as the
    // short form; the reply comes out of this call and not out of receive().
    const CoreOutput out = core.lineIdle();
    EXPECT_EQ(names(out), std::vector<std::string>{"Set_Area_29"});
    EXPECT_EQ(sent(out).size(), 9u);
    // F80F is F80B + 4, the region byte of the parameter record.
    EXPECT_EQ(core.memory(0xF80F), 3);
}

TEST(FrameBoundaries, ByteByByteGivesTheSameAsAllAtOnce) {
    // The stream starts with junk and puts a short region frame in the middle, where the next
    // frame's first bytes settle it. No lineIdle() call is needed for either way of feeding.
    const Bytes stream =
        concat({hex("00 13 37"), kReadId, withCrc("FA F8 00 09 00 07 FF 07 01 03"), kRead472,
                kReadParameter, withCrc("F8 FA 00 0B 00 0B 73 65 74 01 00 01 01 2C 03")});
    for (const ReaderScenario& scenario : {oldStyleReader(), ReaderScenario{}}) {
        ReaderCore whole(scenario);
        ReaderCore single(scenario);
        const CoreOutput all = whole.receive(stream);
        Bytes oneByOne;
        std::vector<std::string> oneByOneNames;
        for (uint8_t byte : stream) {
            const CoreOutput out = single.receive(Bytes{byte});
            const Bytes part = sent(out);
            oneByOne.insert(oneByOne.end(), part.begin(), part.end());
            for (const auto& name : names(out)) oneByOneNames.push_back(name);
        }
        EXPECT_EQ(sent(all), oneByOne);
        EXPECT_EQ(names(all), oneByOneNames);
        // Without this count, two cores that both recognised nothing would pass as equal. The
        // three junk bytes leave no entry, so five frames remain.
        EXPECT_EQ(names(all).size(), 5u);
    }
}

TEST(FrameBoundaries, StopBytesBeforeAFrameAreProbeAndReleaseAndJunkIsSkipped) {
    ReaderCore core({});
    // FA F8 also opens most frames, so the core must look at the bytes after it before it can call
    // the two a probe and a release. The 12 34 0D 0A that follows fits no frame and is dropped
    // without a record.
    const CoreOutput out = core.receive(concat({hex("FA F8 12 34 0D 0A"), kReadId}));
    EXPECT_EQ(names(out), (std::vector<std::string>{"probe", "release", "Read_ID"}));
    EXPECT_EQ(sent(out).size(), 10u);
}

TEST(FrameBoundaries, ALoneProbeWhileListeningIsSettledWhenTheLineIsQuiet) {
    ReaderCore core({});
    // A listening reader cannot judge a single FA, as it may be the first byte of a frame. It
    // records the probe only when the line goes quiet.
    EXPECT_TRUE(core.receive(hex("FA")).frames.empty());
    const CoreOutput out = core.lineIdle();
    EXPECT_EQ(names(out), std::vector<std::string>{"probe"});
    EXPECT_TRUE(out.emissions.empty());
}

TEST(FrameBoundaries, AFrameWithABadCrcIsRecordedAndNotAnsweredAndTheNextIsAnswered) {
    ReaderCore core({});
    Bytes damaged = kSetPower30;
    // Flipping one bit of the last CRC byte keeps the command and the size intact, so the frame is
    // still recognised as Set_Power and its end is still found.
    damaged.back() ^= 0x01;
    const CoreOutput out = core.receive(concat({damaged, kReadId}));
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.frames[0].command, "Set_Power");
    EXPECT_FALSE(out.frames[0].crcOk);
    // Ten bytes are the Read_ID reply alone; an answer to the damaged frame would add nine.
    EXPECT_EQ(sent(out).size(), 10u);
    EXPECT_EQ(core.memory(0xF80B), 30) << "a damaged setting must not be applied";
}

// A frame with a correct CRC but a size its command never has (the payload missing or too
// long) is not that command: the reader must not take payload bytes from beyond the frame.
struct MisSizedCase {
    // Used directly as the test name, so it may hold letters, digits and underscores only.
    std::string name;
    Bytes frame;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MisSizedCase. Without it a failure prints the raw bytes of the object.
void PrintTo(const MisSizedCase& c, std::ostream* os) {
    *os << c.name;
}

class MisSizedFrame : public ::testing::TestWithParam<MisSizedCase> {};

TEST_P(MisSizedFrame, IsRecordedAsUnknownAndChangesNothing) {
    ReaderCore core({});
    const auto gen2Before = core.scenario().gen2Options;
    const auto wiegandBefore = core.scenario().wiegandReport;
    // Read_ID follows at once to show that the core steps over exactly the rejected frame and
    // stays in step with the stream.
    const CoreOutput out = core.receive(concat({GetParam().frame, kReadId}));
    ASSERT_EQ(names(out), (std::vector<std::string>{"unknown", "Read_ID"}));
    EXPECT_EQ(sent(out).size(), 10u) << "only Read_ID is answered";
    EXPECT_EQ(core.scenario().gen2Options, gen2Before);
    EXPECT_EQ(core.scenario().wiegandReport, wiegandBefore);
    // These ten addresses hold the parameter record, so address F80F is compared with index 4 of
    // the default one.
    for (uint16_t address = 0xF80B; address <= 0xF814; ++address) {
        EXPECT_EQ(core.memory(address), ReaderScenario{}.parameterRecord[address - 0xF80B]);
    }
    // The range includes F903, the address named in one of the Set_Freq cases, so a write with
    // bytes from beyond the frame would show here.
    for (uint16_t address = 0xF900; address < 0xF910; ++address) {
        EXPECT_EQ(core.memory(address), 0) << "frequency table at " << address;
    }
}

// The length bytes agree with the bytes sent and the CRCs are correct, so the command's own size
// is the one thing left to reject. Set_Delay_OneByte declares 6 where Set_Delay has 7. In the
// single_Match case the count 3 is followed by two bytes, though three channels and the closing
// byte would need four.
INSTANTIATE_TEST_SUITE_P(
    CommandsWithPayload, MisSizedFrame,
    ::testing::Values(
        MisSizedCase{"Set_Gen2_WithoutOptions", withCrc("FA F8 00 0B 00 05 FF 25 01")},
        MisSizedCase{"Set_Freq_WithoutAddressOrFrequency", withCrc("FA F8 00 13 00 05 FF 1F 01")},
        MisSizedCase{"Set_Freq_WithoutFrequency", withCrc("FA F8 00 13 00 07 FF 1F 01 F9 03")},
        MisSizedCase{"Set_472_WG_WithoutOptions", withCrc("F8 FA 00 0B 00 05 73 65 74")},
        MisSizedCase{"Set_Sensitivity_WithoutValue", withCrc("FA F8 00 01 00 05 FF 02 01")},
        MisSizedCase{"Set_Delay_OneByte", withCrc("FA F8 00 03 00 06 FF 03 01 01")},
        MisSizedCase{"Set_Group_Area_ThreeBytes", withCrc("FA F8 00 09 00 08 FF 07 01 01 02 03")},
        MisSizedCase{"Set_Output_FourBytes", withCrc("FA F8 00 12 00 09 FF 20 01 61 08 FF 00")},
        MisSizedCase{"Read_ID_WithPayload", withCrc("FA F8 00 11 00 06 FF 1B 00 00")},
        MisSizedCase{"Inventory_WithoutItsByte", withCrc("FA F8 00 05 00 05 FF 1D 01")},
        MisSizedCase{"single_Match_CountAboveItsChannels",
                     withCrc("FA F8 00 0B 00 08 FF 21 01 03 00 01")}),
    [](const auto& info) { return info.param.name; });

// --- firmware transfer ---

TEST(FirmwareTransfer, BlocksAfterAnEraseAreAssembledUntilAShortBlock) {
    ReaderCore core({});
    core.receive(kErase);
    Bytes image;
    // FD is 253: the FF, 250 data bytes and two CRC bytes. With the six bytes up to the length
    // this makes the 259 checked below.
    std::string full = "FA F8 00 00 00 FD FF";
    for (int i = 0; i < 250; ++i) {
        // Room for a space, two digits and the terminating zero. The loop ends at 249, which is
        // F9, so two digits always suffice.
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", i);
        full += byte;
    }
    const Bytes block = withCrc(full);
    ASSERT_EQ(block.size(), 259u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(sent(core.receive(block)).size(), 9u);
        // The data starts after the six header bytes and the FF, and ends before the CRC; only
        // this part belongs in the image.
        image.insert(image.end(), block.begin() + 7, block.end() - 2);
    }
    // A closing block that looks like Set_Power is a 3-byte block in update mode.
    EXPECT_EQ(names(core.receive(kSetPower30)), std::vector<std::string>{"Update_data"});
    // In a block everything between FF and the CRC is data, so the power frame contributes its
    // command byte 01 as well as 01 1E.
    image.insert(image.end(), {0x01, 0x01, 0x1E});
    const auto& firmware = core.firmware();
    EXPECT_EQ(firmware.erases, (std::vector<std::array<uint8_t, 4>>{{0x00, 0x01, 0x7F, 0xFF}}));
    // Two blocks of 250 bytes keep the transfer open, and the block of 3 closes it because it is
    // shorter.
    EXPECT_EQ(firmware.blockSizes, (std::vector<size_t>{250, 250, 3}));
    EXPECT_EQ(firmware.image, image);
    EXPECT_TRUE(firmware.complete);
    // The transfer has ended: the same frame is a power setting again.
    EXPECT_EQ(names(core.receive(kSetPower30)), std::vector<std::string>{"Set_Power"});
    EXPECT_EQ(core.memory(0xF80B), 0x1E);
}

TEST(FirmwareTransfer, AnEraseSentAgainBeforeTheFirstBlockIsAnEraseAndAnEmptyBlockEndsIt) {
    ReaderCore core({});
    core.receive(kErase);
    // The second erase would also parse as a short data block, which would end the transfer.
    // Before the first block the core must still read it as an erase, so that a repeated erase
    // does no harm.
    EXPECT_EQ(names(core.receive(kErase)), std::vector<std::string>{"Update_erase"});
    // Length 03 covers the FF and the CRC, so the block holds no data. Being shorter than a full
    // block, it completes the transfer.
    const CoreOutput out = core.receive(withCrc("FA F8 00 00 00 03 FF"));
    EXPECT_EQ(names(out), std::vector<std::string>{"Update_data"});
    // With no data in the reply, status directly follows the six header bytes, at index 6.
    EXPECT_EQ(sent(out)[6], 1);
    EXPECT_EQ(core.firmware().erases.size(), 2u);
    // The braces make a list with one element of value 0: the empty block is recorded, not left
    // out.
    EXPECT_EQ(core.firmware().blockSizes, std::vector<size_t>{0});
    EXPECT_TRUE(core.firmware().complete);
}

TEST(FirmwareTransfer, ABlockWithoutAnEraseIsRefused) {
    ReaderCore core({});
    const Bytes reply = sent(core.receive(withCrc("FA F8 00 00 00 05 FF AA BB")));
    ASSERT_EQ(reply.size(), 9u);
    // The refusal is a regular reply with a good CRC and status 2, and the block leaves no trace
    // in the firmware record.
    EXPECT_EQ(reply[6], 2);
    EXPECT_TRUE(replyCrcGood(reply));
    EXPECT_TRUE(core.firmware().blockSizes.empty());
}

// --- stop handshake and tag stream ---

TEST(StopHandshake, AProbeSilencesAReportingReaderFurtherProbesGetNothingAndReleaseListens) {
    ReaderCore core({});
    core.receive(kInventory);
    EXPECT_FALSE(core.nextTagLine().empty());
    // Unlike in the listening state, a probe takes effect at once here, without waiting for a
    // quiet line.
    CoreOutput out = core.receive(hex("FA"));
    EXPECT_EQ(core.mode(), ReaderCore::Mode::Silenced);
    out = core.receive(hex("FA FA"));
    EXPECT_TRUE(out.emissions.empty());
    EXPECT_EQ(names(out), (std::vector<std::string>{"probe", "probe"}));
    // The release byte and the first byte of Read_ID together read F8 FA, which also opens the 472
    // frames. The core must settle F8 as a release and still start the next frame at FA.
    out = core.receive(concat({hex("F8"), kReadId}));
    EXPECT_EQ(names(out), (std::vector<std::string>{"release", "Read_ID"}));
    EXPECT_EQ(core.mode(), ReaderCore::Mode::Listening);
}

TEST(StopHandshake, ANeverSilentReaderAnswersEveryProbeWithOneByteAndKeepsReporting) {
    ReaderScenario scenario;
    scenario.neverSilent = true;
    ReaderCore core(scenario);
    core.receive(kInventory);
    for (int i = 0; i < 5; ++i) {
        // The single byte per probe stands for a reader that keeps talking; the mode checked after
        // the loop shows that no number of probes in it stops the reports.
        EXPECT_EQ(sent(core.receive(hex("FA"))).size(), 1u);
    }
    EXPECT_EQ(core.mode(), ReaderCore::Mode::Reporting);
}

TEST(TagStream, LinesAreCycledWithLineEndsOrSentRawOrPickedBySeed) {
    ReaderScenario scenario;
    scenario.tags.lines = {"AAAA", "BBBB"};
    ReaderCore cycled(scenario);
    EXPECT_EQ(cycled.nextTagLine(), hex("41 41 41 41 0D 0A"));
    EXPECT_EQ(cycled.nextTagLine(), hex("42 42 42 42 0D 0A"));
    // The third call wraps round to the first line.
    EXPECT_EQ(cycled.nextTagLine(), hex("41 41 41 41 0D 0A"));

    // Raw lines are sent exactly as given: the line brings its own 0A and 0D and gets no line end
    // added.
    scenario.tags.raw = true;
    scenario.tags.lines = {"\nAB\r"};
    EXPECT_EQ(ReaderCore(scenario).nextTagLine(), hex("0A 41 42 0D"));

    scenario.tags.raw = false;
    scenario.tags.random = true;
    scenario.tags.lines = {"1", "2", "3", "4", "5", "6", "7", "8"};
    // Both cores get the same scenario and so the same seed. Eight lines and twenty picks make an
    // accidental match of two independent sequences practically impossible.
    ReaderCore first(scenario);
    ReaderCore second(scenario);
    std::vector<Bytes> a, b;
    for (int i = 0; i < 20; ++i) {
        a.push_back(first.nextTagLine());
        b.push_back(second.nextTagLine());
    }
    EXPECT_EQ(a, b);

    // Random picking is still switched on, so this also covers a choice among zero lines, which
    // must give an empty result.
    scenario.tags.lines.clear();
    EXPECT_TRUE(ReaderCore(scenario).nextTagLine().empty());
}

// --- matching ---

TEST(Matching, TakesItsConfiguredTimeAndFillsTheMatchValues) {
    ReaderScenario scenario;
    scenario.matchDuration = milliseconds{1234};
    scenario.singleMatchDuration = milliseconds{55};
    ReaderCore core(scenario);
    // Three samples, two at the start of the F400 area and one much further up at F607, are
    // compared before and after the matching.
    const Bytes before = {core.memory(0xF400), core.memory(0xF401), core.memory(0xF607)};
    CoreOutput out = core.receive(kSetMatch);
    ASSERT_EQ(out.emissions.size(), 1u);
    // The core does not wait for the matching to pass. It hands the duration back as the delay of
    // the acknowledgement, so the test runs without sleeping.
    EXPECT_EQ(out.emissions[0].delay, milliseconds{1234});
    const Bytes after = {core.memory(0xF400), core.memory(0xF401), core.memory(0xF607)};
    EXPECT_NE(before, after);

    // Count 1, channel 05 and the closing 01. This form takes singleMatchDuration, while
    // matchings() counts both forms together.
    out = core.receive(withCrc("FA F8 00 0B 00 08 FF 21 01 01 05 01"));
    ASSERT_EQ(out.emissions.size(), 1u);
    EXPECT_EQ(out.emissions[0].delay, milliseconds{55});
    EXPECT_EQ(core.matchings(), 2u);
}

TEST(Matching, AStopProbeAbandonsTheAcknowledgementStillToCome) {
    ReaderScenario scenario;
    scenario.matchDuration = milliseconds{60000};
    ReaderCore core(scenario);
    // The acknowledgement was due after 60 s, and the probe arrives in the same call, so it is
    // removed from the emissions again. Of the two FA bytes one is recorded; the last could still
    // open a frame.
    const CoreOutput out = core.receive(concat({kSetMatch, hex("FA FA")}));
    EXPECT_EQ(names(out), (std::vector<std::string>{"Set_Match", "probe"}));
    EXPECT_TRUE(out.emissions.empty());
    EXPECT_TRUE(out.dropWaitingReplies);
}

TEST(Matching, WritesTheValuesATestAsksFor) {
    ReaderScenario scenario;
    // The values 0 to 39 are stored from F400 on, each at its own offset. The query below reads 20
    // bytes from F414, which is offset 20, and so expects 20 to 39, or 14 to 27 in hexadecimal.
    for (int i = 0; i < 40; ++i) scenario.matchValues.push_back(static_cast<uint8_t>(i));
    ReaderCore core(scenario);
    core.receive(kSetMatch);
    const Bytes reply = sent(core.receive(withCrc("FA F8 00 13 00 09 FF 1F 00 F4 14 00 14")));
    ASSERT_EQ(reply.size(), 29u);
    EXPECT_EQ(Bytes(reply.begin() + 6, reply.begin() + 26),
              hex("14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27"));
}

// --- faults ---

TEST(Faults, SpoilTheReplyOfTheirCommandOnly) {
    using Kind = sim::ReplyFault::Kind;
    // crcGood and status are compared only for a reply of nine bytes; the cases with no reply or a
    // cut one fill them with placeholders.
    struct Case {
        sim::ReplyFault fault;
        size_t size;
        bool crcGood;
        uint8_t status;
    };
    const Case cases[] = {
        {{Kind::NoReply, 0, -1}, 0, false, 0},
        {{Kind::ShortReply, 4, -1}, 4, false, 0},
        {{Kind::BadCrc, 0, -1}, 9, false, 1},
        {{Kind::Refuse, 0, -1}, 9, true, 2},
    };
    for (const Case& c : cases) {
        ReaderScenario scenario;
        // Faults are keyed by the same command name that appears in the recorded frames.
        scenario.faults["Set_Power"] = c.fault;
        ReaderCore core(scenario);
        const Bytes reply = sent(core.receive(kSetPower30));
        ASSERT_EQ(reply.size(), c.size);
        // A reply of 0 or 4 bytes has no status at index 6 and no complete CRC, so these checks
        // must be skipped for it.
        if (c.size == 9) {
            EXPECT_EQ(replyCrcGood(reply), c.crcGood);
            EXPECT_EQ(reply[6], c.status);
        }
        EXPECT_EQ(sent(core.receive(kReadId)).size(), 10u) << "other commands are not spoilt";
    }
}

TEST(Faults, ACountedFaultSpoilsOnlyThatManyRepliesAndADelayPostponesTheReply) {
    ReaderScenario scenario;
    // The last value limits the fault to one reply. The first query uses it up, and the second is
    // answered, now with the delay of 300 ms.
    scenario.faults["Read_ID"] = {sim::ReplyFault::Kind::NoReply, 0, 1};
    scenario.delays["Read_ID"] = milliseconds{300};
    ReaderCore core(scenario);
    EXPECT_TRUE(core.receive(kReadId).emissions.empty());
    const CoreOutput out = core.receive(kReadId);
    ASSERT_EQ(out.emissions.size(), 1u);
    EXPECT_EQ(out.emissions[0].delay, milliseconds{300});
}

TEST(Faults, HangUpAfterNFramesLeavesTheLastFrameUnanswered) {
    ReaderScenario scenario;
    scenario.hangUpAfterFrames = 2;
    ReaderCore core(scenario);
    EXPECT_FALSE(core.receive(kReadId).hangUp);
    // The frame count runs across calls: the earlier Read_ID was the first, Read_Version is the
    // second and triggers the hang-up. It is recorded but not answered, and the Read_ID behind it
    // is not even read.
    const CoreOutput out = core.receive(concat({kReadVersion, kReadId}));
    EXPECT_TRUE(out.hangUp);
    EXPECT_TRUE(out.emissions.empty());
    EXPECT_EQ(names(out), std::vector<std::string>{"Read_Version"});
}

TEST(Faults, HangUpAfterNBytesReceivedStopsAtThatByte) {
    ReaderScenario scenario;
    // Read_ID has 11 bytes, so the first call stays below the limit and the fourth byte of the
    // second call reaches 15.
    scenario.hangUpAfterBytesReceived = 15;
    ReaderCore core(scenario);
    EXPECT_FALSE(core.receive(kReadId).hangUp);
    EXPECT_TRUE(core.receive(kReadId).hangUp);
}

}  // namespace
