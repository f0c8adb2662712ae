/*
 * Checks how the text of an area file turns into region names, counts, labels and messages, and
 * how region codes and texts are looked up in it. Two ways of reading are covered, and they must
 * not be mixed up. readStartup and readLabels work on whole lines and keep spaces inside a group,
 * while the word reader splits at spaces, so the same line can give different entries. Inputs are
 * mostly literal strings built to reach a table size or a parsing rule exactly. Texts are compared
 * as raw bytes, without conversion to UTF-8.
 */
#include "data/area_ini.h"

#include <gtest/gtest.h>

#include <fstream>

#include "data/side_file.h"
#include "tests/support/test_side_files.h"

namespace {

using area_ini::readStartup;

TEST(AreaIniStartup, RegionNamesAreCutAtTheCommaAndCountsFillBand) {
    const auto contents = readStartup(
        "I000(Europe,2)(Japan,12)(USA)(China,)(Korea,x)(Taiwan,3x)(Brav,07)(Q,9)(Z,99)\n");
    const std::vector<std::string> names{"Europe", "Japan", "USA", "China", "Korea",
                                         "Taiwan", "Brav",  "Q",   "Z"};
    EXPECT_EQ(contents.regionNames, names);
    // The count is the run of digits right after the comma. "3x" gives 3 and "07" gives 7, while a
    // missing, empty or non-numeric count gives 0.
    const std::int32_t counts[] = {2, 12, 0, 0, 0, 3, 7, 9, 99};
    for (std::size_t k = 0; k < std::size(counts); ++k) {
        EXPECT_EQ(contents.band[k], counts[k]) << names[k];
    }
    // The nine groups fill entries 0 to 8, so the entry after the last region must still be zero.
    EXPECT_EQ(contents.band[9], 0);
}

TEST(AreaIniStartup, LinesWithTheSamePrefixContinueTheirNumbering) {
    const auto bytes = side_file::readBytes(QUELLMARK_DATA_FIXTURES "/two_line_regions.ini");
    // The contents are dereferenced below, so the test has to stop here if the fixture file could
    // not be read.
    ASSERT_TRUE(bytes);
    const auto contents = readStartup(*bytes);
    const std::vector<std::string> names{"\xBC\xDA\xAC\x77", "Japan", "USA", "\xA5\x78\xC6\x57"};
    EXPECT_EQ(contents.regionNames, names);
    EXPECT_EQ(contents.band[0], 2);
    EXPECT_EQ(contents.band[1], 12);
    EXPECT_EQ(contents.band[2], 0);
    EXPECT_EQ(contents.band[3], 1);
    // The empty group blanks label 1 and still takes its number; L01 is not read at start-up.
    const std::vector<std::string> labels{"\xAD\xBA\xAD\xB6", "", "\xBC\xD0\xC5\xD2",
                                          "\xA7\xF3\xB7\x73"};
    EXPECT_EQ(contents.labels, labels);
    EXPECT_EQ(contents.messages[0][0], "\xBC\xD0\xC3\x44");
    // The comma stays in the message; the dialog breaks the line there.
    EXPECT_EQ(contents.messages[0][1], "\xB3\x73\xBD\x75\xA4\xA4,\xBD\xD0\xB5\x79\xAD\xD4");
    // The first index of messages is the language, taken from the digits after M, and the second
    // is the position of the group.
    EXPECT_EQ(contents.messages[1][0], "Title");
    EXPECT_EQ(contents.messages[2][0], "");
}

TEST(AreaIniStartup, GroupsFollowTheParenthesisRules) {
    const struct {
        const char* line;
        std::vector<std::string> labels;
    } cases[] = {
        {"L00(a)(b)", {"a", "b"}},
        {"L00 x (a) y (b) z", {"a", "b"}},            // text outside groups is ignored
        {"L00(ab(cd)", {"cd"}},                       // a later "(" restarts the group
        {"L00(a))(b)", {"a", "b"}},                   // a stray ")" is ignored
        {"L00(a)(unclosed", {"a"}},                   // an open group at the end is none
        {"L00()( )(  two  )", {"", " ", "  two  "}},  // nothing is trimmed
        {"L00(a)\r", {"a"}},                          // the CR before LF is not text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readStartup(c.line).labels, c.labels) << c.line;
    }
}

// Only the leading characters decide, and they must stand in the first column. "I0001(Region)"
// counts as an I000 line because the extra 1 is just text before the group, whereas "I001" is not
// read at start-up. The indented L00 line and the one behind a semicolon are ignored.
TEST(AreaIniStartup, LinesAreClassifiedByTheirFirstCharacters) {
    const auto contents = readStartup(
        " L00(indented)\n"
        "L03(no such language)\n"
        "L01(language one)\n"
        "I001(more names)\n"
        "M03(no such language)\n"
        "; M00(comment)\n"
        "L00x(label)\n"
        "M02(two)\n"
        "M00extra(zero)\n"
        "I0001(Region)\n");
    EXPECT_EQ(contents.labels, std::vector<std::string>{"label"});
    EXPECT_EQ(contents.messages[0][0], "zero");
    EXPECT_EQ(contents.messages[1][0], "");
    EXPECT_EQ(contents.messages[2][0], "two");
    EXPECT_EQ(contents.regionNames, std::vector<std::string>{"Region"});
}

// The space stays in the name here, unlike in the word reader below, where it would end the word
// and lose the group.
TEST(AreaIniStartup, ARegionNameWithASpaceIsListedWhole) {
    const auto contents = readStartup("I000(New Zealand,2)(B)");
    EXPECT_EQ(contents.regionNames, (std::vector<std::string>{"New Zealand", "B"}));
    EXPECT_EQ(contents.band[0], 2);
}

TEST(AreaIniStartup, EmptyOrBinaryInputGivesEmptyTables) {
    // The length 5 is given explicitly because the literal begins with NUL bytes; without it the
    // view would end at the first one and repeat the empty case.
    for (std::string_view bytes : {std::string_view{}, std::string_view("\0\0\xFF\n\n", 5)}) {
        const auto contents = readStartup(bytes);
        EXPECT_TRUE(contents.regionNames.empty());
        EXPECT_TRUE(contents.labels.empty());
        for (const auto& language : contents.messages) {
            for (const auto& message : language) EXPECT_EQ(message, "");
        }
    }
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t k = 0; k < times; ++k) text += piece;
    return text;
}

TEST(AreaIniLimits, TextsAreCutAtTheirTableSizes) {
    const std::string longName(60, 'n');
    const std::string longLabel(150, 'l');
    const std::string longMessage(200, 'm');
    // Each text is longer than its table entry: 60 bytes are cut to 49, 150 to 99 and 200 to 149.
    // The count after the cut name must still be found, so the cut applies to the stored text and
    // not to the parsing.
    const auto contents =
        readStartup("I000(" + longName + ",5)\nL00(" + longLabel + ")\nM00(" + longMessage + ")\n");
    EXPECT_EQ(contents.regionNames.at(0), std::string(49, 'n'));
    EXPECT_EQ(contents.band[0], 5);
    EXPECT_EQ(contents.labels.at(0), std::string(99, 'l'));
    EXPECT_EQ(contents.messages[0][0], std::string(149, 'm'));
}

TEST(AreaIniLimits, CutsKeepDoubleByteCharactersWhole) {
    // 48 ASCII bytes and then 台: the character would end at byte 50, beyond the name buffer.
    const auto contents = readStartup("I000(" + std::string(48, 'a') + "\xA5\x78)");
    EXPECT_EQ(contents.regionNames.at(0), std::string(48, 'a'));
}

TEST(AreaIniLimits, EntriesBeyondTheTablesAreDropped) {
    // The line is used twice, which offers 300 regions over two lines, so the limit must hold for
    // the continued numbering and not just within one line. Labels are offered 120 times for 100
    // places.
    const std::string regionLine = "I000" + repeated("(r,3)", 150) + "\n";
    const auto contents = readStartup(regionLine + regionLine + "L00" + repeated("(l)", 120) +
                                      "\nM01" + repeated("(m)", 70) + "\n");
    EXPECT_EQ(contents.regionNames.size(), area_ini::kMaxRegions);
    EXPECT_EQ(contents.band[254], 3);
    EXPECT_EQ(contents.labels.size(), 100u);
    EXPECT_EQ(contents.messages[1][60], "m");
}

TEST(AreaIniLimits, ALineIsCutAt999BytesAndItsRestIsNoLine) {
    // The group that closes at byte 1000 is lost; the bytes after the cut are not read as a
    // message line of their own.
    std::string line = "L00(first)";
    // The first group takes 10 bytes and "(ab)" takes 4, so 985 spaces bring the line to exactly
    // 999 bytes, the longest that is read whole. In tooLong the group is one byte longer and its
    // closing parenthesis becomes byte 1000.
    line += std::string(999 - line.size() - 4, ' ');
    line += "(ab)";
    ASSERT_EQ(line.size(), 999u);
    const std::string tooLong = "L00(first)" + std::string(985, ' ') + "(abc)M00(not a line)";
    EXPECT_EQ(readStartup(line).labels, (std::vector<std::string>{"first", "ab"}));
    const auto contents = readStartup(tooLong + "\nM00(real)");
    EXPECT_EQ(contents.labels, std::vector<std::string>{"first"});
    // Had the rest of the long line been read as a line, "not a line" would have taken message 0
    // and "real" would have become message 1.
    EXPECT_EQ(contents.messages[0][0], "real");
}

// Lines of one language continue their numbering even with another language's line between them.
// For language 1 the second L01 line starts at label 1, which its empty group leaves blank, so
// "one c" becomes label 2.
TEST(AreaIniLabels, EachLanguageReadsItsOwnLines) {
    const std::string_view file = "L00(zero)\nL01(one a)\nL02(two)\nL01()(one c)\nM01(message)\n";
    const struct {
        std::uint32_t language;
        std::vector<std::string> labels;
    } cases[] = {
        {0, {"zero"}},
        {1, {"one a", "", "one c"}},
        {2, {"two"}},
        {7, {"two"}},  // any other language value reads the "L02" lines
    };
    for (const auto& c : cases) {
        EXPECT_EQ(area_ini::readLabels(file, c.language), c.labels) << c.language;
    }
    EXPECT_TRUE(area_ini::readLabels("M00(x)\n", 1).empty());
}

// Codes count the groups from 0, and the text keeps its comma and count, unlike the names from
// readStartup. A code without an entry gives an empty text, whether it is the next free one or far
// beyond.
TEST(AreaIniWordReader, CodeGivesTheWholeGroupTextOfItsEntry) {
    const std::string_view file = "I000(Europe,2)(Japan,1)(Brav)(Quorin,1)\nL00(Label)\n";
    const struct {
        std::uint32_t code;
        const char* text;
    } cases[] = {{0, "Europe,2"}, {2, "Brav"}, {3, "Quorin,1"}, {4, ""}, {200, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(area_ini::regionTextForCode(file, c.code), c.text) << c.code;
    }
}

TEST(AreaIniWordReader, NumberingRestartsInEveryWordAndSpacesSplitWords) {
    // "New Zealand" splits the line into the words "I000(A,1)(New" and "Zealand)(C)"; only the
    // first begins with I000, and its "(New" group is never closed.
    EXPECT_EQ(area_ini::regionTextForCode("I000(A,1)(New Zealand)(C)", 1), "");
    // A second I000 word restarts at 0 and overwrites the entries it reaches.
    const std::string_view twoWords = "I000(A)(B)(C) I000(X)";
    EXPECT_EQ(area_ini::regionTextForCode(twoWords, 0), "X");
    EXPECT_EQ(area_ini::regionTextForCode(twoWords, 2), "C");
}

// The hundred short groups take codes 0 to 99, so the long one gets code 100. That code lies
// outside the read table but inside the write table, which keeps 50 bytes of it: "last" and 46
// more. The call without a table argument keeps 49.
TEST(AreaIniWordReader, TableSizesBoundCodesAndTexts) {
    const std::string file = "I000" + repeated("(r)", 100) + "(last" + std::string(60, 'x') + ")";
    EXPECT_EQ(area_ini::regionTextForCode(file, 100, area_ini::kReadWordTable), "");
    EXPECT_EQ(area_ini::regionTextForCode(file, 100, area_ini::kWriteWordTable),
              "last" + std::string(46, 'x'));
    EXPECT_EQ(area_ini::regionTextForCode("I000(" + std::string(60, 'y') + ")", 0),
              std::string(49, 'y'));
}

TEST(AreaIniNameLookup, NumbersGroupsOnOverI000AndI001Words) {
    const std::string_view file =
        "I000(Europe,1)(Japan,1)(Australia)\n"
        "L00(Australia)\n"
        "I001(Extra)(Japan,1)\n";
    // Codes run on from the I000 word into the I001 word, and the L00 line takes no number, so
    // "Extra" is 3. A name that is not found gives 0, which is also the code of the first region,
    // so the caller can't tell the two apart from the result.
    const struct {
        const char* name;
        std::uint32_t code;
    } cases[] = {
        {"Australia", 2}, {"Extra", 3}, {"Japan,1", 4},  // the last equal group wins
        {"Japan", 0},  // an entry with a count never equals its bare name
        {"Nowhere", 0},   {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(area_ini::regionCodeForName(file, c.name), c.code) << c.name;
    }
}

TEST(AreaIniNameLookup, GroupsBeyondTheRegionCodesNeverMatch) {
    // The 255 equal groups take codes 0 to 254, which puts "late" at 255, one past the last code
    // that can match. "r" gives 254 because the last equal group wins.
    const std::string file = "I000" + repeated("(r)", 255) + "(late)";
    EXPECT_EQ(area_ini::regionCodeForName(file, "late"), 0u);
    EXPECT_EQ(area_ini::regionCodeForName(file, "r"), 254u);
}

TEST(AreaIniPresence, NeedsAFileWithAFirstLine) {
    test_side_files::TempDir dir;
    const auto write = [&](const char* name, std::string_view bytes) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the path is handed to isPresent.
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        return dir.path() / name;
    };
    EXPECT_FALSE(area_ini::isPresent(dir.path() / "missing.ini"));
    EXPECT_FALSE(area_ini::isPresent(write("empty.ini", "")));
    // A lone line break is enough, since it ends a first line that happens to be empty; a file of
    // zero bytes has no line at all. A directory is refused even though the path exists.
    EXPECT_TRUE(area_ini::isPresent(write("newline.ini", "\n")));
    EXPECT_TRUE(area_ini::isPresent(write("area.ini", "I000(Europe)")));
    EXPECT_FALSE(area_ini::isPresent(dir.path()));
}

}  // namespace
