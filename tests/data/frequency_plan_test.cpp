/*
 * Checks how region plans are read from scrambled text, using small files that the tests write as
 * plain words and scramble themselves. Words such as F2A(902750) give the frequencies of region
 * character 2 and group A, and a word such as F2Freq=902250~927750 sets the bounds for the plan
 * words after it. File order therefore matters, and a plan word with no bounds word before it gets
 * 0 and 0. The later tests pin the limits on bound texts, frequencies per word and word length.
 */
#include "data/frequency_plan.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_side_files.h"

namespace {

using frequency_plan::PlanFrequency;

// A file as stored: every word scrambled, separators plain.
std::string stored(std::initializer_list<std::string_view> lines) {
    std::string file;
    for (std::string_view line : lines) {
        std::size_t at = 0;
        while (at < line.size()) {
            // Separators are copied unscrambled because the reader splits the file into words
            // first. When no separator is left, substr stops at the end of the line by itself.
            const std::size_t end = line.find_first_of(" \t\r\v\f", at);
            const std::string_view word = line.substr(at, end - at);
            file += frequency_plan::scrambleWord(word);
            if (end == std::string_view::npos) break;
            file += line[end];
            at = end + 1;
        }
        file += '\n';
    }
    return file;
}

TEST(FrequencyPlan, RegionCharacterIsTheFirstHexDigitOfTheCode) {
    const struct {
        std::uint32_t code;
        char character;
    } cases[] = {{0, '0'},  {2, '2'},  {10, 'A'},  {15, 'F'},
                 {16, '1'}, {26, '1'}, {255, 'F'}, {4096, '1'}};
    // In hexadecimal 26 is 1A, 255 is FF and 4096 is 1000, so only the first digit is kept. Codes
    // above 15 therefore share a character with a lower code.
    for (const auto& c : cases) {
        EXPECT_EQ(frequency_plan::regionCharacter(c.code), c.character) << c.code;
    }
}

TEST(FrequencyPlan, ScramblingKeepsWordsFreeOfSeparatorsAndRestoresThem) {
    std::string printable;
    // The range runs over all printable ASCII characters except the space, which cannot be part of
    // a word.
    for (char c = '!'; c <= '~'; ++c) printable += c;
    const std::string scrambled = frequency_plan::scrambleWord(printable);
    for (char c : scrambled) {
        EXPECT_EQ(std::string_view(" \t\r\n\v\f").find(c), std::string_view::npos);
        EXPECT_NE(c, '\0');
    }
    EXPECT_EQ(frequency_plan::restoreWord(scrambled), printable);
}

TEST(FrequencyPlan, StoredWordsOfEarlierFilesStillRestore) {
    // "F2A(902750)" as the delivered area.bin stores it; a changed offset would break every
    // file already in the field.
    EXPECT_EQ(frequency_plan::restoreWord("\x95\x81\x90\x77\x88\x7F\x81\x86\x84\x7F\x78"),
              "F2A(902750)");
}

TEST(FrequencyPlan, HandsOverTheRegionAndGroupsFrequenciesWithTheirBounds) {
    const std::string file = stored(
        {"F2Freq=902250~927750", "F2A(902750)(915250)", "F2B(902750) F3A(915250)", "F2A(928250)"});
    const std::vector<PlanFrequency> expected{
        {902750, 902250, 927750}, {915250, 902250, 927750}, {928250, 902250, 927750}};
    // Plan words on different lines join into one plan in file order, while the F2B and F3A words
    // between them are passed over.
    EXPECT_EQ(frequency_plan::readPlan(file, 2, 'A'), expected);
    EXPECT_EQ(frequency_plan::readPlan(file, 2, 'B'),
              (std::vector<PlanFrequency>{{902750, 902250, 927750}}));
    // F3A comes before any F3Freq word, so its bounds are 0 and 0.
    EXPECT_EQ(frequency_plan::readPlan(file, 3, 'A'), (std::vector<PlanFrequency>{{915250, 0, 0}}));
    EXPECT_TRUE(frequency_plan::readPlan(file, 2, 'C').empty());
}

TEST(FrequencyPlan, BoundsCarryOverUntilTheNextBoundsWord) {
    const std::string file =
        stored({"F1Freq=916700~920900", "F1A(916800)", "F1Freq=900000~999999 F1A(950000)"});
    // The bounds set on the first line still hold on the second. The next bounds word replaces
    // them for 950000 but leaves 916800 as it was.
    const std::vector<PlanFrequency> expected{{916800, 916700, 920900}, {950000, 900000, 999999}};
    EXPECT_EQ(frequency_plan::readPlan(file, 1, 'A'), expected);
    // Region 26 is written "1" too, so it sees region 1's words.
    EXPECT_EQ(frequency_plan::readPlan(file, 26, 'A'), expected);
}

TEST(FrequencyPlan, BoundTextsAreSixCharactersAtMost) {
    const struct {
        const char* word;
        std::uint32_t lower;
        std::uint32_t upper;
    } cases[] = {
        {"F5Freq=9200001~9280009(1)", 920000, 928000},  // longer texts are cut at six
        {"F5Freq=920~92(1)", 920, 92},                  // shorter ones end at the word's end
        {"F5Freq=abc~(1)", 0, 0},
        {"F5Freq=1=2~3~4(1)", 2, 4},  // the last "=" and "~" count
        {"F5Freq(1)", 0, 0},
    };
    for (const auto& c : cases) {
        // The "(1)" at the end of the bounds word gives one frequency by itself, which carries the
        // bounds of that same word and lets the test read them back.
        const auto plan = frequency_plan::readPlan(stored({c.word}), 5, 'A');
        ASSERT_EQ(plan.size(), 1u) << c.word;
        EXPECT_EQ(plan[0].lowerBound, c.lower) << c.word;
        EXPECT_EQ(plan[0].upperBound, c.upper) << c.word;
    }
}

TEST(FrequencyPlan, FrequenciesReadAsFarAsTheyHaveDigits) {
    const std::string file = stored({"F0A(865700x)(abc)()(99999999999)(86((866300)"});
    // The five results come from 865700x, abc, the empty group, the number that is too large and
    // 866300. The large one is held at the 32-bit maximum, and the unclosed 86 is dropped when a
    // new bracket opens.
    const std::vector<std::uint32_t> expected{865700, 0, 0, 4294967295u, 866300};
    std::vector<std::uint32_t> read;
    for (const auto& f : frequency_plan::readPlan(file, 0, 'A')) read.push_back(f.frequency);
    EXPECT_EQ(read, expected);
}

TEST(FrequencyPlan, APlanWordGivesAtMost101Frequencies) {
    std::string word = "F2A";
    for (int k = 0; k < 120; ++k) word += "(" + std::to_string(902000 + k) + ")";
    const auto plan = frequency_plan::readPlan(stored({word}), 2, 'A');
    ASSERT_EQ(plan.size(), 101u);
    // The values start at 902000, so the 101st and last one kept is 902100.
    EXPECT_EQ(plan.back().frequency, 902100u);
}

TEST(FrequencyPlan, AWordIsCutAt49999Bytes) {
    // The parts add up to 6 + 49990 + 3 = 49999 bytes. The extra y makes 50000, which cuts off the
    // last bracket, and an unclosed group does not count.
    std::string word = "F2A(1)" + std::string(49999 - 6 - 3, 'x') + "(2)";
    ASSERT_EQ(word.size(), 49999u);
    EXPECT_EQ(frequency_plan::readPlan(stored({word}), 2, 'A').size(), 2u);
    word.insert(6, "y");
    EXPECT_EQ(frequency_plan::readPlan(stored({word}), 2, 'A').size(), 1u);
}

TEST(FrequencyPlan, WordsSplitAtEveryWhiteSpaceAndEndAtAZeroByte) {
    const std::string file =
        stored({"F2A(1)\tF2A(2)\rF2A(3)\vF2A(4)\fF2A(5) F2A(6)"}) +
        frequency_plan::scrambleWord("F2A(7)") + '\0' + frequency_plan::scrambleWord("(8)") + "\n" +
        frequency_plan::scrambleWord("F2A(9)") +
        static_cast<char>(frequency_plan::kScrambleOffset) + frequency_plan::scrambleWord("(10)");
    std::vector<std::uint32_t> read;
    for (const auto& f : frequency_plan::readPlan(file, 2, 'A')) read.push_back(f.frequency);
    EXPECT_EQ(read, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 9}));
}

TEST(FrequencyPlan, EmptyOrForeignBytesGiveNoPlan) {
    EXPECT_TRUE(frequency_plan::readPlan("", 2, 'A').empty());
    EXPECT_TRUE(frequency_plan::readPlan("F2A(902750)", 2, 'A').empty());  // not scrambled
    EXPECT_TRUE(frequency_plan::readPlan(std::string(1000, '\xFF'), 2, 'A').empty());
}

TEST(FrequencyPlan, ReadabilityNeedsAFirstLine) {
    test_side_files::TempDir dir;
    EXPECT_FALSE(frequency_plan::isReadable(dir.path() / "area.bin"));
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is checked. An empty file exists but has no first line.
    std::ofstream(dir.path() / "area.bin", std::ios::binary) << "";
    EXPECT_FALSE(frequency_plan::isReadable(dir.path() / "area.bin"));
    std::ofstream(dir.path() / "area.bin", std::ios::binary) << stored({"F2A(1)"});
    EXPECT_TRUE(frequency_plan::isReadable(dir.path() / "area.bin"));
}

}  // namespace
