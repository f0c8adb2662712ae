/*
 * Checks the validation of a saved parameter set: nine texts in a fixed order, each judged against
 * what the window's lists would offer. Most tests start from goodSet() or a full literal set, pass
 * it through lines() to give every value its line number, and inspect the refusals that
 * parameterSetRefusals() returns. Some lists depend on earlier fields: the region decides the
 * groups, the Wiegand choice the byte offsets, and the byte offset the bit offsets. The last two
 * tests cover the region list itself, as regionItems() parses it, and the narrower Wiegand check
 * for an identified kind of reader.
 */
#include "configuration/parameter_set_check.h"

#include <gtest/gtest.h>

#include <array>

namespace configuration {
namespace {

using Texts = std::array<std::string, 9>;

// A set that means what it says: the start-up page with region USA.
Texts goodSet() {
    // The order is fixed, as tests replace fields by index: power, sensitivity, region, group,
    // interval, Wiegand, RS485, byte offset, bit offset.
    return {"30", "85", "USA", "A", "0.5", "TID/WG34", "EPC+TID", "0", "1"};
}

// The value lines as a file puts them: the header on line 1, field k on line k + 2.
std::vector<parameter_set::ValueLine> lines(const Texts& texts, std::size_t count = 9) {
    // A count below 9 imitates a file that ends early; it must not exceed 9, the size of the
    // array.
    std::vector<parameter_set::ValueLine> values;
    for (std::size_t k = 0; k < count; ++k) values.push_back({texts[k], static_cast<int>(k) + 2});
    return values;
}

// The number is how many group letters a region offers, from "A" on: USA with 2 has A and B,
// Europe with 1 has only A.
const std::vector<RegionItem> kRegions{{"Europe", 1}, {"USA", 2}, {"Taiwan", 2}, {"Australia", 1}};

// The second and third sets sit on the edges of the ranges: power 0 and 34, sensitivity 49 and 90,
// interval 65.535 and 0. The last also takes byte offset 9, where the bit offset has to be 0.
TEST(ParameterSetCheck, ASetOfTheWindowsOwnValuesHasNoRefusal) {
    EXPECT_TRUE(parameterSetRefusals(lines(goodSet()), kRegions).empty());
    Texts oldStyle{"0", "49", "Europe", "A", "65.535", "WG26", "Not output", "0", "1"};
    EXPECT_TRUE(parameterSetRefusals(lines(oldStyle), kRegions).empty());
    Texts highest{"34", "90", "Taiwan", "B", "0", "EPC/WG26", "TID", "9", "0"};
    EXPECT_TRUE(parameterSetRefusals(lines(highest), kRegions).empty());
}

// Each case spoils one field of goodSet() and expects exactly one refusal. A bad region must
// therefore not bring a second refusal for its group, nor a bad Wiegand choice one for the offsets
// that follow it.
TEST(ParameterSetCheck, RefusesEveryValueTheWindowsListsDoNotHoldNamingKeyValueAndAllowed) {
    struct Case {
        int field;
        std::string value;
        std::string key;
        std::string allowed;
    };
    const Case cases[] = {
        {0, "35", "power", "0 to 34"},
        {0, "-1", "power", "0 to 34"},
        {1, "48", "sensitivity", "49 to 90"},
        {1, "91", "sensitivity", "49 to 90"},
        // Compared as AreacomboBox compares: exactly, case and spaces included.
        {2, "Atlantis", "region", "Europe, USA, Taiwan, Australia"},
        {2, "europe", "region", "Europe, USA, Taiwan, Australia"},
        {2, "EUROPE", "region", "Europe, USA, Taiwan, Australia"},
        {2, "Europe ", "region", "Europe, USA, Taiwan, Australia"},
        {2, "", "region", "Europe, USA, Taiwan, Australia"},
        {3, "C", "group", "A, B for USA"},
        {3, "a", "group", "A, B for USA"},
        {4, "soon", "interval", "seconds from 0 to 65.535"},
        {4, "65.536", "interval", "seconds from 0 to 65.535"},
        {4, "-0.5", "interval", "seconds from 0 to 65.535"},
        {5, "TID/WG35", "Wiegand",
         "EPC/WG26, EPC/WG34, EPC/WG66, TID/WG26, TID/WG34, TID/WG66, Not output, WG26, WG34"},
        {6, "EPC+TIDX", "RS485", "EPC+TID, EPC, TID, Not output"},
        {6, "epc", "RS485", "EPC+TID, EPC, TID, Not output"},
        // TID/WG34 offers byte offsets 0 to 8, and at 8 the bit offset 0 only.
        {7, "9", "Wiegand byte offset", "0, 1, 2, 3, 4, 5, 6, 7, 8 for TID/WG34"},
        {7, "01", "Wiegand byte offset", "0, 1, 2, 3, 4, 5, 6, 7, 8 for TID/WG34"},
        {8, "8", "Wiegand bit offset", "0, 1, 2, 3, 4, 5, 6, 7 at byte offset 0"},
    };
    for (const Case& c : cases) {
        Texts texts = goodSet();
        texts[static_cast<std::size_t>(c.field)] = c.value;
        const auto refusals = parameterSetRefusals(lines(texts), kRegions);
        // Stops the test here when the count is wrong, because refusals[0] is read next.
        ASSERT_EQ(refusals.size(), 1u) << c.value;
        EXPECT_EQ(refusals[0].line, c.field + 2) << c.value;
        EXPECT_EQ(refusals[0].key, c.key) << c.value;
        EXPECT_EQ(refusals[0].value, c.value);
        EXPECT_EQ(refusals[0].allowed, c.allowed) << c.value;
    }
}

// Only the number of refusals is compared, so the texts streamed on failure are what identifies
// the case. With EPC/WG66, byte 4 and bit 1 are refused once for the bit offset, while byte 4 and
// bit 0 pass.
TEST(ParameterSetCheck, ListsFollowTheValuesAppliedBeforeThem) {
    struct Case {
        Texts texts;
        std::size_t refusals;
    };
    const Case cases[] = {
        // A region of one group offers "A" only; Taiwan offers "B".
        {{"30", "85", "Europe", "B", "0", "TID/WG34", "EPC+TID", "0", "1"}, 1},
        {{"30", "85", "Taiwan", "B", "0", "TID/WG34", "EPC+TID", "0", "1"}, 0},
        // WG66 offers byte offsets 0 to 4; at 4 the bit offset is 0 only.
        {{"30", "85", "USA", "A", "0", "EPC/WG66", "EPC", "5", "0"}, 1},
        {{"30", "85", "USA", "A", "0", "EPC/WG66", "EPC", "4", "1"}, 1},
        {{"30", "85", "USA", "A", "0", "EPC/WG66", "EPC", "4", "0"}, 0},
        // A choice with no offset list of its own keeps any the page's lists hold.
        {{"30", "85", "USA", "A", "0", "Not output", "EPC", "9", "7"}, 0},
        {{"30", "85", "USA", "A", "0", "Not output", "EPC", "10", "0"}, 1},
        // An old-style reader's set may hold no RS485 choice; any other set must.
        {{"30", "85", "USA", "A", "0", "WG34", "", "0", "1"}, 0},
        {{"30", "85", "USA", "A", "0", "TID/WG34", "", "0", "1"}, 1},
        {{"30", "85", "USA", "A", "0", "Not output", "", "0", "1"}, 1},
        // A refused region offers no group letters to judge the group by: one refusal.
        {{"30", "85", "Mars", "Q", "0", "TID/WG34", "EPC+TID", "0", "1"}, 1},
    };
    for (const Case& c : cases) {
        const auto refusals = parameterSetRefusals(lines(c.texts), kRegions);
        EXPECT_EQ(refusals.size(), c.refusals)
            << c.texts[2] << " " << c.texts[3] << " " << c.texts[5] << " " << c.texts[7] << "/"
            << c.texts[8];
    }
}

TEST(ParameterSetCheck, EveryFaultIsNamedInTheFilesOrderAndMissingFieldsLast) {
    Texts texts{"40", "85", "europe", "A", "0", "TID/WG34", "Nothing", "0", "1"};
    // Only seven lines are passed, so both offsets are missing even though the array holds them.
    // The five refusals are three bad values and two missing fields; the group goes unjudged
    // because its region is refused.
    const auto refusals = parameterSetRefusals(lines(texts, 7), kRegions);
    ASSERT_EQ(refusals.size(), 5u);
    EXPECT_EQ(refusals[0].key, "power");
    EXPECT_EQ(refusals[1].key, "region");
    EXPECT_EQ(refusals[2].key, "RS485");
    EXPECT_EQ(refusals[3].key, "Wiegand byte offset");
    // A missing field has no line in the file, which 0 stands for.
    EXPECT_EQ(refusals[3].line, 0);
    EXPECT_EQ(refusals[4].key, "Wiegand bit offset");
    // The message names the field twice: by the refusal's own key and, in parentheses, by the key
    // used in the file.
    EXPECT_EQ(
        refusalText(refusals[1]),
        "region \"europe\" (key 地區) is not allowed; allowed: Europe, USA, Taiwan, Australia");
    EXPECT_EQ(refusalText(refusals[3]),
              "Wiegand byte offset (key Byte) is missing: the set has fewer than nine values");
}

TEST(ParameterSetCheck, AValueBeyondThePagesBufferIsRefusedEvenWhenItsStartFits) {
    Texts texts = goodSet();
    // 3 bytes plus 47 zeros make 50, one more than allowed. As a number the text is still 0.5, so
    // a range check alone would accept it.
    texts[4] = "0.5" + std::string(47, '0');  // 50 bytes; "0.5000..." is a delay
    const auto refusals = parameterSetRefusals(lines(texts), kRegions);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].allowed, "at most 49 bytes");
}

// The list holds the name in UTF-8 and the set holds it as raw Big5 bytes, so comparing them
// unconverted would refuse a valid region. Group "A" stays valid because the region has one group.
TEST(ParameterSetCheck, ValuesAreComparedAfterTheirBig5Conversion) {
    const std::vector<RegionItem> regions{{"台灣", 1}};
    Texts texts = goodSet();
    texts[2] = "\xA5\x78\xC6\x57";  // 台灣 in Big5
    EXPECT_TRUE(parameterSetRefusals(lines(texts), regions).empty());
}

TEST(ParameterSetCheck, RegionListIsTheWindowsWithOneGroupWhereAreaIniGivesNone) {
    // The text before the first parenthesis yields no region, a missing number counts as 1, and a
    // number may have several digits, as 12 shows.
    const auto items = regionItems("I000(Europe,1)(USA,2)(Australia)(India,12)\r\n");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, "Europe");
    EXPECT_EQ(items[1].groupCount, 2);
    EXPECT_EQ(items[2].name, "Australia");
    EXPECT_EQ(items[2].groupCount, 1);
    EXPECT_EQ(items[3].groupCount, 12);
    EXPECT_TRUE(regionItems("").empty());
    Texts texts = goodSet();
    // With no regions listed no name can match, so even the good set is refused, once, and the
    // allowed text says why instead of showing an empty list.
    const auto refusals = parameterSetRefusals(lines(texts), regionItems(""));
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].allowed, "a region of area.ini (it lists none)");
}

// An empty result means accepted; otherwise the result is the list of choices for that kind of
// reader. The general check takes both styles, so only this one tells them apart. SupportedNeither
// gets no refusal even for WG34.
TEST(ParameterSetCheck, WiegandChoiceMustBeOneOfTheIdentifiedReadersKind) {
    struct Case {
        ReaderKind kind;
        const char* wiegand;
        bool refused;
    };
    const Case cases[] = {
        {ReaderKind::NewStyle, "TID/WG34", false},  {ReaderKind::NewStyle, "Not output", false},
        {ReaderKind::NewStyle, "WG34", true},       {ReaderKind::NewStyle, "WG26", true},
        {ReaderKind::OldStyle, "WG26", false},      {ReaderKind::OldStyle, "EPC/WG26", true},
        {ReaderKind::OldStyle, "Not output", true}, {ReaderKind::SupportedNeither, "WG34", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!wiegandRefusalFor(c.kind, c.wiegand).empty(), c.refused) << c.wiegand;
    }
    EXPECT_EQ(wiegandRefusalFor(ReaderKind::OldStyle, "TID/WG34"), "WG26, WG34");
}

}  // namespace
}  // namespace configuration
