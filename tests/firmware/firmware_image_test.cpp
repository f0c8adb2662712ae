/*
 * Checks the firmware image rules: CRC, header, the split into blocks, the decision whether to
 * update, and reading an image from disk. The images come from `firmware_test::makeImage`, whose
 * CRC is computed by separate code, so an error in the tested CRC cannot hide behind itself. An
 * image of N bytes has 7 header bytes, N - 9 data bytes and 2 CRC bytes, and the block tests
 * derive their numbers from that. The file tests work in a temporary folder made by the
 * `ImageFileTest` fixture.
 */
#include "firmware/firmware_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/firmware/test_images.h"

namespace {

using firmware::Block;
using firmware::BlockPlan;
using firmware::ImageFileStatus;
using firmware::UpdateDecision;

using firmware_test::referenceCrc;

// The defaults, model 3 and version 48, are the same pair that `UpdateDecisionTest` passes as the
// device to compare with.
std::vector<uint8_t> makeImage(std::size_t size, uint8_t model = 3, uint8_t version = 48) {
    return firmware_test::makeImage(size, model, version);
}

// Pins the helper to the published check value 0x29B1 first, because the CRCs of all images made
// here rest on it.
TEST(ReferenceCrc, GivesTheCheckValueOfTheNineDigits) {
    const std::vector<uint8_t> digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(referenceCrc(digits, digits.size()), 0x29B1);
}

// The CRC functions only take the last two bytes as the stored value and the rest as content, so
// 11 bytes without a real header will do.
TEST(ImageCrc, AcceptsTheNineDigitsFollowedByTheirCheckValueHighByteFirst) {
    const std::vector<uint8_t> image{'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x29, 0xB1};
    EXPECT_EQ(firmware::computedCrc(image), 0x29B1);
    EXPECT_EQ(firmware::storedCrc(image), 0x29B1);
    EXPECT_TRUE(firmware::crcMatches(image));

    const std::vector<uint8_t> swapped{'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xB1, 0x29};
    EXPECT_FALSE(firmware::crcMatches(swapped));
}

// The positions cover the first erase byte, model, version, the unused byte, the first and last
// data byte and both CRC bytes. At size 9 there is no data, so index 7 is already the first CRC
// byte and some positions repeat.
TEST(ImageCrc, AnySingleFlippedBitIsCaught) {
    for (const std::size_t size : {9u, 10u, 1009u, 59259u, 99999u}) {
        const std::vector<uint8_t> good = makeImage(size);
        ASSERT_TRUE(firmware::crcMatches(good)) << size;
        for (const std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{5}, std::size_t{6},
                                     std::size_t{7}, size - 3, size - 2, size - 1}) {
            // The lowest and the highest bit of the byte, where a wrong shift would be most likely
            // to lose one.
            for (const int bit : {0, 7}) {
                std::vector<uint8_t> bad = good;
                bad[at] ^= static_cast<uint8_t>(1 << bit);
                EXPECT_FALSE(firmware::crcMatches(bad)) << "size " << size << " byte " << at;
            }
        }
    }
}

TEST(ImageHeader, HoldsEraseArgumentsModelAndVersion) {
    // Model and version differ from each other and from the defaults, so swapped or fixed bytes
    // would show.
    const std::vector<uint8_t> image = makeImage(20, 170, 16);
    const firmware::ImageHeader header = firmware::readHeader(image);
    EXPECT_EQ(header.eraseArguments, (std::array<uint8_t, 4>{0x00, 0x01, 0x7F, 0xFF}));
    EXPECT_EQ(header.model, 170);
    EXPECT_EQ(header.version, 16);
}

struct PlanCase {
    std::size_t imageSize;
    BlockPlan plan;
};

// Found by GoogleTest through the argument's namespace; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.imageSize << " bytes";
}

class BlockPlanTest : public testing::TestWithParam<PlanCase> {};

// The plan is (N - 9) / 250 full blocks and the remainder. For 99999 bytes that is 99990 = 399 *
// 250 + 240; for 1009 it is exactly 4 * 250, so the closing block is empty.
TEST_P(BlockPlanTest, SplitsTheDataIntoFullBlocksAndOneShortClosingBlock) {
    EXPECT_EQ(firmware::planBlocks(GetParam().imageSize), GetParam().plan);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockPlanTest,
                         testing::Values(PlanCase{9, {0, 0}}, PlanCase{10, {0, 1}},
                                         PlanCase{258, {0, 249}}, PlanCase{259, {1, 0}},
                                         PlanCase{260, {1, 1}}, PlanCase{1009, {4, 0}},
                                         PlanCase{1010, {4, 1}}, PlanCase{59259, {237, 0}},
                                         PlanCase{99999, {399, 240}}));

TEST(WholeTransfer, SendsEveryDataByteExactlyOnceAndNothingOutsideTheData) {
    std::vector<std::size_t> sizes;
    // Data lengths from 0 to 1291 pass five multiples of 250 above zero, at sizes 259, 509, 759,
    // 1009 and 1259, where an error by one would appear.
    for (std::size_t n = 9; n <= 1300; ++n) sizes.push_back(n);
    for (const std::size_t n : {59258u, 59259u, 59260u, 99998u, 99999u}) sizes.push_back(n);
    for (const std::size_t n : sizes) {
        const std::vector<Block> blocks = firmware::wholeTransfer(n);
        ASSERT_FALSE(blocks.empty());
        // `next` is where the following block must start. It begins at 7, the first data byte, and
        // any gap or overlap makes the offset check fail.
        std::size_t next = 7;
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            ASSERT_EQ(blocks[k].offset, next) << "size " << n << " block " << k;
            if (k + 1 < blocks.size()) {
                ASSERT_EQ(blocks[k].length, 250u) << "size " << n << " block " << k;
            }
            next += blocks[k].length;
        }
        // Strictly less than 250: data that fills its blocks exactly is still followed by a
        // closing block, of length 0.
        EXPECT_LT(blocks.back().length, 250u) << n;
        // The blocks end at N - 2, the offset of the stored CRC, which is therefore not sent as
        // data.
        EXPECT_EQ(next, n - 2) << n;
    }
}

// 59250 data bytes are 237 * 250. The last full block starts at 59007 and ends at 59257, where the
// empty closing block stands.
TEST(WholeTransfer, Of59259BytesIs237FullBlocksAndOneEmptyBlock) {
    const std::vector<Block> blocks = firmware::wholeTransfer(59259);
    ASSERT_EQ(blocks.size(), 238u);
    EXPECT_EQ(blocks[236], (Block{7 + 250 * 236, 250}));
    EXPECT_EQ(blocks[237], (Block{59257, 0}));
}

TEST(ClosingBlockAfterStop, RepeatsTheFirstRBytesOfTheBlockJustSent) {
    // 100 full blocks and R = 123: a stop after block index 9 (the 10th) resends its head.
    const std::size_t size = 9 + 250 * 100 + 123;
    const BlockPlan plan = firmware::planBlocks(size);
    ASSERT_EQ(plan, (BlockPlan{100, 123}));
    EXPECT_EQ(firmware::closingBlock(plan, 9), (Block{7 + 250 * 9, 123}));
    // The index runs up to and including `fullBlocks`. Index 100 stands at 7 + 250 * 100 = 25007,
    // and 123 bytes from there end at 25130, exactly `size - 2`, so even that one stays inside the
    // data.
    for (std::size_t k = 0; k <= plan.fullBlocks; ++k) {
        const Block closing = firmware::closingBlock(plan, k);
        EXPECT_LE(closing.offset + closing.length, size - 2) << k;
    }
}

// One image and the answer expected for it; `name` also becomes the test name, so it must be
// unique and hold only characters valid there.
struct DecisionCase {
    const char* name;
    uint8_t imageModel;
    uint8_t imageVersion;
    bool corruptCrc;
    bool force;
    UpdateDecision expected;
};

void PrintTo(const DecisionCase& c, std::ostream* out) {
    *out << c.name;
}

class UpdateDecisionTest : public testing::TestWithParam<DecisionCase> {};

// A bad CRC hides a wrong model, and a wrong model hides an older version. `force` changes only
// the older case, from `RefuseOlder` to `AskOlder`; it does not get past the CRC or the model.
TEST_P(UpdateDecisionTest, ChecksCrcThenModelThenVersion) {
    const DecisionCase& c = GetParam();
    std::vector<uint8_t> image = makeImage(1009, c.imageModel, c.imageVersion);
    // Flips one bit of the stored CRC and leaves model and version as they were, so only the order
    // of the checks decides the answer.
    if (c.corruptCrc) image.back() ^= 0x01;
    EXPECT_EQ(firmware::decideUpdate(image, {3, 48}, c.force), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateDecisionTest,
    testing::Values(
        DecisionCase{"Newer", 3, 49, false, false, UpdateDecision::Transfer},
        DecisionCase{"NewerForced", 3, 255, false, true, UpdateDecision::Transfer},
        DecisionCase{"Same", 3, 48, false, false, UpdateDecision::AskSame},
        DecisionCase{"SameForced", 3, 48, false, true, UpdateDecision::AskSame},
        DecisionCase{"Older", 3, 47, false, false, UpdateDecision::RefuseOlder},
        DecisionCase{"OlderZero", 3, 0, false, false, UpdateDecision::RefuseOlder},
        DecisionCase{"OlderForced", 3, 47, false, true, UpdateDecision::AskOlder},
        DecisionCase{"OtherModel", 11, 49, false, false, UpdateDecision::RefuseModel},
        DecisionCase{"OtherModelOlderForced", 170, 1, false, true, UpdateDecision::RefuseModel},
        DecisionCase{"BadCrcBeforeModel", 11, 49, true, false, UpdateDecision::RefuseCrc},
        DecisionCase{"BadCrcBeforeVersion", 3, 47, true, true, UpdateDecision::RefuseCrc}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

// A temporary folder of its own per test, removed afterwards.
class ImageFileTest : public testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` writes the folder name over the six X in place, so the pattern must be a
        // writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "fwimgXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The `error_code` overloads keep a failed clean-up from throwing out of the fixture.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }
    // The stream is a local and closes on return, so callers can open the path at once and see all
    // the bytes.
    std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::filesystem::path dir_;
};

// Tests both sides of each limit: 8 and 9, 99999 and 100000. The filler is no built image and no
// CRC is computed for it; only the size is varied.
TEST_F(ImageFileTest, SizesOutsideNineTo99999BytesAreRefused) {
    const struct {
        std::size_t size;
        ImageFileStatus status;
    } cases[] = {{0, ImageFileStatus::TooShort},     {8, ImageFileStatus::TooShort},
                 {9, ImageFileStatus::Ok},           {99999, ImageFileStatus::Ok},
                 {100000, ImageFileStatus::TooLong}, {1'000'000, ImageFileStatus::TooLong}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes(c.size, 0x5A);
        const firmware::ImageFile file = firmware::readImageFile(write("image.bin", bytes));
        EXPECT_EQ(file.status, c.status) << c.size;
        // A refused file must hand back no bytes, not a truncated image.
        EXPECT_EQ(file.bytes, c.status == ImageFileStatus::Ok ? bytes : std::vector<uint8_t>{})
            << c.size;
    }
}

TEST_F(ImageFileTest, ReadsTheWholeImageByteForByte) {
    const std::vector<uint8_t> image = makeImage(59259);
    const firmware::ImageFile file = firmware::readImageFile(write("fw.bin", image));
    ASSERT_EQ(file.status, ImageFileStatus::Ok);
    EXPECT_EQ(file.bytes, image);
}

// The FIFO has no writer, so a plain blocking open for reading would hang the test. /dev/null must
// count as unreadable and not as a file that is too short, although it reads as empty.
TEST_F(ImageFileTest, PathsThatAreNoReadableFileAreUnreadable) {
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir_ / "folder");
    std::filesystem::create_symlink(dir_ / "fifo", dir_ / "link-to-fifo");
    for (const std::filesystem::path& path :
         {std::filesystem::path{}, dir_ / "missing.bin", dir_ / "folder", dir_ / "fifo",
          dir_ / "link-to-fifo", std::filesystem::path("/dev/zero"),
          std::filesystem::path("/dev/null")}) {
        const firmware::ImageFile file = firmware::readImageFile(path);
        EXPECT_EQ(file.status, ImageFileStatus::Unreadable) << path;
        EXPECT_TRUE(file.bytes.empty()) << path;
    }
}

TEST_F(ImageFileTest, ASymlinkToAnImageIsFollowed) {
    const std::vector<uint8_t> image = makeImage(100);
    std::filesystem::create_symlink(write("fw.bin", image), dir_ / "link.bin");
    const firmware::ImageFile file = firmware::readImageFile(dir_ / "link.bin");
    EXPECT_EQ(file.status, ImageFileStatus::Ok);
    EXPECT_EQ(file.bytes, image);
}

TEST_F(ImageFileTest, AFileWithoutReadPermissionIsUnreadable) {
    const std::filesystem::path path = write("locked.bin", makeImage(100));
    std::filesystem::permissions(path, std::filesystem::perms::none);
    // Asks whether the file can still be read instead of testing for root, since other rights can
    // also override the permission bits.
    if (access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights to read anything";
    EXPECT_EQ(firmware::readImageFile(path).status, ImageFileStatus::Unreadable);
}

}  // namespace
