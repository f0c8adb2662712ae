// SPDX-License-Identifier: Apache-2.0
// The side files as delivered, read back through the tool's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "data/area_ini.h"
#include "data/big5.h"
#include "data/frequency_plan.h"
#include "data/parameter_set.h"
#include "data/side_file.h"
#include "data/text_groups.h"
#include "tests/support/test_side_files.h"

namespace {

// A file that cannot be read marks the running test as failed but still gives back an empty
// string. ADD_FAILURE is used because the ASSERT macros need a function that returns void, and the
// fixture's members can be built either way.
std::string bytesOf(const std::filesystem::path& file) {
    auto bytes = side_file::readBytes(file);
    if (!bytes) ADD_FAILURE() << "cannot read " << file;
    return bytes.value_or("");
}

// Google Test builds a new fixture for each test, so each one reads both files afresh. Members are
// initialised in the order they are declared: contents is read from ini, so ini has to stay above
// it.
class DeliveredSideFiles : public ::testing::Test {
protected:
    std::string ini = bytesOf(test_side_files::deliveredAreaIni());
    std::string bin = bytesOf(test_side_files::deliveredAreaBin());
    area_ini::StartupContents contents = area_ini::readStartup(ini);
};

TEST_F(DeliveredSideFiles, ListSixteenRegionsWithTheBuiltInNames) {
    // The checks below index the list up to code 15, so a shorter list has to end the test here.
    ASSERT_EQ(contents.regionNames.size(), 16u);
    // Codes 11 to 14 are left out because they have no built-in name. The next test looks them up
    // under whatever names the file gives them.
    const std::pair<int, const char*> builtIn[] = {
        {0, "Europe"},    {1, "Japan"},       {2, "USA"},       {3, "China"},
        {4, "Korea"},     {5, "Taiwan"},      {6, "Indonesia"}, {7, "Malaysia"},
        {8, "Singapore"}, {9, "SouthAfrica"}, {10, "Brav"},     {15, "Quorin"}};
    for (const auto& [code, name] : builtIn) {
        EXPECT_EQ(contents.regionNames[code], name) << code;
    }
    // A set drops duplicates, so a size of 16 shows that no two regions share a name. With a
    // shared name, a lookup by name could give only one of the two codes.
    std::set<std::string> distinct(contents.regionNames.begin(), contents.regionNames.end());
    EXPECT_EQ(distinct.size(), 16u);
    for (const auto& name : contents.regionNames) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_of(" \t"), std::string::npos) << name;
    }
}

TEST_F(DeliveredSideFiles, RegionsWithoutBuiltInNamesAreFoundByName) {
    // Each name is taken from the file and sent both ways, name to code and code to name. The text
    // must equal the bare name, so these four regions must also have no ",count" behind it; a
    // region with a band count would give its name, a comma and the number.
    for (std::uint32_t code = 11; code <= 14; ++code) {
        const std::string& name = contents.regionNames[code];
        EXPECT_EQ(area_ini::regionCodeForName(ini, name), code) << name;
        EXPECT_EQ(area_ini::regionTextForCode(ini, code), name);
        EXPECT_EQ(area_ini::regionTextForCode(ini, code, area_ini::kWriteWordTable), name);
    }
}

TEST_F(DeliveredSideFiles, EveryAnnouncedGroupHasAPlanInsideItsBounds) {
    for (std::uint32_t code = 0; code < contents.regionNames.size(); ++code) {
        // A band count of 0 still means one group. A count of 0 therefore checks group A and
        // expects nothing for B, while a count of 2 checks A and B and expects nothing for C.
        const int groups = std::max(contents.band[code], 1);
        for (int group = 0; group < groups; ++group) {
            const char letter = static_cast<char>('A' + group);
            const auto plan = frequency_plan::readPlan(bin, code, letter);
            SCOPED_TRACE(contents.regionNames[code] + " group " + letter);
            // An empty plan would let the loop over its frequencies pass without checking
            // anything.
            ASSERT_FALSE(plan.empty());
            EXPECT_LE(plan.size(), 86u);
            for (const auto& f : plan) {
                // readPlan gives the bounds 0 and 0 when no bounds word comes before the plan
                // word, so this also shows that the file has its bounds words in the right order.
                EXPECT_GT(f.lowerBound, 0u);
                EXPECT_GE(f.frequency, f.lowerBound);
                EXPECT_LE(f.frequency, f.upperBound);
            }
        }
        // The letter after the last group must have no plan, which makes the announced count exact
        // and not just a lower limit.
        EXPECT_TRUE(frequency_plan::readPlan(bin, code, static_cast<char>('A' + groups)).empty());
    }
}

// Drops the bounds so that a plan can be compared with a plain list. The order of the plan is kept
// and is part of the comparison.
std::vector<std::uint32_t> frequencies(const std::vector<frequency_plan::PlanFrequency>& plan) {
    std::vector<std::uint32_t> values;
    for (const auto& f : plan) values.push_back(f.frequency);
    return values;
}

// Both ends are included when the span is a multiple of the step: 902750 to 927250 by 500 gives 50
// values, and 920625 to 924375 by 250 gives 16. The step must not be 0, or the loop would not end.
std::vector<std::uint32_t> channels(std::uint32_t first, std::uint32_t last, std::uint32_t step) {
    std::vector<std::uint32_t> values;
    for (std::uint32_t f = first; f <= last; f += step) values.push_back(f);
    return values;
}

TEST_F(DeliveredSideFiles, PlansFollowTheRealBands) {
    EXPECT_EQ(frequencies(frequency_plan::readPlan(bin, 2, 'A')), channels(902750, 927250, 500));
    EXPECT_EQ(frequencies(frequency_plan::readPlan(bin, 0, 'A')),
              (std::vector<std::uint32_t>{865700, 866300, 866900, 867500}));
    EXPECT_EQ(frequencies(frequency_plan::readPlan(bin, 3, 'A')), channels(920625, 924375, 250));
}

TEST_F(DeliveredSideFiles, HoldAllMessagesAndLabelsOfEveryLanguage) {
    // These numbers are empty in all three languages. The check below works both ways: it fails
    // for a listed message that has text and for an unlisted one that has none.
    const std::set<int> neverShown{19, 20, 43, 44, 54, 55, 56, 59, 60};
    for (std::size_t language = 0; language < 3; ++language) {
        SCOPED_TRACE("language " + std::to_string(language));
        for (int n = 0; n < 61; ++n) {
            EXPECT_EQ(contents.messages[language][n].empty(), neverShown.count(n) == 1) << n;
        }
        EXPECT_EQ(contents.messages[language][0], "Quellmark");
        const auto labels = area_ini::readLabels(ini, static_cast<std::uint32_t>(language));
        // The loops below index up to label 66, so the size has to be right before they run.
        ASSERT_EQ(labels.size(), 67u);
        for (int k = 0; k <= 36; ++k) EXPECT_FALSE(labels[k].empty()) << k;
        // These labels are empty but still take up their numbers. Leaving their groups out of the
        // file would move labels 43 to 66 down by six.
        for (int k = 37; k <= 42; ++k) EXPECT_TRUE(labels[k].empty()) << k;
        for (int k = 43; k <= 66; ++k) EXPECT_FALSE(labels[k].empty()) << k;
    }
    // The labels read at start-up are those of language 0.
    EXPECT_EQ(contents.labels, area_ini::readLabels(ini, 0));
}

TEST_F(DeliveredSideFiles, CarryTheBuiltInHintsInEnglishAndChinese) {
    const char* english[] = {
        "Please return to set page and select EPC output in RS485 options.",
        "Please return to set page and select TID output in RS485 options.",
        "Please return to set page and select EPC/TID output in RS485 options."};
    const char* chinese[] = {"請將RS485設定改EPC輸出", "請將RS485設定改TID輸出",
                             "請將RS485設定改EPC/TID輸出"};
    const auto labels1 = area_ini::readLabels(ini, 1);
    const auto labels2 = area_ini::readLabels(ini, 2);
    // Each hint is stored twice, as a message from number 25 and as a label from number 43: box 2
    // is message 27 and label 45. The stored bytes are Big5, so they are converted before they are
    // compared with the UTF-8 literals.
    for (int box = 0; box < 3; ++box) {
        EXPECT_EQ(big5::toUtf8(contents.messages[1][25 + box]), english[box]);
        EXPECT_EQ(big5::toUtf8(labels1.at(43 + box)), english[box]);
        EXPECT_EQ(big5::toUtf8(contents.messages[2][25 + box]), chinese[box]);
        EXPECT_EQ(big5::toUtf8(labels2.at(43 + box)), chinese[box]);
    }
}

TEST_F(DeliveredSideFiles, ConvertWithoutAStandInCharacter) {
    // These three bytes are U+FFFD in UTF-8, the replacement character. The whole file is
    // converted at once, so text that no other test looks at is covered too.
    EXPECT_EQ(big5::toUtf8(ini).find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(big5::toUtf8(contents.labels.at(31)), "←選擇韌體更新檔");
}

TEST(DeliveredFactorySet, LoadsTheStartUpValuesInsideThePagesRanges) {
    const auto loaded =
        parameter_set::load(test_side_files::deliveredIniIni(), parameter_set::Source::Factory);
    // The lines below dereference the result, so a failed load has to end the test here.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->power, 30);
    EXPECT_EQ(loaded->sensitivity, 85);
    EXPECT_EQ(loaded->region, "Taiwan");
    EXPECT_EQ(loaded->group, "A");
    // A factory set has its interval read as an integer, so this text shows the value after that
    // conversion. The byte comparison further down is what pins the text in the file itself.
    EXPECT_EQ(loaded->interval, "0");
    EXPECT_EQ(loaded->wiegand, "TID/WG34");
    EXPECT_EQ(loaded->rs485, "EPC+TID");
    EXPECT_EQ(loaded->byteOffset, "0");
    EXPECT_EQ(loaded->bitOffset, "1");
    // The file is in the saved format, byte for byte.
    EXPECT_EQ(bytesOf(test_side_files::deliveredIniIni()),
              parameter_set::format({30, 85, "Taiwan", "A", "0", "TID/WG34", "EPC+TID", "0", "1"}));
}

TEST(TestAreaIni, NamesEveryMessageAndLabelAndMirrorsTheDeliveredRegions) {
    const std::string test = bytesOf(test_side_files::testAreaIni());
    const auto contents = area_ini::readStartup(test);
    const auto delivered = area_ini::readStartup(bytesOf(test_side_files::deliveredAreaIni()));
    // The test file has texts of its own but must keep the delivered regions and band counts, so
    // that tests using it see the same regions as the real program.
    EXPECT_EQ(contents.regionNames, delivered.regionNames);
    EXPECT_EQ(contents.band, delivered.band);
    for (int language = 0; language < 3; ++language) {
        for (int n = 0; n < 61; ++n) {
            // The table is indexed by language and then number, while the helper takes the number
            // first.
            EXPECT_EQ(big5::toUtf8(contents.messages[language][n]),
                      test_side_files::expectedMessageText(n, language));
        }
        const auto labels = area_ini::readLabels(test, static_cast<std::uint32_t>(language));
        ASSERT_EQ(labels.size(), 67u);
        for (int k = 0; k < 67; ++k) {
            EXPECT_EQ(big5::toUtf8(labels[k]), test_side_files::expectedLabelText(k, language));
        }
    }
    // The loops only show that the helper and the file agree with each other. These two literals
    // pin the helper's own wording, and the first one also has a comma inside a message.
    EXPECT_EQ(test_side_files::expectedMessageText(7, 1), "E7 head,E7 tail");
    EXPECT_EQ(test_side_files::expectedLabelText(4, 0), "L0-4");
}

TEST(TestAreaIni, CopiesChosenSideFilesUnderTheirProgramNames) {
    test_side_files::TempDir dir;
    test_side_files::copySideFiles(
        dir.path(), {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin,
                     test_side_files::SideFile::IniIni});
    EXPECT_EQ(bytesOf(dir.path() / "area.ini"), bytesOf(test_side_files::testAreaIni()));
    EXPECT_EQ(bytesOf(dir.path() / "area.bin"), bytesOf(test_side_files::deliveredAreaBin()));
    EXPECT_EQ(bytesOf(dir.path() / "ini.ini"), bytesOf(test_side_files::deliveredIniIni()));
    // Both the test file and the delivered one are copied to the name area.ini, so this second
    // call has to replace the copy made by the first.
    test_side_files::copySideFiles(dir.path(), {test_side_files::SideFile::DeliveredAreaIni});
    EXPECT_EQ(bytesOf(dir.path() / "area.ini"), bytesOf(test_side_files::deliveredAreaIni()));
}

}  // namespace

namespace {

// Groups on the lines of one prefix, over the whole file: what the readers number.
std::size_t groupCount(std::string_view file, std::string_view prefix) {
    std::size_t count = 0;
    // Several lines may share a prefix, and their groups are added up. Empty groups count as well,
    // since the 67 labels of a language include the empty ones from 37 to 42.
    for (std::string_view line : text_groups::linesOf(file, area_ini::kMaxLineBytes)) {
        if (line.starts_with(prefix)) count += text_groups::groupsOf(line).size();
    }
    return count;
}

TEST_F(DeliveredSideFiles, NumberExactly61MessagesAnd67LabelsInEachLanguage) {
    // A group too many would shift every later number and drop the last ones silently.
    for (const char* prefix : {"M00", "M01", "M02"}) {
        EXPECT_EQ(groupCount(ini, prefix), 61u) << prefix;
    }
    for (const char* prefix : {"L00", "L01", "L02"}) {
        EXPECT_EQ(groupCount(ini, prefix), 67u) << prefix;
    }
    // All sixteen region names stand on lines that begin with I000, and no line beginning with
    // I001 may add another.
    EXPECT_EQ(groupCount(ini, "I000"), 16u);
    EXPECT_EQ(groupCount(ini, "I001"), 0u);
}

TEST_F(DeliveredSideFiles, WordReadersSeeTheRegionsTheStartUpReadingLists) {
    // Any word that begins with "I000" counts, wherever it stands: a comment must not add one.
    for (std::uint32_t code = 0; code < contents.regionNames.size(); ++code) {
        for (const auto table : {area_ini::kReadWordTable, area_ini::kWriteWordTable}) {
            const std::string text = area_ini::regionTextForCode(ini, code, table);
            // The text is the name alone, or the name, a comma and the band count when that count
            // is not 0. A count of 2 gives the name followed by ",2", so cutting at the first
            // comma leaves the name in both cases.
            EXPECT_EQ(text.substr(0, text.find(',')), contents.regionNames[code]) << code;
            const std::string count =
                contents.band[code] == 0 ? "" : "," + std::to_string(contents.band[code]);
            EXPECT_EQ(text, contents.regionNames[code] + count) << code;
        }
    }
    // 16 is the first code after the last region, and it gives an empty text.
    EXPECT_EQ(area_ini::regionTextForCode(ini, 16), "");
}

template <typename T>
bool isPrefixOf(const std::vector<T>& part, const std::vector<T>& whole) {
    // The size is compared first because std::equal takes its length from part alone and would
    // read past the end of a shorter whole. An empty part is a prefix of everything.
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST_F(DeliveredSideFiles, FilesCutAtAnyByteGiveOnlyTheirLeadingEntries) {
    // A group only counts once closed, so a cut file never yields a cut or invented entry.
    for (std::size_t cut = 0; cut <= ini.size(); cut += 37) {
        const std::string_view part = std::string_view(ini).substr(0, cut);
        const auto read = area_ini::readStartup(part);
        // Names and labels are lists that grow with the file, so a cut may only make them shorter.
        // Messages sit in fixed slots, so there a cut shows as an empty text and not as a missing
        // entry.
        ASSERT_TRUE(isPrefixOf(read.regionNames, contents.regionNames)) << cut;
        ASSERT_TRUE(isPrefixOf(read.labels, contents.labels)) << cut;
        for (std::size_t language = 0; language < 3; ++language) {
            for (std::size_t n = 0; n < 61; ++n) {
                const std::string& message = read.messages[language][n];
                ASSERT_TRUE(message.empty() || message == contents.messages[language][n]) << cut;
            }
        }
    }
    const auto usa = frequency_plan::readPlan(bin, 2, 'A');
    for (std::size_t cut = 0; cut <= bin.size(); cut += 7) {
        const auto plan = frequency_plan::readPlan(std::string_view(bin).substr(0, cut), 2, 'A');
        ASSERT_TRUE(isPrefixOf(plan, usa)) << cut;
    }
}

TEST(DeliveredReaders, BinaryNoiseGivesBoundedTablesAndNoCrash) {
    // The seed is fixed and the standard defines what mt19937 produces, so every run reads the
    // same noise and a failure can be repeated.
    std::mt19937 random(20261220);
    std::string noise(256 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    // The starts I000(, L00( and M01( open a group and x= opens a value, so that the noise also
    // lands inside an entry. The empty start leaves the noise as it is.
    for (const char* start : {"", "I000(", "L00(", "M01(", "F2A(", "x="}) {
        const std::string bytes = start + noise;
        const auto contents = area_ini::readStartup(bytes);
        EXPECT_LE(contents.regionNames.size(), area_ini::kMaxRegions);
        EXPECT_LE(contents.labels.size(), area_ini::kMaxLabels);
        for (const auto& name : contents.regionNames) {
            EXPECT_LE(name.size(), area_ini::kMaxRegionNameBytes);
        }
        EXPECT_LE(area_ini::regionTextForCode(bytes, 0).size(), 49u);
        // Whatever the noise holds, the code must stay below the region limit.
        EXPECT_LT(area_ini::regionCodeForName(bytes, "Europe"), area_ini::kMaxRegions);
        const auto values = parameter_set::readValues(bytes);
        EXPECT_LE(values.size(), 9u);
        // A value beyond the 49-byte buffer never reaches the page.
        const auto loaded = parameter_set::interpret(values, parameter_set::Source::Factory);
        // The flags stand in the order of the value lines, so present[k] belongs to values[k].
        // There are nine of them, and readValues gives nine values at most, so the index stays
        // inside the array.
        const bool present[] = {
            loaded.power.has_value(), loaded.sensitivity.has_value(), loaded.region.has_value(),
            loaded.group.has_value(), loaded.interval.has_value(),    loaded.wiegand.has_value(),
            loaded.rs485.has_value(), loaded.byteOffset.has_value(),  loaded.bitOffset.has_value()};
        for (size_t field = 0; field < values.size(); ++field) {
            if (present[field]) {
                EXPECT_LE(values[field].size(), 49u) << field;
            }
        }
        for (const auto& f : frequency_plan::readPlan(bytes, 2, 'A')) {
            // A bound is read from six characters at most, so it cannot exceed 999999. A frequency
            // has no such limit and is not checked here.
            EXPECT_LE(f.lowerBound, 999999u);
            EXPECT_LE(f.upperBound, 999999u);
        }
        EXPECT_NE(big5::toUtf8(bytes).size(), 0u);
    }
}

}  // namespace
