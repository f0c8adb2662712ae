/*
 * Pins down the pure lookup rules for a connected reader with tables of literal inputs and
 * expected results. Model and version numbers go through the kind, connection, name and version
 * text functions. Two further status values, region, group and the port state go through
 * connectState, whose result sets a light, a message number and a button. The tests share no
 * state, so they can run in any order. The rows sit on both sides of each limit, so a limit moved
 * by one makes a row fail.
 */
#include "configuration/reader_kind.h"

#include <gtest/gtest.h>

namespace configuration {
namespace {

// One row of the identity table. The kind and the permission to connect are separate expectations
// because they don't follow from each other: model 3 at version 32 may connect although its kind
// is Unsupported.
struct IdentityCase {
    uint32_t model;
    uint32_t version;
    ReaderKind kind;
    bool connects;
};

class ReaderIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(ReaderIdentityTest, KindAndConnectionRuleFollowModelAndVersion) {
    const auto& c = GetParam();
    EXPECT_EQ(readerKind(c.model, c.version), c.kind);
    EXPECT_EQ(connectionAllowed(c.model, c.version), c.connects);
}

// Model 3 changes kind at 41, 42 and 48, while its connection limit is 32. Models 11 and 19 are
// refused at 31, and model 170 has a lower limit, refused at 15 and accepted at 16. Model 5 is
// refused even at 48, so a high version doesn't help an unknown model.
INSTANTIATE_TEST_SUITE_P(AllModels, ReaderIdentityTest,
                         ::testing::Values(IdentityCase{3, 31, ReaderKind::Unsupported, false},
                                           IdentityCase{3, 32, ReaderKind::Unsupported, true},
                                           IdentityCase{3, 40, ReaderKind::Unsupported, true},
                                           IdentityCase{3, 41, ReaderKind::OldStyle, true},
                                           IdentityCase{3, 42, ReaderKind::SupportedNeither, true},
                                           IdentityCase{3, 45, ReaderKind::SupportedNeither, true},
                                           IdentityCase{3, 47, ReaderKind::SupportedNeither, true},
                                           IdentityCase{3, 48, ReaderKind::NewStyle, true},
                                           IdentityCase{11, 31, ReaderKind::Unsupported, false},
                                           IdentityCase{11, 32, ReaderKind::NewStyle, true},
                                           IdentityCase{13, 32, ReaderKind::NewStyle, true},
                                           IdentityCase{19, 31, ReaderKind::Unsupported, false},
                                           IdentityCase{19, 255, ReaderKind::NewStyle, true},
                                           IdentityCase{170, 15, ReaderKind::Unsupported, false},
                                           IdentityCase{170, 16, ReaderKind::NewStyle, true},
                                           IdentityCase{5, 48, ReaderKind::Unsupported, false},
                                           IdentityCase{0, 0, ReaderKind::Unsupported, false}));

// A model without a name is shown as its decimal number, so 5 gives "5" and the result is not
// empty even for 0.
TEST(ReaderNameTest, KnownModelsHaveNamesOthersShowTheirCode) {
    const std::pair<uint32_t, const char*> cases[] = {
        {3, "R310A"},       {11, "T310A"}, {13, "T310B"}, {19, "R260"},
        {170, "KX-PL4007"}, {5, "5"},      {0, "0"},      {255, "255"},
    };
    for (const auto& [model, name] : cases) EXPECT_EQ(readerName(model), name) << model;
}

TEST(VersionTextTest, ReadShowsHexDigitsWriteShowsDecimalNibbles) {
    struct Case {
        uint32_t version;
        const char* hex;
        const char* decimal;
    };
    // The high four bits go before the dot and the low four after it. 45 is 0x2D, so the hex text
    // is "2.D" and the decimal text is "2.13"; the two differ only when a nibble exceeds 9.
    const Case cases[] = {
        {41, "2.9", "2.9"},  {48, "3.0", "3.0"},  {32, "2.0", "2.0"},    {16, "1.0", "1.0"},
        {45, "2.D", "2.13"}, {58, "3.A", "3.10"}, {255, "F.F", "15.15"}, {0, "0.0", "0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(versionHexText(c.version), c.hex) << c.version;
        EXPECT_EQ(versionDecimalText(c.version), c.decimal) << c.version;
    }
}

TEST(ConnectStateTest, FirstMatchingRowDecidesLightMessageAndLoadbutton) {
    struct Case {
        uint32_t s0, s1, region, group;
        bool portOpen;
        bool green;
        int message;
        bool disableLoad;
    };
    // The order of the checks matters where a row fits more than one rule. Region 14 without a
    // group (255) and with a closed port gives message 7, not 6, so the missing group is checked
    // before the port. Region 15 with group 0 still counts as set up, but region 16 with group 0
    // falls through to message 8.
    const Case cases[] = {
        {255, 255, 5, 0, true, true, 7, true},      // unset reader, whatever region and group
        {255, 255, 20, 255, false, true, 7, true},  // even with the port closed by a side file
        {0, 255, 2, 255, true, true, 7, true},      // no group, region up to 14
        {0, 0, 14, 255, false, true, 7, true},
        {0, 0, 5, 1, true, true, 5, false},  // set up reader
        {0, 0, 15, 0, true, true, 5, false},
        {0, 0, 5, 1, false, false, 6, false},  // side file closed the port
        {0, 0, 15, 255, false, false, 6, false},
        {0, 0, 20, 255, true, true, 8, false},  // otherwise
        {0, 0, 16, 0, true, true, 8, false},
        {0, 0, 15, 255, true, true, 8, false},
    };
    for (const auto& c : cases) {
        const auto state = connectState(c.s0, c.s1, c.region, c.group, c.portOpen);
        EXPECT_EQ(state.greenLight, c.green) << c.region << "/" << c.group;
        EXPECT_EQ(state.message, c.message) << c.region << "/" << c.group;
        EXPECT_EQ(state.disableLoadbutton, c.disableLoad) << c.region << "/" << c.group;
    }
}

}  // namespace
}  // namespace configuration
