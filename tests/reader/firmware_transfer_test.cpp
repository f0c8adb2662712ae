/*
 * Runs reader::updateFirmware() and reader::eraseFirmware() against the simulated reader and
 * checks what is sent, what the caller is told and which failure comes back. An update passes
 * through the stop handshake, the ID and version reads, the erase and the data blocks, and the
 * tests break that path at chosen points. Events plays the user and logs the callbacks, while
 * CorePort shows the frames, the time-outs and the image the reader put together. In a normal
 * update frames 0 and 1 are the handshake, 2 and 3 the reads, 4 the erase and 5 to 7 the blocks.
 */
#include <gtest/gtest.h>

#include "reader/firmware_transfer.h"
#include "tests/firmware/test_images.h"
#include "tests/protocol/wire.h"
#include "tests/reader/core_port.h"

namespace reader_test {
namespace {

using firmware_test::makeImage;
using reader::FailureKind;
using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;
using Calls = std::vector<std::string>;

// 600 data bytes: two full blocks and a closing block of 100.
constexpr size_t kImageSize = 609;

// Logs the callbacks as text in one list, so a test can compare both their contents and their
// order with a single expectation.
class Events : public reader::FirmwareEvents {
public:
    // `yes` is the answer to every question; with `stopAfterBlocks` at 0 no stop is ever
    // requested.
    explicit Events(bool yes = true, size_t stopAfterBlocks = 0)
        : yes_(yes), stopAfter_(stopAfterBlocks) {}
    bool ask(int message) override {
        calls.push_back("ask " + std::to_string(message));
        return yes_;
    }
    void progress(int message) override { calls.push_back("progress " + std::to_string(message)); }
    void transferStarting() override { calls.push_back("starting"); }
    void blockAcknowledged(size_t acknowledged, size_t total) override {
        calls.push_back("block " + std::to_string(acknowledged) + "/" + std::to_string(total));
    }
    // Counts its own calls and is true just once, at the call numbered `stopAfter_`; with 1 that
    // is the first. With 0 the left side is false and nothing is counted.
    bool stopRequested() override { return stopAfter_ != 0 && ++fullBlocks_ == stopAfter_; }
    void stopTaken() override { calls.push_back("stop"); }
    Calls calls;

private:
    bool yes_;
    size_t stopAfter_;
    size_t fullBlocks_ = 0;
};

class FirmwareTransferTest : public ::testing::Test {
protected:
    // Held for the whole test, since the handshake in each update would otherwise sleep its pause
    // for real.
    RecordedPauses pauses;
};

TEST_F(FirmwareTransferTest, ANewerImageIsErasedSentInBlocksAndAssembled) {
    CorePort line;  // model 19, version 48
    const auto image = makeImage(kImageSize, 19, 49);
    Events events;

    const auto updated = reader::updateFirmware(line.port(), image, false, events);

    ASSERT_TRUE(updated.ok()) << updated.failure().message;
    EXPECT_FALSE(updated->stopped);
    EXPECT_FALSE(updated->recovery);
    EXPECT_EQ(line.commands(), (Names{"probe", "release", "Read_ID", "Read_Version", "Update_erase",
                                      "Update_data", "Update_data", "Update_data"}));
    EXPECT_EQ(events.calls,
              (Calls{"progress 11", "starting", "block 1/3", "block 2/3", "block 3/3"}));
    // One entry per command above. The release is not read, so it repeats the probe's 500 ms; the
    // two reads use 4000 ms, the erase and the blocks 5000 ms.
    EXPECT_EQ(line.timeoutsAtWrite(),
              (std::vector<ms>{500ms, 500ms, 4000ms, 4000ms, 5000ms, 5000ms, 5000ms, 5000ms}));
    const auto transfer = line.core().firmware();
    EXPECT_EQ(transfer.blockSizes, (std::vector<size_t>{250, 250, 100}));
    // The reader must end up with the image's data bytes alone: 600 of the 609, in order and
    // without gaps between blocks.
    EXPECT_EQ(transfer.image, firmware_test::dataBytes(image));
    EXPECT_TRUE(transfer.complete);
    EXPECT_EQ(line.frames()[4], wire::withCrc({0xFA, 0xF8, 0x00, 0x00, 0x00, 0x09, 0xFF, 0x16, 0x01,
                                               0x00, 0x01, 0x7F, 0xFF}));
    // Frame 7 is the last block. Its length byte counts what follows it: FF, 100 data bytes and
    // two of CRC, which makes 103.
    const Bytes closing = line.frames()[7];
    EXPECT_EQ(Bytes(closing.begin(), closing.begin() + 7),
              (Bytes{0xFA, 0xF8, 0x00, 0x00, 0x00, 103, 0xFF}));
}

TEST_F(FirmwareTransferTest, AStopTakesEffectAfterTheBlockInFlight) {
    CorePort line;
    const auto image = makeImage(kImageSize, 19, 49);
    // The stop is requested at the first poll, which comes once the first full block has been
    // sent.
    Events events(true, 1);

    const auto updated = reader::updateFirmware(line.port(), image, false, events);

    ASSERT_TRUE(updated.ok());
    EXPECT_TRUE(updated->stopped);
    // The stop is logged where block 1/3 would have been, and the closing block then counts as 2
    // of the 3 planned, although no third one follows.
    EXPECT_EQ(events.calls, (Calls{"progress 11", "starting", "stop", "block 2/3"}));
    // The closing block is the first 100 bytes of the block just sent.
    EXPECT_EQ(line.core().firmware().blockSizes, (std::vector<size_t>{250, 100}));
    const auto data = firmware_test::dataBytes(image);
    // 250 bytes of the first block and 100 of the closing one. The second full block was never
    // sent.
    EXPECT_EQ(line.core().firmware().image.size(), 350u);
    EXPECT_TRUE(
        std::equal(data.begin(), data.begin() + 100, line.core().firmware().image.begin() + 250));
}

struct DecisionRow {
    const char* name;
    uint8_t model;
    uint8_t version;
    bool forceOlder;
    bool yes;
    // Empty when the update has to run to its end.
    std::optional<reader::Failure> failure;
    Calls calls;
};

class FirmwareDecisionTest : public ::testing::TestWithParam<DecisionRow> {
protected:
    RecordedPauses pauses;
};

// The simulated reader stays at model 19, version 48, and each row varies the image and the user's
// answer around it.
TEST_P(FirmwareDecisionTest, TheImagesChecksDecideBeforeAnyErase) {
    const DecisionRow& row = GetParam();
    CorePort line;
    auto image = makeImage(kImageSize, row.model, row.version);
    Events events(row.yes);

    const auto updated = reader::updateFirmware(line.port(), image, row.forceOlder, events);

    // Compared for refused rows too: an image refused outright must not have raised a question
    // first.
    EXPECT_EQ(events.calls, row.calls);
    if (row.failure) {
        ASSERT_FALSE(updated.ok());
        EXPECT_EQ(updated.failure(), *row.failure);
        // With Read_Version as the last command, no erase was sent and the reader still has its
        // program.
        EXPECT_EQ(line.commands().back(), "Read_Version");
    } else {
        ASSERT_TRUE(updated.ok());
        EXPECT_TRUE(line.core().firmware().complete);
    }
}

// The fields are the kind, the message number, the port's reason and the transfer progress. A
// refusal by the user has message 0 and leaves the last two empty.
const reader::Failure kDeclined{FailureKind::Declined, 0, {}, {}};
// Against version 48, an image of 48 asks question 14. One of 47 fails with 15, or with
// `forceOlder` asks 16 instead. Another model fails with 17, and the answer yes in that row cannot
// help, as nothing is asked. The accepted rows go from the question to the transfer without the
// progress message 11 that a newer image gives.
INSTANTIATE_TEST_SUITE_P(
    Rows, FirmwareDecisionTest,
    ::testing::Values(DecisionRow{"OtherModel",
                                  11,
                                  49,
                                  false,
                                  true,
                                  reader::Failure{FailureKind::Command, 17, {}, {}},
                                  {}},
                      DecisionRow{"SameVersionNo", 19, 48, false, false, kDeclined, {"ask 14"}},
                      DecisionRow{"SameVersionYes",
                                  19,
                                  48,
                                  false,
                                  true,
                                  std::nullopt,
                                  {"ask 14", "starting", "block 1/3", "block 2/3", "block 3/3"}},
                      DecisionRow{"OlderRefused",
                                  19,
                                  47,
                                  false,
                                  true,
                                  reader::Failure{FailureKind::Command, 15, {}, {}},
                                  {}},
                      DecisionRow{"OlderForcedNo", 19, 47, true, false, kDeclined, {"ask 16"}},
                      DecisionRow{"OlderForcedYes",
                                  19,
                                  47,
                                  true,
                                  true,
                                  std::nullopt,
                                  {"ask 16", "starting", "block 1/3", "block 2/3", "block 3/3"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareTransferTest, ADamagedImageAndAnUnsupportedReaderAreRefused) {
    {
        CorePort line;
        auto image = makeImage(kImageSize, 19, 49);
        // Inverting the last byte damages the image while its model and version would still be
        // accepted, so failure 18 can only come from the image's own check.
        image.back() ^= 0xFF;
        Events events;
        const auto updated = reader::updateFirmware(line.port(), image, false, events);
        ASSERT_FALSE(updated.ok());
        EXPECT_EQ(updated.failure(), (reader::Failure{FailureKind::Command, 18, {}, {}}));
    }
    {
        sim::ReaderScenario scenario;
        // The image matches this reader's model 170 and is newer, 16 against 15, so the refusal
        // with 57 is due to the reader and not to a mismatch.
        scenario.model = 170;
        scenario.version = 15;
        CorePort line(scenario);
        Events events;
        const auto updated =
            reader::updateFirmware(line.port(), makeImage(kImageSize, 170, 16), false, events);
        ASSERT_FALSE(updated.ok());
        EXPECT_EQ(updated.failure(), (reader::Failure{FailureKind::Command, 57, {}, {}}));
        EXPECT_EQ(line.commands().back(), "Read_Version");
    }
}

TEST_F(FirmwareTransferTest, AReaderWithoutProgramGetsTheRecoveryTransferWithASecondErase) {
    sim::ReaderScenario scenario;
    // A reader that does not answer Read_ID is taken to have no program, which is what starts the
    // recovery.
    scenario.faults["Read_ID"] = sim::ReplyFault{sim::ReplyFault::Kind::NoReply};
    // Only the first erase goes unanswered, so the second one succeeds and the transfer can go on.
    scenario.faults["Update_erase"] = sim::ReplyFault{sim::ReplyFault::Kind::NoReply, 0, 1};
    CorePort line(scenario);
    // The reader's own model and version do not matter: nothing is checked.
    const auto image = makeImage(kImageSize, 11, 1);
    Events events;

    const auto updated = reader::updateFirmware(line.port(), image, false, events);

    ASSERT_TRUE(updated.ok()) << updated.failure().message;
    EXPECT_TRUE(updated->recovery);
    // Read_Version is absent: once the ID read has failed there is nothing to compare the image
    // with, and the erase follows directly.
    EXPECT_EQ(line.commands(), (Names{"probe", "release", "Read_ID", "Update_erase", "Update_erase",
                                      "Update_data", "Update_data", "Update_data"}));
    // Entry 3 is the first erase, which waits the same 5000 ms as in a normal update.
    EXPECT_EQ(line.timeoutsAtWrite()[3], 5000ms);
    EXPECT_EQ(line.core().firmware().image, firmware_test::dataBytes(image));
}

TEST_F(FirmwareTransferTest, OnlyTheRecoveryErasesTwice) {
    sim::ReaderScenario scenario;
    // The same fault as in the recovery test, but here Read_ID is answered, so the one failed
    // erase ends the update.
    scenario.faults["Update_erase"] = sim::ReplyFault{sim::ReplyFault::Kind::NoReply, 0, 1};
    CorePort line(scenario);
    Events events;

    const auto updated =
        reader::updateFirmware(line.port(), makeImage(kImageSize, 19, 49), false, events);

    ASSERT_FALSE(updated.ok());
    // The transfer field is empty: the erase failed before any block was sent, so there is no
    // progress to report.
    EXPECT_EQ(updated.failure(), (reader::Failure{FailureKind::Command, 1, {}, {}}));
    EXPECT_EQ(line.commands().back(), "Update_erase");
}

struct BrokenRow {
    const char* name;
    size_t hangUpAfter;  // frames; 0: every block's reply is damaged
    FailureKind kind;
    // Blocks acknowledged, then blocks in all. A block that was sent but not acknowledged does not
    // count.
    reader::TransferProgress progress;
};

class FirmwareBrokenTransferTest : public ::testing::TestWithParam<BrokenRow> {
protected:
    RecordedPauses pauses;
};

TEST_P(FirmwareBrokenTransferTest, SaysHowFarTheTransferGot) {
    sim::ReaderScenario scenario;
    if (!GetParam().hangUpAfter) {
        scenario.faults["Update_data"] = sim::ReplyFault{sim::ReplyFault::Kind::BadCrc};
    }
    CorePort line(scenario);
    if (GetParam().hangUpAfter) line.hangUpAfterFrames(GetParam().hangUpAfter);
    Events events;

    const auto updated =
        reader::updateFirmware(line.port(), makeImage(kImageSize, 19, 49), false, events);

    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(updated.failure().kind, GetParam().kind);
    EXPECT_EQ(updated.failure().message, 1);
    EXPECT_EQ(updated.failure().transfer, GetParam().progress);
    // One comparison covers both ways: the port's reason must be present when the line was lost
    // and empty when only a reply was bad.
    EXPECT_EQ(updated.failure().portReason.empty(), GetParam().kind != FailureKind::Aborted);
}

// Frames are counted from the probe as 1, so the erase is 5 and the blocks are 6, 7 and 8. Losing
// the line at 7 leaves the second block unanswered and one acknowledged; at 8 it leaves two. With
// damaged replies the first block already fails, at {0, 3}.
INSTANTIATE_TEST_SUITE_P(
    Rows, FirmwareBrokenTransferTest,
    ::testing::Values(BrokenRow{"BlockDamaged", 0, FailureKind::Command, {0, 3}},
                      BrokenRow{"LineLostAtTheSecondBlock", 7, FailureKind::Aborted, {1, 3}},
                      BrokenRow{"LineLostAtTheClosingBlock", 8, FailureKind::Aborted, {2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareTransferTest, AFailureBeforeTheEraseSaysNothingOfATransfer) {
    CorePort line;
    // The fourth frame is Read_Version, the last one before the erase.
    line.hangUpAfterFrames(4);
    Events events;

    const auto updated =
        reader::updateFirmware(line.port(), makeImage(kImageSize, 19, 49), false, events);

    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(updated.failure().kind, FailureKind::Aborted);
    // Absent rather than {0, 3}: a caller can tell from this that the reader's program was not
    // touched.
    EXPECT_FALSE(updated.failure().transfer.has_value());
}

TEST_F(FirmwareTransferTest, TheForcedEraseOpensStopsAndErases) {
    CorePort line;
    // Closed so that eraseFirmware() has to open the port itself; the single open call below
    // confirms it.
    line.port().close();
    const auto image = makeImage(kImageSize, 19, 49);

    ASSERT_TRUE(reader::eraseFirmware(line.port(), image).ok());

    // No ID or version is read, so this path erases whatever model or version the reader has.
    EXPECT_EQ(line.commands(), (Names{"probe", "release", "Update_erase"}));
    EXPECT_EQ(line.port().openCalls(), 1);
    EXPECT_EQ(line.core().firmware().erases.size(), 1u);
}

TEST_F(FirmwareTransferTest, TheForcedEraseRefusesADamagedImageAfterTheHandshake) {
    CorePort line;
    line.port().close();
    auto image = makeImage(kImageSize, 19, 49);
    // One flipped bit inside the image is enough for its check to fail with 18.
    image[10] ^= 1;

    const auto erased = reader::eraseFirmware(line.port(), image);

    ASSERT_FALSE(erased.ok());
    EXPECT_EQ(erased.failure(), (reader::Failure{FailureKind::Command, 18, {}, {}}));
    // The handshake is done before the image is checked, so its two commands appear, but no erase
    // does.
    EXPECT_EQ(line.commands(), (Names{"probe", "release"}));
}

TEST_F(FirmwareTransferTest, TheForcedEraseReportsAPortThatCannotBeOpened) {
    CorePort line;
    line.port().close();
    line.port().failNextOpen("busy: another program holds the port");

    const auto erased = reader::eraseFirmware(line.port(), makeImage(kImageSize, 19, 49));

    ASSERT_FALSE(erased.ok());
    // The port's own text is passed on unchanged as the reason, with message 1 as for a line lost
    // during a transfer, and with no progress.
    EXPECT_EQ(
        erased.failure(),
        (reader::Failure{FailureKind::Aborted, 1, "busy: another program holds the port", {}}));
}

}  // namespace
}  // namespace reader_test
