/*
 * Pins how a parameter set of nine lines is read, checked and written back. readValues collects
 * the texts after the equals signs by position, and interpret turns them into fields, leaving out
 * each one that is too long or out of range. format and save go the other way, in Big5 with CR LF
 * line ends, and load starts from a file. The source matters for the interval, which a factory set
 * takes as an integer and a custom set as text.
 */
#include "data/parameter_set.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>

#include "data/side_file.h"
#include "tests/support/test_side_files.h"

namespace {

using parameter_set::LoadedValues;
using parameter_set::Source;

TEST(ParameterSetReader, TheKthLineWithEqualsFeedsFieldKWhateverItsKey) {
    const auto values = parameter_set::readValues(
        "[Setting]\r\n"
        "b=2\r\n"
        "no equals here\r\n"
        "a=1=x\r\n"  // the value runs from the first "=" to the line's end
        "c= spaced value \r\n"
        "=\n"
        "last=no line end");
    // The lines without an equals sign are skipped and use up no field. The line that is only "="
    // does use one, with an empty value, so leaving it out would move the last value up. Spaces
    // are kept, and the carriage return is not part of a value.
    const std::vector<std::string> expected{"2", "1=x", " spaced value ", "", "no line end"};
    EXPECT_EQ(values, expected);
}

TEST(ParameterSetReader, ReadsNineValuesAtMostEachKeptWhole) {
    using V = std::vector<std::string>;
    // This value has 48 + 2 + 4 = 54 bytes, more than the 49 a field may have. readValues still
    // keeps it whole, because the length is judged later, in interpret.
    const std::string longValue = std::string(48, 'v') + "\xA5\x78" + "tail";
    // The strings with a zero byte are built with an explicit length, since the constructor would
    // otherwise stop at that byte. The value has to run on past it.
    const struct {
        std::string file;
        V values;
    } cases[] = {
        {"", V{}},
        {"[Setting]\r\n", V{}},
        {"a=" + longValue + "\r\n", V{longValue}},
        {"a=" + std::string(80, 'w'), V{std::string(80, 'w')}},
        {std::string("a=\0b\r\n", 7), V{std::string("\0b", 2)}},
        {"=1\n=2\n=3\n=4\n=5\n=6\n=7\n=8\n=9\n=10\n",
         V{"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parameter_set::readValues(c.file), c.values) << c.file;
}

TEST(ParameterSetReader, AValueLongerThanTheBufferIsLeftOutAndTheOthersApply) {
    const std::string fits(49, 'x');
    const std::string tooLong(50, 'x');
    // 48 single bytes and one double-byte character: 50 Big5 bytes, though fewer characters.
    const std::string tooLongBig5 = std::string(48, 'x') + "\xA5\x78";
    // Read as an integer this would give 30, well inside the range. It is left out all the same
    // because its 2 + 48 = 50 bytes are one too many, so the length counts before the number does.
    const std::string paddedPower = "30" + std::string(48, ' ');
    const struct {
        std::vector<std::string> values;
        Source source;
        std::optional<int> power;
        std::optional<std::string> region;
        std::optional<std::string> interval;
    } cases[] = {
        {{"30", "85", fits, "A", "0.5"}, Source::Custom, 30, fits, "0.5"},
        {{"30", "85", tooLong, "A", "0.5"}, Source::Custom, 30, std::nullopt, "0.5"},
        {{"30", "85", tooLongBig5, "A", "0.5"}, Source::Custom, 30, std::nullopt, "0.5"},
        {{paddedPower, "85", "Taiwan", "A", "0.5"}, Source::Custom, std::nullopt, "Taiwan", "0.5"},
        {{"30", "85", "Taiwan", "A", "0.5" + std::string(47, '0')},
         Source::Factory,
         30,
         "Taiwan",
         std::nullopt},
    };
    // Only the field that is too long is missing; sensitivity and group are set in all the cases.
    for (const auto& c : cases) {
        const auto loaded = parameter_set::interpret(c.values, c.source);
        EXPECT_EQ(loaded.power, c.power) << c.values[0];
        EXPECT_EQ(loaded.sensitivity, 85);
        EXPECT_EQ(loaded.region, c.region) << c.values[2];
        EXPECT_EQ(loaded.group, "A");
        EXPECT_EQ(loaded.interval, c.interval) << c.values[4];
    }
}

TEST(ParameterSetReader, LeadingIntegerFollowsTheIntegerRule) {
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // not a digit: "12abc34" gives 12 and "0.5" gives 0. A blank after the sign leaves no digits,
    // so "- 3" gives 0. Numbers that are too large are held at the limits of int.
    const struct {
        std::string_view text;
        int value;
    } cases[] = {
        {"30", 30},
        {"  85", 85},
        {"\t-5x", -5},
        {"+7", 7},
        {"0.5", 0},
        {"2", 2},
        {"abc", 0},
        {"", 0},
        {"- 3", 0},
        {"12abc34", 12},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parameter_set::leadingInteger(c.text), c.value) << c.text;
    }
}

TEST(ParameterSetReader, PowerAndSensitivityOutsideTheBarsAreLeftOut) {
    // Power may be 0 to 34 and sensitivity 49 to 90, both ends included. A value outside is left
    // out and not moved to the nearest end. The check uses the leading integer, so "30dBm" passes
    // as 30 while "-85" is out of range.
    const struct {
        const char* power;
        const char* sensitivity;
        std::optional<int> expectedPower;
        std::optional<int> expectedSensitivity;
    } cases[] = {
        {"0", "49", 0, 49},
        {"34", "90", 34, 90},
        {"35", "48", std::nullopt, std::nullopt},
        {"-1", "91", std::nullopt, std::nullopt},
        {"30dBm", "-85", 30, std::nullopt},
        {"x", "85", 0, 85},  // no digits read as 0, which the power bar holds
    };
    for (const auto& c : cases) {
        const auto loaded =
            parameter_set::interpret({c.power, c.sensitivity, "Taiwan"}, Source::Custom);
        EXPECT_EQ(loaded.power, c.expectedPower) << c.power;
        EXPECT_EQ(loaded.sensitivity, c.expectedSensitivity) << c.sensitivity;
        EXPECT_EQ(loaded.region, "Taiwan");
    }
}

TEST(ParameterSetReader, TheFactorySetTakesTheIntervalAsAnInteger) {
    // A factory interval is read as an integer and turned back into text, so "0.5" becomes "0" and
    // "x" becomes "0" too. A custom interval keeps its text, even "10 s".
    const struct {
        const char* interval;
        Source source;
        const char* shown;
    } cases[] = {
        {"0.5", Source::Factory, "0"},    {"2", Source::Factory, "2"},
        {"0.5", Source::Custom, "0.5"},   {"x", Source::Factory, "0"},
        {"10 s", Source::Custom, "10 s"},
    };
    for (const auto& c : cases) {
        const auto loaded = parameter_set::interpret({"30", "85", "A", "B", c.interval}, c.source);
        EXPECT_EQ(loaded.interval, c.shown) << c.interval;
    }
}

TEST(ParameterSetReader, AFileWithFewerLinesSetsOnlyTheFieldsPresent) {
    const auto loaded = parameter_set::interpret({"30", "85", "Taiwan"}, Source::Custom);
    EXPECT_EQ(loaded.power, 30);
    EXPECT_EQ(loaded.region, "Taiwan");
    // A field without a line stays empty instead of taking a default, so the caller can tell it
    // from a value that was read.
    EXPECT_FALSE(loaded.group);
    EXPECT_FALSE(loaded.bitOffset);
}

TEST(ParameterSetReader, LoadsASavedBig5FileIntoEveryField) {
    const auto loaded =
        parameter_set::load(QUELLMARK_DATA_FIXTURES "/custom_set.ini", Source::Custom);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->power, 25);
    EXPECT_EQ(loaded->sensitivity, 70);
    EXPECT_EQ(loaded->region, "Japan");
    EXPECT_EQ(loaded->group, "A");
    EXPECT_EQ(loaded->interval, "0.5");
    EXPECT_EQ(loaded->wiegand, "Not output");
    EXPECT_EQ(loaded->rs485, "EPC");
    EXPECT_EQ(loaded->byteOffset, "2");
    EXPECT_EQ(loaded->bitOffset, "3");
}

TEST(ParameterSetReader, AppliesValueLinesByPositionNotByKey) {
    const auto loaded =
        parameter_set::load(QUELLMARK_DATA_FIXTURES "/reordered_set.ini", Source::Custom);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->power, 12);
    EXPECT_EQ(loaded->sensitivity, std::nullopt);  // "20" lies below the bar
    EXPECT_EQ(loaded->region, "Taiwan");
    EXPECT_EQ(loaded->group, "B");
    EXPECT_EQ(loaded->interval, "2");
    EXPECT_EQ(loaded->wiegand, "TID/WG26");
    EXPECT_EQ(loaded->rs485, "TID");
    EXPECT_EQ(loaded->byteOffset, "3");
    EXPECT_EQ(loaded->bitOffset, "4");
}

TEST(ParameterSetReader, AMissingFileLoadsNothing) {
    test_side_files::TempDir dir;
    EXPECT_FALSE(parameter_set::load(dir.path() / "none.ini", Source::Factory));
    // A folder can stand at the given path too, and it loads nothing, just like a missing file.
    EXPECT_FALSE(parameter_set::load(dir.path(), Source::Custom));
}

// The values are set by position: power, sensitivity, region, group, interval, Wiegand, RS485,
// byte offset and bit offset. The writer puts out its lines in the same order.
parameter_set::SavedValues startUpValues() {
    return {30, 85, "Taiwan", "A", "0", "TID/WG34", "EPC+TID", "0", "1"};
}

TEST(ParameterSetWriter, WritesTheHeaderAndNineKeysInBig5WithCrLf) {
    // Key bytes as the file format gives them.
    const std::string expected =
        "\x5B\x53\x65\x74\x74\x69\x6E\x67\x5D\r\n"
        "\xA5\x5C\xB2\x76\x3D"
        "30\r\n"
        "\xC6\x46\xB1\xD3\xAB\xD7\x3D"
        "85\r\n"
        "\xA6\x61\xB0\xCF\x3D"
        "Taiwan\r\n"
        "\xC0\x57\xB2\x76\xB2\xD5\xA7\x4F\x3D"
        "A\r\n"
        "\xB6\xA1\xB9\x6A\xAE\xC9\xB6\xA1\x3D"
        "0\r\n"
        "\xB0\xDF\xAE\xDA\xA4\xB6\xAD\xB1\x3D"
        "TID/WG34\r\n"
        "\x52\x53\x34\x38\x35\x3D"
        "EPC+TID\r\n"
        "\x42\x79\x74\x65\x3D"
        "0\r\n"
        "\x42\x69\x74\x3D"
        "1\r\n";
    EXPECT_EQ(parameter_set::format(startUpValues()), expected);
}

TEST(ParameterSetWriter, ConvertsTextsAndKeepsEachValueOnItsLine) {
    auto values = startUpValues();
    values.region = "台灣";
    // The carriage return and the line feed each become a space, which is why two spaces are
    // expected. Written as they are, they would end the line after "Not", and the rest would be
    // lost on a line without an equals sign.
    values.wiegand = "Not\r\noutput";
    const auto loaded = parameter_set::interpret(
        parameter_set::readValues(parameter_set::format(values)), Source::Custom);
    EXPECT_EQ(loaded.region, "台灣");
    EXPECT_EQ(loaded.wiegand, "Not  output");
    EXPECT_EQ(loaded.rs485, "EPC+TID");
}

TEST(ParameterSetWriter, SavingAndLoadingRestoresEveryField) {
    test_side_files::TempDir dir;
    const auto file = dir.path() / "set.ini";
    // Without truncation the tail of this text would stay behind the new set, and the byte
    // comparison at the end would fail.
    std::ofstream(file) << "an older, longer file that the save must truncate\n\n\n\n\n\n\n\n\n";
    // 34 is the highest power and 49 the lowest sensitivity that loading accepts, so the round
    // trip also covers these two ends.
    const parameter_set::SavedValues saved{34,           49,           "USA", "B", "0.5",
                                           "Not output", "Not output", "8",   "0"};
    ASSERT_EQ(parameter_set::save(file, saved), parameter_set::SaveResult::Saved);
    const auto loaded = parameter_set::load(file, Source::Custom);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->power, 34);
    EXPECT_EQ(loaded->sensitivity, 49);
    EXPECT_EQ(loaded->region, "USA");
    EXPECT_EQ(loaded->group, "B");
    EXPECT_EQ(loaded->interval, "0.5");
    EXPECT_EQ(loaded->wiegand, "Not output");
    EXPECT_EQ(loaded->rs485, "Not output");
    EXPECT_EQ(loaded->byteOffset, "8");
    EXPECT_EQ(loaded->bitOffset, "0");
    EXPECT_EQ(side_file::readBytes(file), parameter_set::format(saved));
}

TEST(ParameterSetWriter, ReportsAFileThatCannotBeCreatedOrWritten) {
    test_side_files::TempDir dir;
    // Neither a missing parent folder nor a folder at the path itself can take the file, and both
    // give the same result.
    EXPECT_EQ(parameter_set::save(dir.path() / "no-such-folder" / "set.ini", startUpValues()),
              parameter_set::SaveResult::CannotCreate);
    EXPECT_EQ(parameter_set::save(dir.path(), startUpValues()),
              parameter_set::SaveResult::CannotCreate);
    // A device is no place for a set: refused before anything is written.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(parameter_set::save("/dev/full", startUpValues()),
                  parameter_set::SaveResult::CannotCreate);
    }
}

}  // namespace
