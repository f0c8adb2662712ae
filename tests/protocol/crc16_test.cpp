/*
 * Checks rfid::crc16 in two ways: a table of fixed inputs, each with its expected value, and
 * random buffers whose result must equal wire::referenceCrc. The table covers the edges of the
 * size argument, the random buffers cover arbitrary content and length. The two tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "protocol/rfid.h"
#include "tests/protocol/wire.h"

namespace {

struct CrcCase {
    std::string name;
    std::vector<uint8_t> bytes;
    // Given apart from the vector, so a case can pass a negative size or fewer bytes than the
    // buffer holds.
    int32_t size;
    int32_t crc;
};

void PrintTo(const CrcCase& c, std::ostream* os) {
    *os << c.name;
}

class Crc16 : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc16, GivesTheCatalogueValue) {
    const CrcCase& c = GetParam();
    EXPECT_EQ(rfid::crc16(c.bytes.data(), c.size), c.crc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Crc16,
    ::testing::Values(CrcCase{"CheckValueOfDigitsOneToNine",
                              {'1', '2', '3', '4', '5', '6', '7', '8', '9'},
                              9,
                              0x29B1},
                      CrcCase{"NoBytesGiveFFFF", {}, 0, 0xFFFF},
                      CrcCase{"NegativeSizeGivesFFFF", {0x12, 0x34}, -3, 0xFFFF},
                      CrcCase{"AcknowledgementWithStatusOne", {0, 0, 0, 0, 0, 0, 0x01}, 7, 0xE1EF},
                      CrcCase{"OnlyTheFirstSizeBytesCount",
                              {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xAA},
                              9,
                              0x29B1}),
    [](const ::testing::TestParamInfo<CrcCase>& info) { return info.param.name; });

TEST(Crc16Table, AgreesWithTheBitwiseDefinitionOnRandomBuffers) {
    // The fixed seed gives the same buffers on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 299, so the empty buffer is possible too.
        std::vector<uint8_t> bytes(random() % 300);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        EXPECT_EQ(rfid::crc16(bytes.data(), static_cast<int32_t>(bytes.size())),
                  wire::referenceCrc(bytes));
    }
}

}  // namespace
