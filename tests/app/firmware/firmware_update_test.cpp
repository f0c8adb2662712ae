// SPDX-License-Identifier: Apache-2.0
// The firmware update and the forced erase, from the window against a simulated reader on a
// pseudo-terminal.

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/my_form.h"
#include "tests/firmware/test_images.h"
#include "tests/support/workflow_fixture.h"

namespace {

using namespace std::chrono_literals;
using firmware_test::dataBytes;
using firmware_test::makeImage;
using quellmark::test::Answer;
using quellmark::test::ShownDialog;
using quellmark::test::SideFile;

// The simulated reader's own identity: model 19, version byte 48.
constexpr uint8_t kModel = 19;
constexpr uint8_t kVersion = 48;

// Longer than any path through the workflow: the stop handshake's pause, a 4 s
// identification time-out and a 5 s erase time-out.
constexpr std::chrono::milliseconds kWorkflowTimeout = 30s;

// Builds the expected list of block lengths: fullBlocksThen(4, 1) gives {250, 250, 250, 250, 1}.
// The closing block is listed even when its length is 0, because the transfer sends one after an
// exact multiple of 250 as well.
std::vector<size_t> fullBlocksThen(size_t fullBlocks, size_t closing) {
    std::vector<size_t> sizes(fullBlocks, 250);
    sizes.push_back(closing);
    return sizes;
}

// Drives the window against the simulated reader. A test usually opens the port with openPort,
// presses button5 through startUpdate, waits for the final message and then for the ending. Only
// after that does it read the reader's record and the widgets, because the transfer runs in a
// worker while the test waits.
class FirmwareUpdateTest : public quellmark::test::WorkflowTest {
protected:
    void SetUp() override {
        // As with --demo: the simulator's port is listed and chosen.
        start({}, {SideFile::TestAreaIni, SideFile::AreaBin}, nullptr,
              [](MyFormOptions& options) { options.demo = true; });
        form_->baudrate_temp = 115200;
    }

    // The window goes first, so that a question raised while it closes is still counted. A test
    // that expects a Yes/No question has to script the answer with driver_.answer, otherwise the
    // count fails it here.
    void TearDown() override {
        form_.reset();
        EXPECT_EQ(driver_.unscriptedAnswers(), 0) << "a Yes/No question nobody expected";
    }

    // What the connection leaves: the port open on the reader, which has heard nothing yet.
    void openPort() {
        SerialPort& port = *form_->serialPort1;
        port.setPortName(sim_->path());
        port.setBaudRate(115200);
        port.open();
        // Clearing comes after the open, so the counts and command lists in the tests begin with
        // the update's own probe.
        reader().clearFrames();
    }

    std::filesystem::path writeImage(const std::vector<uint8_t>& image,
                                     const std::string& name = "update.bin") {
        const std::filesystem::path path = dir_.path() / name;
        firmware_test::writeFile(path, image);
        return path;
    }

    // The path as if typed into textBox1, then button5 pressed.
    void startUpdate(const std::filesystem::path& image) {
        form_->textBox1->setPlainText(QString::fromStdString(image.string()));
        // A fatal assertion in a helper leaves only the helper: the test body goes on and then
        // fails at its wait for a message.
        ASSERT_TRUE(form_->button5->isEnabled());
        form_->button5->click();
    }

    // Every ending gives button5 back and enables the window with f5 closed.
    bool waitForEnding() {
        return driver_.waitUntil(
            [&] {
                // f5 can be null, so the pointer is tested before its visibility. The condition
                // does not tell an ending from the idle state before a start, so wait for the
                // expected message first.
                return form_->button5->isEnabled() && form_->isEnabled() &&
                       (!form_->f5 || !form_->f5->isVisible());
            },
            kWorkflowTimeout);
    }

    // The full ending also resets both flags; the short ones leave them at 0.
    bool waitForFullEnding() {
        // Both flags keep the value 1 after a full ending. In a test with two updates they may
        // still be 1 from the first, so wait for the second run's message before calling this.
        return driver_.waitUntil([&] { return form_->j_value == 1 && form_->stop_lock == 1; },
                                 kWorkflowTimeout) &&
               waitForEnding();
    }

    void expectNothingSentAfterIdentification() {
        EXPECT_EQ(reader().countOf("Update_erase"), 0u);
        EXPECT_EQ(reader().countOf("Update_data"), 0u);
    }
};

// Nine of the image's bytes are not data, which leaves 59259 - 9 = 59250 = 237 * 250. With no
// remainder the closing block is empty but still sent, so the reader counts 238 Update_data
// commands.
TEST_F(FirmwareUpdateTest, A59259ByteImageIsOneErase237FullBlocksAndOneEmptyBlock) {
    openPort();
    const std::vector<uint8_t> image = makeImage(59259, kModel, kVersion + 1);
    startUpdate(writeImage(image));
    ASSERT_TRUE(driver_.waitForMessage(12, kWorkflowTimeout));
    ASSERT_TRUE(waitForFullEnding());

    std::vector<std::string> expected{"probe", "release", "Read_ID", "Read_Version",
                                      "Update_erase"};
    expected.insert(expected.end(), 238, "Update_data");
    EXPECT_EQ(reader().commands(), expected);

    const sim::FirmwareTransfer transfer = reader().firmware();
    ASSERT_EQ(transfer.erases.size(), 1u);
    EXPECT_EQ(transfer.erases[0], (std::array<uint8_t, 4>{0x00, 0x01, 0x7F, 0xFF}));
    EXPECT_EQ(transfer.blockSizes, fullBlocksThen(237, 0));
    EXPECT_EQ(transfer.image, dataBytes(image));
    EXPECT_TRUE(transfer.complete);

    // The bar ends at its maximum of 237 although 238 blocks went out; the 99999-byte case below
    // also ends at 237, with 400 blocks.
    EXPECT_EQ(form_->progressBar1->value(), 237);
    EXPECT_EQ(form_->progressBar1->value(), form_->progressBar1->maximum());
    // 10 comes first, 11 follows once a newer image has passed the checks, and 12 ends a completed
    // transfer. Where the update asks about the version, the question's number stands in place of
    // 11.
    EXPECT_EQ(driver_.messages(), (std::vector<int>{10, 11, 12}));
    EXPECT_FALSE(form_->Loadbutton->isEnabled());
    EXPECT_TRUE(form_->tabPage1->isEnabled());
    EXPECT_TRUE(form_->tabPage2->isEnabled());
    EXPECT_TRUE(form_->tabPage4->isEnabled());
    EXPECT_TRUE(form_->serialPort1->isOpen());
}

// The image the build makes for the demo: the simulated reader's model, one version newer, a
// correct CRC, and taken whole at once.
TEST_F(FirmwareUpdateTest, TheDemosFirmwareImageUpdatesTheDemosReaderAtOnce) {
    std::ifstream in(QUELLMARK_DEMO_FIRMWARE, std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    // Fatal, because the indexes below depend on it: a file that could not be opened reads as
    // empty, and size() - 2 would then wrap around. Nine bytes is also the smallest size the
    // update accepts.
    ASSERT_GE(image.size(), 9u) << QUELLMARK_DEMO_FIRMWARE;
    EXPECT_EQ(image[4], kModel);
    EXPECT_GT(image[5], kVersion);
    // The CRC covers everything but the last two bytes, which hold it with the high byte first.
    const uint16_t crc = firmware_test::referenceCrc(image, image.size() - 2);
    EXPECT_EQ(image[image.size() - 2], crc >> 8);
    EXPECT_EQ(image[image.size() - 1], crc & 0xFF);

    openPort();
    startUpdate(QUELLMARK_DEMO_FIRMWARE);
    ASSERT_TRUE(driver_.waitForMessage(12, kWorkflowTimeout));
    ASSERT_TRUE(waitForFullEnding());
    EXPECT_EQ(driver_.messages(), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(reader().firmware().image, dataBytes(image));
    EXPECT_EQ(form_->progressBar1->value(), form_->progressBar1->maximum());
}

// One session in one window: connect, update, force an older image, erase. openPort is not called,
// so the port is the one the connection opened, and each step runs on the state the previous one
// left.
TEST_F(FirmwareUpdateTest, DemoWindowConnectsUpdatesForcesAnOlderImageAndErases) {
    ASSERT_EQ(form_->COMPortcomboBox->currentText().toStdString(), sim_->path());
    driver_.press(form_->Connectionbutton);
    ASSERT_TRUE(driver_.waitForMessage(5, kWorkflowTimeout));
    ASSERT_TRUE(driver_.waitUntil([&] { return form_->j_value == 1 && form_->isEnabled(); },
                                  kWorkflowTimeout));
    ASSERT_TRUE(form_->serialPort1->isOpen());
    driver_.clear();
    reader().clearFrames();

    const std::vector<uint8_t> newer = makeImage(1010, kModel, kVersion + 1);
    startUpdate(writeImage(newer));
    ASSERT_TRUE(driver_.waitForMessage(12, kWorkflowTimeout));
    ASSERT_TRUE(waitForFullEnding());
    EXPECT_EQ(reader().firmware().image, dataBytes(newer));

    // The engineering controls come with the fifth click on label11.
    for (int click = 0; click < 5; ++click) form_->label11_Click();
    ASSERT_FALSE(form_->checkBox3->isHidden());
    ASSERT_FALSE(form_->button10->isHidden());
    form_->checkBox3->click();
    driver_.answer({Answer::Yes});
    const std::vector<uint8_t> older = makeImage(1009, kModel, kVersion - 1);
    startUpdate(writeImage(older, "older.bin"));
    // The message list was last cleared before the first update, so it already holds a 12 from
    // that run; this wait is about the second one.
    ASSERT_TRUE(driver_.waitForMessage(12, kWorkflowTimeout, true));
    ASSERT_TRUE(waitForFullEnding());
    EXPECT_EQ(reader().firmware().image, dataBytes(older));

    driver_.press(form_->button10);
    EXPECT_EQ(reader().firmware().erases.size(), 3u);
    EXPECT_EQ(driver_.shown().back().text, QStringLiteral("清除資料完成"));
    // The erase's closing note has no number, so it is in shown() but adds nothing to messages().
    EXPECT_EQ(driver_.messages(), (std::vector<int>{10, 11, 12, 10, 16, 12}));
}

// One image size with the block lengths the reader should receive and the final value of the bar.
// The closing block counts on the bar too: 1009 bytes make four full blocks and an empty one, so
// bar is 5.
struct SizeCase {
    size_t imageSize;
    std::vector<size_t> blockSizes;
    int bar;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SizeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.imageSize << " bytes";
}

class FirmwareBlockSizesTest : public FirmwareUpdateTest,
                               public testing::WithParamInterface<SizeCase> {};

TEST_P(FirmwareBlockSizesTest, TheReaderAssemblesExactlyTheImagesDataBytes) {
    openPort();
    const std::vector<uint8_t> image = makeImage(GetParam().imageSize, kModel, kVersion + 1);
    startUpdate(writeImage(image));
    ASSERT_TRUE(driver_.waitForMessage(12, kWorkflowTimeout));
    ASSERT_TRUE(waitForFullEnding());

    const sim::FirmwareTransfer transfer = reader().firmware();
    EXPECT_EQ(transfer.erases.size(), 1u);
    EXPECT_EQ(transfer.blockSizes, GetParam().blockSizes);
    EXPECT_EQ(transfer.image, dataBytes(image));
    EXPECT_TRUE(transfer.complete);
    EXPECT_EQ(form_->progressBar1->value(), GetParam().bar);
}

// Sizes 9 and 99999 are the two ends of the accepted range. 1009 and 1010 stand on both sides of a
// block boundary: 1009 - 9 = 1000 fills four blocks exactly, 1010 leaves one byte over. For 99999
// the data is 99990 = 399 * 250 + 240, which makes 400 blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, FirmwareBlockSizesTest,
                         testing::Values(SizeCase{9, {0}, 1}, SizeCase{10, {1}, 1},
                                         SizeCase{1009, fullBlocksThen(4, 0), 5},
                                         SizeCase{1010, fullBlocksThen(4, 1), 5},
                                         SizeCase{99999, fullBlocksThen(399, 240), 237}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique, so the same size cannot be listed
                             // twice.
                             return "Bytes" + std::to_string(info.param.imageSize);
                         });

// The checks of an identified reader that end without sending anything.
struct RefusalCase {
    const char* name;
    uint8_t imageModel;
    uint8_t imageVersion;
    bool corruptCrc;
    bool force;
    std::vector<Answer> answers;
    // The complete sequence of message numbers. The test waits for the last one, so the list must
    // not be empty.
    std::vector<int> messages;
    bool loadbuttonEnabled;  // the No endings enable it, the full ending disables it
    // Selects the ending to wait for: answering No to a version question takes the short one, a
    // failed check the full one.
    bool fullEnding;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class FirmwareRefusalTest : public FirmwareUpdateTest,
                            public testing::WithParamInterface<RefusalCase> {};

TEST_P(FirmwareRefusalTest, EndsWithItsMessageAndSendsNothing) {
    const RefusalCase& c = GetParam();
    openPort();
    // Loadbutton starts in the opposite of the expected state, so the check at the end proves that
    // the update itself changed it.
    form_->Loadbutton->setEnabled(!c.loadbuttonEnabled);
    form_->checkBox3->setChecked(c.force);
    for (const Answer answer : c.answers) driver_.answer({answer});
    std::vector<uint8_t> image = makeImage(1009, c.imageModel, c.imageVersion);
    // Byte 500 lies well inside the 1009-byte image, away from the model and version bytes, and
    // the stored CRC is left as it was; one flipped bit is enough for a mismatch.
    if (c.corruptCrc) image[500] ^= 0x40;
    startUpdate(writeImage(image));

    ASSERT_TRUE(driver_.waitForMessage(c.messages.back(), kWorkflowTimeout));
    ASSERT_TRUE(c.fullEnding ? waitForFullEnding() : waitForEnding());
    EXPECT_EQ(driver_.messages(), c.messages);
    expectNothingSentAfterIdentification();
    EXPECT_EQ(form_->Loadbutton->isEnabled(), c.loadbuttonEnabled);
    EXPECT_EQ(form_->progressBar1->value(), 0);
    EXPECT_TRUE(form_->tabPage1->isEnabled());
    EXPECT_TRUE(form_->serialPort1->isOpen());
}

// The order of the checks shows in the table: WrongCrcBeforeOtherModel is wrong in both ways and
// yields 18, not 17, so the CRC is tested before the model. An older image yields 15 and ends, or
// question 16 when force is set.
INSTANTIATE_TEST_SUITE_P(
    Checks, FirmwareRefusalTest,
    testing::Values(
        RefusalCase{"SameVersionAnsweredNo",
                    kModel,
                    kVersion,
                    false,
                    false,
                    {Answer::No},
                    {10, 14},
                    true,
                    false},
        RefusalCase{
            "OlderWithoutForce", kModel, kVersion - 1, false, false, {}, {10, 15}, false, true},
        RefusalCase{"OlderForcedAnsweredNo",
                    kModel,
                    kVersion - 1,
                    false,
                    true,
                    {Answer::No},
                    {10, 16},
                    true,
                    false},
        RefusalCase{"WrongCrc", kModel, kVersion + 1, true, false, {}, {10, 18}, false, true},
        RefusalCase{
            "WrongCrcBeforeOtherModel", 3, kVersion + 1, true, false, {}, {10, 18}, false, true},
        RefusalCase{"OtherModel", 3, kVersion + 1, false, false, {}, {10, 17}, false, true}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The Yes side of the two questions whose No side is in the refusal table above.
struct AskCase {
    const char* name;
    uint8_t imageVersion;
    bool force;
    int question;
};

void PrintTo(const AskCase& c, std::ostream* out) {
    *out << c.name;
}

class FirmwareAskTest : public FirmwareUpdateTest, public testing::WithParamInterface<AskCase> {};

TEST_P(FirmwareAskTest, YesTransfersTheImage) {
    openPort();
    form_->checkBox3->setChecked(GetParam().force);
    driver_.answer({Answer::Yes});
    const std::vector<uint8_t> image = makeImage(1010, kModel, GetParam().imageVersion);
    startUpdate(writeImage(image));
    ASSERT_TRUE(driver_.waitForMessage(12, kWorkflowTimeout));
    ASSERT_TRUE(waitForFullEnding());
    EXPECT_EQ(driver_.messages(), (std::vector<int>{10, GetParam().question, 12}));
    EXPECT_EQ(reader().firmware().image, dataBytes(image));
}

INSTANTIATE_TEST_SUITE_P(Questions, FirmwareAskTest,
                         testing::Values(AskCase{"SameVersion", kVersion, false, 14},
                                         AskCase{"OlderForced", kVersion - 1, true, 16}),
                         [](const testing::TestParamInfo<AskCase>& info) {
                             return info.param.name;
                         });

struct IdentifyFailureCase {
    const char* name;
    const char* command;  // "" for a reader that never falls silent
    // Not used when command is empty, since the test then sets no fault.
    sim::ReplyFault::Kind kind;
};

void PrintTo(const IdentifyFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class FirmwareIdentifyFailureTest : public FirmwareUpdateTest,
                                    public testing::WithParamInterface<IdentifyFailureCase> {};

// Message 1 covers a reader that never falls silent, a damaged or refused reply and a missing
// Read_Version reply. A silent Read_ID is not among these failures: it leads to the unchecked
// transfer in SilentIdentificationLoadsTheImageWithoutChecks.
TEST_P(FirmwareIdentifyFailureTest, EndsWithMessage1BeforeAnyErase) {
    const IdentifyFailureCase& c = GetParam();
    if (std::string(c.command).empty()) {
        reader().setNeverSilent(true);
    } else {
        reader().setFault(c.command, {c.kind, 3, -1});
    }
    openPort();
    startUpdate(writeImage(makeImage(1009, kModel, kVersion + 1)));
    ASSERT_TRUE(driver_.waitForMessage(1, kWorkflowTimeout));
    ASSERT_TRUE(waitForEnding());
    EXPECT_EQ(driver_.messages(), (std::vector<int>{10, 1}));
    expectNothingSentAfterIdentification();
    EXPECT_FALSE(form_->Loadbutton->isEnabled());
    EXPECT_TRUE(form_->serialPort1->isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FirmwareIdentifyFailureTest,
    testing::Values(
        IdentifyFailureCase{"NeverSilent", "", sim::ReplyFault::Kind::NoReply},
        IdentifyFailureCase{"GarbledId", "Read_ID", sim::ReplyFault::Kind::BadCrc},
        IdentifyFailureCase{"IdRefused", "Read_ID", sim::ReplyFault::Kind::Refuse},
        IdentifyFailureCase{"VersionRefused", "Read_Version", sim::ReplyFault::Kind::Refuse},
        IdentifyFailureCase{"VersionSilent", "Read_Version", sim::ReplyFault::Kind::NoReply}),
    [](const testing::TestParamInfo<IdentifyFailureCase>& info) { return info.param.name; });

// Model 19 at version 31 is answered with message 57, and this ending closes the port, whereas the
// refusals above leave it open. The image's version 32 is newer than the reader's, so the version
// comparison is not what stops the update.
TEST_F(FirmwareUpdateTest, UnsupportedReaderGetsMessage57TheClosedPortAndButton5Back) {
    reader().configure([](sim::ReaderScenario& s) {
        s.model = 19;
        s.version = 31;
    });
    openPort();
    startUpdate(writeImage(makeImage(1009, 19, 32)));
    ASSERT_TRUE(driver_.waitForMessage(57, kWorkflowTimeout));
    ASSERT_TRUE(waitForEnding());
    EXPECT_EQ(driver_.messages(), (std::vector<int>{10, 57}));
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(form_->button5->isEnabled());
    expectNothingSentAfterIdentification();
}

TEST_F(FirmwareUpdateTest, SilentIdentificationLoadsTheImageWithoutChecks) {
    reader().setFault("Read_ID", {sim::ReplyFault::Kind::NoReply, 0, 1});
    openPort();
    // Wrong CRC, other model, older version: none of it is looked at on this path.
    std::vector<uint8_t> image = makeImage(1010, 3, 1);
    // The last byte is the low half of the stored CRC, so the mismatch is certain while the data
    // bytes stay intact.
    image.back() ^= 0xFF;
    startUpdate(writeImage(image));
    ASSERT_TRUE(driver_.waitForMessage(12, kWorkflowTimeout));
    ASSERT_TRUE(waitForEnding());

    // Read_Version is not sent once Read_ID stays unanswered; the erase comes next. The five
    // blocks are four full ones and one of a single byte.
    std::vector<std::string> expected{"probe", "release", "Read_ID", "Update_erase"};
    expected.insert(expected.end(), 5, "Update_data");
    EXPECT_EQ(reader().commands(), expected);
    EXPECT_EQ(reader().firmware().image, dataBytes(image));
    EXPECT_EQ(driver_.messages(), (std::vector<int>{10, 12}));
    // The short ending: the flags stay as the transfer left them.
    EXPECT_EQ(form_->j_value.load(), 0u);
    EXPECT_EQ(form_->stop_lock.load(), 0);
}

// This path survives one unanswered erase by sending it again, whereas the checked path ends at
// the first, as the next test shows.
TEST_F(FirmwareUpdateTest, RecoveryTransferSendsTheEraseAgainAfterOneTimeOut) {
    reader().setFault("Read_ID", {sim::ReplyFault::Kind::NoReply, 0, 1});
    reader().setFault("Update_erase", {sim::ReplyFault::Kind::NoReply, 0, 1});
    openPort();
    const std::vector<uint8_t> image = makeImage(1009, kModel, kVersion + 1);
    startUpdate(writeImage(image));
    ASSERT_TRUE(driver_.waitForMessage(12, kWorkflowTimeout));
    ASSERT_TRUE(waitForEnding());
    EXPECT_EQ(reader().countOf("Update_erase"), 2u);
    EXPECT_EQ(reader().firmware().image, dataBytes(image));
    EXPECT_TRUE(reader().firmware().complete);
}

TEST_F(FirmwareUpdateTest, EraseTimeOutOnTheCheckedPathIsNotRepeated) {
    reader().setFault("Update_erase", {sim::ReplyFault::Kind::NoReply, 0, 1});
    openPort();
    startUpdate(writeImage(makeImage(1009, kModel, kVersion + 1)));
    ASSERT_TRUE(driver_.waitForMessage(1, kWorkflowTimeout));
    ASSERT_TRUE(waitForEnding());
    EXPECT_EQ(reader().countOf("Update_erase"), 1u);
    EXPECT_EQ(reader().countOf("Update_data"), 0u);
    // 11 shows that the checks had passed before the erase failed.
    EXPECT_EQ(driver_.messages(), (std::vector<int>{10, 11, 1}));
}

TEST_F(FirmwareUpdateTest, YesToStopDuringBlock10Of100ClosesWithTheHeadOfThatBlock) {
    // Every acknowledgement takes half a second, so the answer lands while block 10 is in
    // flight; after the stop only the closing block follows.
    reader().setDelay("Update_data", 500ms);
    openPort();
    constexpr size_t kClosing = 123;
    // 9 + 250 * 100 + 123 = 25132 bytes. The 123 bytes left over set the length of the closing
    // block, which makes it easy to tell from a full one in blockSizes.
    const std::vector<uint8_t> image = makeImage(9 + 250 * 100 + kClosing, kModel, kVersion + 1);
    startUpdate(writeImage(image));

    // The tenth block has been received but its acknowledgement is still up to 500 ms away, and
    // the click has to fall into that gap.
    ASSERT_TRUE(
        driver_.waitUntil([&] { return reader().countOf("Update_data") >= 10; }, kWorkflowTimeout));
    ASSERT_TRUE(form_->isEnabled()) << "button4 must be reachable while the blocks go out";
    driver_.answer({Answer::Yes});
    form_->button4->click();
    // After Yes stopvalue is 0 and stop_lock is 1; after a No during the transfer it is the other
    // way round, as the next test checks.
    EXPECT_EQ(form_->stopvalue.load(), 0u);
    EXPECT_EQ(form_->stop_lock.load(), 1);

    ASSERT_TRUE(driver_.waitForMessage(13, kWorkflowTimeout));
    ASSERT_TRUE(waitForFullEnding());
    const sim::FirmwareTransfer transfer = reader().firmware();
    EXPECT_EQ(transfer.blockSizes, fullBlocksThen(10, kClosing));
    const std::vector<uint8_t> data = dataBytes(image);
    // Ten full blocks are 2500 bytes. The closing block keeps the length 123 that belongs to the
    // whole image but takes its bytes from offset 2250, the start of block 10, so bytes 2250 to
    // 2372 reach the reader twice.
    std::vector<uint8_t> expected(data.begin(), data.begin() + 2500);
    expected.insert(expected.end(), data.begin() + 2250, data.begin() + 2250 + kClosing);
    EXPECT_EQ(transfer.image, expected);
    EXPECT_EQ(driver_.messages(), (std::vector<int>{10, 11, 45, 13}));
    EXPECT_EQ(form_->progressBar1->value(), 0);
}

TEST_F(FirmwareUpdateTest, NoToStopLetsTheTransferFinish) {
    reader().setDelay("Update_data", 100ms);
    openPort();
    // 20 full blocks and an empty closing one, 21 in all, at 100 ms each: about two seconds for
    // the click to fall into.
    const std::vector<uint8_t> image = makeImage(9 + 250 * 20, kModel, kVersion + 1);
    startUpdate(writeImage(image));
    ASSERT_TRUE(
        driver_.waitUntil([&] { return reader().countOf("Update_data") >= 3; }, kWorkflowTimeout));
    driver_.answer({Answer::No});
    form_->button4->click();
    EXPECT_EQ(form_->stopvalue.load(), 1u);
    EXPECT_EQ(form_->stop_lock.load(), 0);
    ASSERT_TRUE(driver_.waitForMessage(12, kWorkflowTimeout));
    ASSERT_TRUE(waitForFullEnding());
    EXPECT_EQ(reader().firmware().image, dataBytes(image));
    EXPECT_EQ(form_->progressBar1->value(), 21);

    // Once ended, the stop button asks nothing.
    const size_t shown = driver_.shown().size();
    form_->button4->click();
    EXPECT_EQ(driver_.shown().size(), shown);
}

// The late No arrives after the full ending has set stop_lock to 1. Putting it back to 0, the
// value it has during a transfer, would leave a button that asks about a transfer already over.
TEST_F(FirmwareUpdateTest, NoToStopAfterTheTransferEndedLeavesTheStopButtonIdle) {
    reader().setDelay("Update_data", 50ms);
    openPort();
    const std::vector<uint8_t> image = makeImage(9 + 250 * 20, kModel, kVersion + 1);
    startUpdate(writeImage(image));
    ASSERT_TRUE(
        driver_.waitUntil([&] { return reader().countOf("Update_data") >= 2; }, kWorkflowTimeout));

    // The question stays open until the transfer has ended with message 12; then No.
    bool endedMeanwhile = false;
    // The handler runs while question 45 is open and waits there until the transfer is over, so
    // the scripted No takes effect only afterwards.
    const auto held =
        QObject::connect(form_.get(), &MyForm::messageShown, form_.get(), [&](int number, auto...) {
            // Message 12 is shown during that wait and raises the same signal, so other numbers
            // must fall through instead of starting another wait.
            if (number != 45) return;
            endedMeanwhile = waitForFullEnding();
        });
    driver_.answer({Answer::No});
    form_->button4->click();
    // The handler writes to a local of this test, so the connection ends before the window is used
    // further.
    QObject::disconnect(held);
    ASSERT_TRUE(endedMeanwhile);
    EXPECT_EQ(driver_.messages(), (std::vector<int>{10, 11, 45, 12}));
    EXPECT_EQ(reader().firmware().image, dataBytes(image));
    EXPECT_EQ(form_->stop_lock.load(), 1);

    const size_t shown = driver_.shown().size();
    form_->button4->click();
    EXPECT_EQ(driver_.shown().size(), shown);
}

struct ReplyFaultCase {
    const char* name;
    sim::ReplyFault::Kind kind;
};

void PrintTo(const ReplyFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class FirmwareBlockFaultTest : public FirmwareUpdateTest,
                               public testing::WithParamInterface<ReplyFaultCase> {};

// One erase and one block are all the reader gets, since the first bad acknowledgement ends the
// update. The bar stays at 0 because the block was sent but not acknowledged.
TEST_P(FirmwareBlockFaultTest, ABadAcknowledgementEndsWithMessage1AndNoBlockIsRepeated) {
    reader().setFault("Update_data", {GetParam().kind, 4, 1});
    openPort();
    startUpdate(writeImage(makeImage(9 + 250 * 20, kModel, kVersion + 1)));
    ASSERT_TRUE(driver_.waitForMessage(1, kWorkflowTimeout));
    ASSERT_TRUE(waitForEnding());
    EXPECT_EQ(reader().countOf("Update_erase"), 1u);
    EXPECT_EQ(reader().countOf("Update_data"), 1u);
    EXPECT_EQ(driver_.messages(), (std::vector<int>{10, 11, 1}));
    EXPECT_EQ(form_->progressBar1->value(), 0);
    EXPECT_TRUE(form_->tabPage1->isEnabled());
    EXPECT_FALSE(form_->Loadbutton->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FirmwareBlockFaultTest,
    testing::Values(ReplyFaultCase{"Garbled", sim::ReplyFault::Kind::BadCrc},
                    ReplyFaultCase{"Refused", sim::ReplyFault::Kind::Refuse},
                    ReplyFaultCase{"CutShort", sim::ReplyFault::Kind::ShortReply},
                    ReplyFaultCase{"Silent", sim::ReplyFault::Kind::NoReply}),
    [](const testing::TestParamInfo<ReplyFaultCase>& info) { return info.param.name; });

// The first 2 + 2 + 1 + 99 = 104 frames are answered, and frame 105, which is block 100, is
// received without an acknowledgement. That is why the reader counts 100 blocks while the bar
// shows 99.
TEST_F(FirmwareUpdateTest, ReaderHangingUpAtBlock100GivesMessage1AndAUsableWindow) {
    // probe, release, Read_ID, Read_Version, the erase and 99 blocks; block 100 is the last.
    reader().configure([](sim::ReaderScenario& s) { s.hangUpAfterFrames = 105; });
    openPort();
    // The bar's steps are handed over gathered; all 99 acknowledged are on it by the message.
    int barWhenShown = -1;
    // The bar is read inside the signal, at the moment the message appears, because the ending may
    // change it before the waits below return.
    QObject::connect(form_.get(), &MyForm::messageShown, form_.get(), [&](int message) {
        if (message == 1) barWhenShown = form_->progressBar1->value();
    });
    startUpdate(writeImage(makeImage(9 + 250 * 150, kModel, kVersion + 1)));
    ASSERT_TRUE(driver_.waitForMessage(1, kWorkflowTimeout));
    ASSERT_TRUE(waitForEnding());
    EXPECT_TRUE(reader().hungUp());
    EXPECT_EQ(reader().countOf("Update_data"), 100u);
    EXPECT_EQ(barWhenShown, 99);
    EXPECT_EQ(driver_.lastMessage(), 1);
    EXPECT_TRUE(form_->tabPage1->isEnabled());
    EXPECT_TRUE(form_->button5->isEnabled());
}

TEST_F(FirmwareUpdateTest, ClosingTheWindowMidTransferEndsTheWorkerAtOnce) {
    reader().setDelay("Update_data", 3000ms);
    openPort();
    startUpdate(writeImage(makeImage(9 + 250 * 50, kModel, kVersion + 1)));
    ASSERT_TRUE(
        driver_.waitUntil([&] { return reader().countOf("Update_data") >= 1; }, kWorkflowTimeout));
    // The acknowledgement of block 1 is still up to 3 s away when the clock starts. A close that
    // waited for it would run past the 2500 ms limit.
    QElapsedTimer clock;
    clock.start();
    form_.reset();
    // The close ends the read blocked in the worker; it does not wait out the acknowledgement.
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(reader().countOf("Update_data"), 1u);
}

struct BadImageCase {
    const char* name;
    // Writes the bad image into the folder and returns its path.
    std::filesystem::path (*make)(const std::filesystem::path& dir);
    int message;
};

void PrintTo(const BadImageCase& c, std::ostream* out) {
    *out << c.name;
}

// The content is plain filler, because these cases are decided by size alone: 0 and 8 lie below
// the smallest accepted size of 9, and 100000 is one above the largest, 99999.
std::filesystem::path sized(const std::filesystem::path& dir, size_t size) {
    const std::filesystem::path path = dir / "sized.bin";
    firmware_test::writeFile(path, std::vector<uint8_t>(size, 0x13));
    return path;
}

class FirmwareBadImageTest : public FirmwareUpdateTest,
                             public testing::WithParamInterface<BadImageCase> {};

// Message 10 is absent and the frame count is 0, so the image is judged before even the probe goes
// out. The port stays open for another attempt.
TEST_P(FirmwareBadImageTest, IsRefusedBeforeTheReaderHearsAnything) {
    openPort();
    startUpdate(GetParam().make(dir_.path()));
    ASSERT_TRUE(driver_.waitForMessage(GetParam().message, kWorkflowTimeout));
    ASSERT_TRUE(waitForFullEnding());
    EXPECT_EQ(driver_.messages(), (std::vector<int>{GetParam().message}));
    EXPECT_EQ(reader().frameCount(), 0u);
    EXPECT_TRUE(form_->serialPort1->isOpen());
}

// Both tests of this suite run for each image in the table. A forced erase that goes ahead sends
// probe and release first, so a frame count of 0 shows that it stopped before that.
TEST_P(FirmwareBadImageTest, IsRefusedByTheForcedEraseBeforeThePortIsTouched) {
    openPort();
    form_->textBox1->setPlainText(QString::fromStdString(GetParam().make(dir_.path()).string()));
    driver_.press(form_->button10);
    EXPECT_EQ(driver_.messages(), (std::vector<int>{GetParam().message}));
    EXPECT_EQ(reader().frameCount(), 0u);
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in
// BadImageCase. They take the folder as an argument because the table is built before any test has
// one. A missing file and a folder in place of a file both give 49, a wrong size gives 50.
INSTANTIATE_TEST_SUITE_P(
    Images, FirmwareBadImageTest,
    testing::Values(
        BadImageCase{"Missing", [](const std::filesystem::path& dir) { return dir / "gone.bin"; },
                     49},
        BadImageCase{"Folder", [](const std::filesystem::path& dir) { return dir; }, 49},
        BadImageCase{"Empty", [](const std::filesystem::path& dir) { return sized(dir, 0); }, 50},
        BadImageCase{"EightBytes", [](const std::filesystem::path& dir) { return sized(dir, 8); },
                     50},
        BadImageCase{"HundredThousandBytes",
                     [](const std::filesystem::path& dir) { return sized(dir, 100000); }, 50}),
    [](const testing::TestParamInfo<BadImageCase>& info) { return info.param.name; });

// The port is still closed at the first start, so a good image gives 22. With the port open and
// textBox1 empty the answer is 21. Both take the full ending, without a frame sent.
TEST_F(FirmwareUpdateTest, NoImageOrNoPortEndsAtOnceWithButton5Back) {
    startUpdate(writeImage(makeImage(1009, kModel, kVersion + 1)));
    ASSERT_TRUE(driver_.waitForMessage(22, kWorkflowTimeout));
    ASSERT_TRUE(waitForFullEnding());

    openPort();
    form_->textBox1->clear();
    form_->button5->click();
    ASSERT_TRUE(driver_.waitForMessage(21, kWorkflowTimeout));
    ASSERT_TRUE(waitForFullEnding());
    EXPECT_EQ(driver_.messages(), (std::vector<int>{22, 21}));
    EXPECT_EQ(reader().frameCount(), 0u);
}

TEST_F(FirmwareUpdateTest, ChoosingAnImageFillsTextBox1AndFilename) {
    const std::filesystem::path image = writeImage(makeImage(1009, kModel, kVersion + 1));
    // The answer is scripted before the click, because click() runs the button's handler directly
    // and the dialog needs its answer in there.
    driver_.answerFile(QString::fromStdString(image.string()));
    form_->button1->click();
    driver_.answerFile(QString());
    form_->button1->click();

    ASSERT_EQ(driver_.fileRequests().size(), 2u);
    const FileDialogRequest& first = driver_.fileRequests()[0];
    EXPECT_EQ(first.kind, FileDialogRequest::Kind::Open);
    EXPECT_EQ(first.title.toStdString(), test_side_files::expectedMessageText(46));
    EXPECT_EQ(first.filter, QStringLiteral("bin files (*.bin);;All files (*)"));
    EXPECT_EQ(first.directory, QDir::homePath());
    // The second dialog starts in the chosen image's folder; its Cancel changes nothing.
    EXPECT_EQ(driver_.fileRequests()[1].directory.toStdString(), dir_.path().string());
    EXPECT_EQ(form_->textBox1->toPlainText().toStdString(), image.string());
    EXPECT_EQ(form_->Filename, image.string());
}

TEST_F(FirmwareUpdateTest, WithTextBox1EmptyTheDialogStartsInTheFolderLastUsedForImages) {
    const std::filesystem::path image = writeImage(makeImage(1009, kModel, kVersion + 1));
    driver_.answerFile(QString::fromStdString(image.string()));
    form_->button1->click();
    form_->textBox1->clear();
    form_->button1->click();

    ASSERT_EQ(driver_.fileRequests().size(), 2u);
    EXPECT_EQ(driver_.fileRequests()[1].directory.toStdString(), image.parent_path().string());
    // A parameter-set dialog keeps its own folder.
    form_->button8->click();
    // The home folder is the fallback while no folder has been remembered for that kind of dialog.
    EXPECT_EQ(driver_.fileRequests().back().directory, QDir::homePath());
}

// The image has another model and an older version, yet no question and no refusal follows: the
// forced erase asks for neither ID nor version, as the command list shows. openPort is not called,
// since the erase opens the port itself.
TEST_F(FirmwareUpdateTest, ForcedEraseReopensThePortAndErasesWithTheImagesArguments) {
    form_->textBox1->setPlainText(
        QString::fromStdString(writeImage(makeImage(1009, 3, 1)).string()));
    driver_.press(form_->button10);

    EXPECT_EQ(reader().commands(), (std::vector<std::string>{"probe", "release", "Update_erase"}));
    ASSERT_EQ(reader().firmware().erases.size(), 1u);
    EXPECT_EQ(reader().firmware().erases[0], (std::array<uint8_t, 4>{0x00, 0x01, 0x7F, 0xFF}));
    ASSERT_EQ(driver_.shown().size(), 1u);
    EXPECT_EQ(driver_.shown()[0].kind, ShownDialog::Kind::StandardNote);
    EXPECT_EQ(driver_.shown()[0].text, QStringLiteral("清除資料完成"));
    EXPECT_EQ(driver_.shown()[0].title, QStringLiteral("注意"));
    EXPECT_TRUE(form_->serialPort1->isOpen());
}

struct EraseFailureCase {
    const char* name;
    bool corruptCrc;
    bool refuseErase;
    bool emptyPortName;
    int message;
    // The number of Update_erase commands the reader should get. A refused one still counts, so
    // EraseRefused has 1.
    size_t erases;
};

void PrintTo(const EraseFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ForcedEraseFailureTest : public FirmwareUpdateTest,
                               public testing::WithParamInterface<EraseFailureCase> {};

TEST_P(ForcedEraseFailureTest, ShowsItsMessage) {
    const EraseFailureCase& c = GetParam();
    if (c.refuseErase) reader().setFault("Update_erase", {sim::ReplyFault::Kind::Refuse, 0, -1});
    if (c.emptyPortName) form_->COMPortcomboBox->setCurrentIndex(-1);
    // The version equals the reader's, which would raise question 14 in an update; here nothing is
    // asked.
    std::vector<uint8_t> image = makeImage(1009, kModel, kVersion);
    if (c.corruptCrc) image[8] ^= 0x01;
    form_->textBox1->setPlainText(QString::fromStdString(writeImage(image).string()));
    driver_.press(form_->button10);
    EXPECT_EQ(driver_.messages(), (std::vector<int>{c.message}));
    EXPECT_EQ(reader().countOf("Update_erase"), c.erases);
    EXPECT_EQ(reader().countOf("Update_data"), 0u);
}

// WrongCrc ends with 18 and no erase, so the CRC is checked even though model and version are not
// compared. A refused erase and a port that cannot open share message 1; the erase count tells
// them apart.
INSTANTIATE_TEST_SUITE_P(
    Failures, ForcedEraseFailureTest,
    testing::Values(EraseFailureCase{"WrongCrc", true, false, false, 18, 0},
                    EraseFailureCase{"EraseRefused", false, true, false, 1, 1},
                    EraseFailureCase{"PortCannotOpen", false, false, true, 1, 0}),
    [](const testing::TestParamInfo<EraseFailureCase>& info) { return info.param.name; });

// Nothing is written into textBox1, and message 21 comes before anything is sent to the reader.
TEST_F(FirmwareUpdateTest, ForcedEraseWithoutAnImageShowsMessage21) {
    driver_.press(form_->button10);
    EXPECT_EQ(driver_.messages(), (std::vector<int>{21}));
    EXPECT_EQ(reader().frameCount(), 0u);
}

}  // namespace
