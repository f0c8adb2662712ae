/*
 * Checks the conversions behind the command line by calling them directly, with no process and no
 * port. The same reader settings appear in two forms, as the raw record a reader returns and as
 * the texts of a parameter set. pageTexts() is tested from record to texts, settingsToWrite() from
 * texts to the values sent, and compareWritten() on the result of the second against a record read
 * back. The two forms therefore have to be changed together. The remaining tests cover the
 * console's text helpers: progress, language choice, one-line messages and JSON strings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/side_files.h"
#include "reader/page_settings.h"
#include "reader/verify_written.h"

namespace {

using configuration::ReaderKind;

// The default simulated reader's settings: power 30, sensitivity -75, 0.5 s, USA, group A,
// output EPC+TID with EPC/WG26, offset byte 1 bit 0.
reader::ReaderSettings newStyleReader() {
    reader::ReaderSettings settings;
    settings.reader.model = 19;
    settings.reader.version = 48;
    settings.reader.kind = ReaderKind::NewStyle;
    // Raw bytes: 181 is -75 as an unsigned byte (256 - 75), 0x01 and 0xF4 make 500 ms, 2 is the
    // USA, and 8 is the Wiegand offset in bits, 1 * 8 + 0.
    settings.reader.record = reader::ParameterRecord{30, 181, 0x01, 0xF4, 2, 0x61, 8, 255, 0};
    return settings;
}

parameter_set::LoadedValues loadedSet() {
    // Sensitivity is kept without its sign, the interval as text in seconds, and the offset as
    // separate byte and bit texts.
    return {30, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"};
}

TEST(PageTexts, AreTheNineTextsThePageShowsAfterARead) {
    const auto texts = reader::pageTexts(newStyleReader(), "");
    EXPECT_EQ(texts.power, 30);
    // The byte 181 stands for 181 - 256 = -75, and the page shows it without the sign.
    EXPECT_EQ(texts.sensitivity, 75);
    EXPECT_EQ(texts.interval, "0.5");
    EXPECT_EQ(texts.region, "USA");
    EXPECT_EQ(texts.group, "A");
    EXPECT_EQ(texts.wiegand, "EPC/WG26");
    EXPECT_EQ(texts.rs485, "EPC+TID");
    EXPECT_EQ(texts.byteOffset, "1");
    EXPECT_EQ(texts.bitOffset, "0");
}

TEST(WriteSettingsForSet, SendsTheSetsValuesAsTheReaderHoldsThem) {
    const auto toWrite = reader::settingsToWrite(loadedSet(), ReaderKind::NewStyle, "", "",
                                                 std::nullopt, std::nullopt);
    // Has to be fatal: the next line dereferences the optional.
    ASSERT_TRUE(toWrite.settings) << toWrite.error;
    const reader::WriteSettings& w = *toWrite.settings;
    EXPECT_EQ(w.power, 30);
    EXPECT_EQ(w.sensitivity, 181);
    // 0.5 s becomes 500 ms; the byte and bit offsets "1" and "0" below become 1 * 8 + 0 = 8.
    EXPECT_EQ(w.delay, 500);
    EXPECT_EQ(w.regionCode, 2);
    EXPECT_EQ(w.groupIndex, 0);
    EXPECT_EQ(w.wiegandOffset, 8);
    EXPECT_EQ(w.outputCode, 0x61);
}

// `error` is a part of the expected message, so the wording around it may change without breaking
// a row.
struct RefusedSetCase {
    std::string name;
    parameter_set::LoadedValues set;
    std::string error;
};

void PrintTo(const RefusedSetCase& c, std::ostream* os) {
    *os << c.name;
}

// Each call changes a fresh copy of the valid set, so a refusal can be traced to the one field its
// row spoils. The parameter is a plain function pointer: the lambdas passed here must not capture.
parameter_set::LoadedValues with(void (*change)(parameter_set::LoadedValues&)) {
    auto set = loadedSet();
    change(set);
    return set;
}

// Two rows are well-formed numbers that do not fit: 70 s is 70000 ms, above the 65535 of 16 bits,
// and byte offset 40 is 320 bits, above the 255 of one byte.
const RefusedSetCase kRefusedSets[] = {
    {"NoPower", with([](auto& s) { s.power.reset(); }), "no power"},
    {"IntervalNotANumber", with([](auto& s) { s.interval = "half"; }), "interval \"half\""},
    {"IntervalBeyond16Bits", with([](auto& s) { s.interval = "70"; }), "interval \"70\""},
    {"NoRegion", with([](auto& s) { s.region = ""; }), "no region"},
    {"NoGroup", with([](auto& s) { s.group.reset(); }), "no group"},
    {"OffsetBeyondOneByte", with([](auto& s) { s.byteOffset = "40"; }), "Wiegand offset"},
    {"NegativeOffset", with([](auto& s) { s.bitOffset = "-1"; }), "Wiegand offset"},
};

class RefusedSet : public ::testing::TestWithParam<RefusedSetCase> {};

TEST_P(RefusedSet, SendsNothingAndSaysWhy) {
    const auto toWrite = reader::settingsToWrite(GetParam().set, ReaderKind::NewStyle, "", "",
                                                 std::nullopt, std::nullopt);
    EXPECT_FALSE(toWrite.settings);
    EXPECT_NE(toWrite.error.find(GetParam().error), std::string::npos) << toWrite.error;
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSet, ::testing::ValuesIn(kRefusedSets),
                         [](const auto& info) { return info.param.name; });

// `differ` is compared as a whole vector, so the order of the names counts as well as the names.
struct ReadbackCase {
    std::string name;
    void (*change)(reader::ReaderSettings&);
    std::vector<std::string> differ;
};

void PrintTo(const ReadbackCase& c, std::ostream* os) {
    *os << c.name;
}

const ReadbackCase kReadbacks[] = {
    {"AllMatch", [](reader::ReaderSettings&) {}, {}},
    {"Power", [](reader::ReaderSettings& s) { s.reader.record->power = 29; }, {"power"}},
    {"DelayLowByte",
     [](reader::ReaderSettings& s) { s.reader.record->delayLow = 0xF5; },
     {"delay"}},
    {"GroupAndOffset",
     [](reader::ReaderSettings& s) {
         // Written were group 0 and offset 8, so both differ, and both have to be reported rather
         // than just the first.
         s.reader.record->group = 1;
         s.reader.record->wiegandOffset = 9;
     },
     {"group", "Wiegand offset"}},
    {"Gen2", [](reader::ReaderSettings& s) { s.gen2->q = 5; }, {"Gen2 options"}},
};

class Readback : public ::testing::TestWithParam<ReadbackCase> {};

TEST_P(Readback, NamesEverySettingThatDiffers) {
    auto toWrite = reader::settingsToWrite(loadedSet(), ReaderKind::NewStyle, "", "",
                                           reader::Gen2Options{8, 2, 1, 1, 2, 4, 3}, std::nullopt);
    ASSERT_TRUE(toWrite.settings);
    auto readBack = newStyleReader();
    // Has to be set before the row's change runs, because the Gen2 row writes through this
    // optional.
    readBack.gen2 = reader::Gen2Options{8, 2, 1, 1, 2, 4, 3};
    // What was written: group index 0 reads back as 0, not the 255 of "no group".
    readBack.reader.record->group = 0;
    // Runs last: an earlier call would have its group value overwritten by the line above.
    GetParam().change(readBack);
    std::vector<std::string> differ;
    for (const auto& mismatch :
         reader::compareWritten(*toWrite.settings, ReaderKind::NewStyle, readBack, {})) {
        differ.push_back(mismatch.setting);
    }
    EXPECT_EQ(differ, GetParam().differ);
}

INSTANTIATE_TEST_SUITE_P(Cases, Readback, ::testing::ValuesIn(kReadbacks),
                         [](const auto& info) { return info.param.name; });

TEST(ProgressText, GivesPercentCountRateAndTimeLeft) {
    using std::chrono::duration;
    // 100 blocks in 2 s are 50 a second, and the 300 left take 6 s.
    EXPECT_EQ(cli::progressText({100, 400, "blocks"}, duration<double>(2.0)),
              "25% 100/400 blocks, 50 blocks/s, 6 s left");
    // A total of 0 means the end is unknown, so percentage and time left are dropped. With no time
    // elapsed, below, the rate is 0 and no time left is given.
    EXPECT_EQ(cli::progressText({7, 0, "blocks"}, duration<double>(1.0)), "7 blocks, 7 blocks/s");
    EXPECT_EQ(cli::progressText({0, 10, "blocks"}, duration<double>(0.0)),
              "0% 0/10 blocks, 0 blocks/s");
}

// The first blocks of a transfer follow an erase: the line's rate says more than they do.
TEST(ProgressText, EstimatesFromTheLineRateUntilAFewBlocksAreIn) {
    using std::chrono::duration;
    // 400 blocks at 40 a second: 10 s, however long the erase before the first block took.
    EXPECT_EQ(cli::progressText({1, 400, "blocks", 40.0}, duration<double>(1.5)),
              "0% 1/400 blocks, 40 blocks/s, 10 s left");
    // By now the measured rate has taken over from the given 40: 200 / 6.5 s is 30.8, shown as 31,
    // and the 200 left need 6.5 s, shown as 7.
    EXPECT_EQ(cli::progressText({200, 400, "blocks", 40.0}, duration<double>(6.5)),
              "50% 200/400 blocks, 31 blocks/s, 7 s left");
}

struct LocaleCase {
    const char* locale;
    uint32_t language;
};

TEST(LanguageForLocale, ChineseLocalesGiveTheChineseTextsEveryOtherEnglish) {
    // Among the Chinese locales the territory decides: TW, HK and MO give 0, CN, SG and a bare
    // "zh" give 2. An encoding suffix makes no difference.
    const LocaleCase cases[] = {
        {"zh_TW.UTF-8", 0}, {"zh_HK", 0}, {"zh_MO.Big5", 0},  {"zh_CN.UTF-8", 2},
        {"zh_SG", 2},       {"zh", 2},    {"en_US.UTF-8", 1}, {"de_DE.UTF-8", 1},
        {"C", 1},           {"", 1}};
    for (const auto& c : cases) EXPECT_EQ(cli::languageForLocale(c.locale), c.language) << c.locale;
}

TEST(OneLine, TheDialogsBreakAtTheFirstCommaReadsCommaSpace) {
    EXPECT_EQ(cli::oneLine("The region cannot be changed,this region change is not allowed."),
              "The region cannot be changed, this region change is not allowed.");
    // The first comma already has its space, and the later one is left alone.
    EXPECT_EQ(cli::oneLine("a, b,c"), "a, b,c");
    EXPECT_EQ(cli::oneLine("no comma"), "no comma");
    EXPECT_EQ(cli::oneLine("ends,"), "ends,");
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(cli::jsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
}

}  // namespace
