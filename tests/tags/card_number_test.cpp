/*
 * Checks the path from a received tag line to the card number on show. Tables of cases cover the
 * first two stages: 24 characters become a 96-bit number, which is shifted and printed as five
 * texts, and the display mode, Wiegand and RS485 choices then pick one of them or another outcome.
 * Plain tests cover the reading mode, the read counter and the cutting of a line buffer into
 * parts. The stages are pure calls without shared state, so the tests can run in any order.
 */
#include "tags/card_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using tags::CardNumberShown;
using tags::CardNumberTable;
using tags::CardNumberTexts;
using tags::ReadingMode;

// Joins parsing and formatting, so a wrong text in a case can come from either step; TagNumberTest
// checks the parsing alone.
CardNumberTexts textsOf(const std::string& tag, uint32_t offset) {
    return tags::cardNumberTexts(tags::tagNumberFromText(tag), offset);
}

// Builds a line buffer with one character per 32-bit word, the form viewOfTagLine takes. It adds
// no terminator; a test that wants zero words after the line resizes the result.
std::vector<uint32_t> wordsOf(const std::string& line) {
    std::vector<uint32_t> words;
    for (const char c : line) {
        // Where char is signed, a byte such as 0xFF would widen to 0xFFFFFFFF without the cast;
        // with it the word is 255.
        words.push_back(static_cast<uint8_t>(c));
    }
    return words;
}

struct TextsCase {
    const char* tag;
    uint32_t offset;
    // In order, after the shift: the low 24 bits as 8:16 bits, the same 24 bits as one decimal,
    // the low 32 bits as 16:16 bits, those 32 bits as one decimal, and the low 64 bits in
    // hexadecimal. Leading zeros keep the widths at 5:5, 10, 5:5, 10 and 16 characters.
    CardNumberTexts expected;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case with it,
// instead of dumping the bytes of the struct.
void PrintTo(const TextsCase& c, std::ostream* os) {
    *os << c.tag << " >> " << c.offset;
}

class CardNumberTextsTest : public ::testing::TestWithParam<TextsCase> {};

TEST_P(CardNumberTextsTest, GivesAllFiveTextsWithFixedWidths) {
    const auto& c = GetParam();
    EXPECT_EQ(textsOf(c.tag, c.offset), c.expected) << c.tag << " at offset " << c.offset;
}

// Offset 12 drops three hexadecimal digits, so the first tag ends in 8000A1B2. Its low 24 bits,
// 00A1B2, give 0 and 41394; the upper half of the low 32 bits, 8000, gives 32768, and 32768 x
// 65536 + 41394 = 2147525042. In C++ a shift by the full width of an integer or more is undefined,
// so the rows at 96 and 4294967295 pin the result to zero.
INSTANTIATE_TEST_SUITE_P(
    WorkedExampleAndLimits, CardNumberTextsTest,
    ::testing::Values(
        // The worked example of the Wiegand display forms.
        TextsCase{"E2003412013AF8000A1B2C3D",
                  0,
                  {"00027:11325", "0001780797", "02587:11325", "0169552957", "013AF8000A1B2C3D"}},
        TextsCase{"E2003412013AF8000A1B2C3D",
                  8,
                  {"00010:06956", "0000662316", "00010:06956", "0000662316", "12013AF8000A1B2C"}},
        TextsCase{"E2003412013AF8000A1B2C3D",
                  12,
                  {"00000:41394", "0000041394", "32768:41394", "2147525042", "412013AF8000A1B2"}},
        // Every bit set.
        TextsCase{"FFFFFFFFFFFFFFFFFFFFFFFF",
                  0,
                  {"00255:65535", "0016777215", "65535:65535", "4294967295", "FFFFFFFFFFFFFFFF"}},
        // The largest offsets the lists allow take the first 6, 8 and 16 hexadecimal digits.
        TextsCase{"0123456789ABCDEF01234567",
                  72,
                  {"00001:09029", "0000074565", "00001:09029", "0000074565", "0000000000012345"}},
        TextsCase{"0123456789ABCDEF01234567",
                  64,
                  {"00035:17767", "0002311527", "00291:17767", "0019088743", "0000000001234567"}},
        TextsCase{"0123456789ABCDEF01234567",
                  32,
                  {"00171:52719", "0011259375", "35243:52719", "2309737967", "0123456789ABCDEF"}},
        // Offsets that a typed box can produce: only the top bit is left, then nothing.
        TextsCase{"FFFFFFFFFFFFFFFFFFFFFFFF",
                  95,
                  {"00000:00001", "0000000001", "00000:00001", "0000000001", "0000000000000001"}},
        TextsCase{"FFFFFFFFFFFFFFFFFFFFFFFF",
                  96,
                  {"00000:00000", "0000000000", "00000:00000", "0000000000", "0000000000000000"}},
        TextsCase{"FFFFFFFFFFFFFFFFFFFFFFFF",
                  4294967295u,
                  {"00000:00000", "0000000000", "00000:00000", "0000000000", "0000000000000000"}}));

struct DigitRuleCase {
    const char* what;
    // An owning string, because most rows build their part at run time from a run of zeros and the
    // odd character.
    std::string part;
    const char* expectedHex;  // text 5 at offset 0
};

void PrintTo(const DigitRuleCase& c, std::ostream* os) {
    *os << c.what;
}

class DigitRuleTest : public ::testing::TestWithParam<DigitRuleCase> {};

// Characters that are no upper-case hexadecimal digit keep the reader's rule; the number
// wraps modulo 2^96 and is shown like any other.
TEST_P(DigitRuleTest, NonHexCharactersKeepTheReadersDigitRule) {
    const auto& c = GetParam();
    // Index 4 is the hexadecimal text, the widest of the five, so a borrow from a negative digit
    // shows across 64 bits. The top 32 bits of the number are not compared here.
    EXPECT_EQ(textsOf(c.part, 0)[4], c.expectedHex) << c.what;
}

// For the empty part each of the 24 digits is -48, which is -0x30. Summed over all places that is
// minus 0x33...30 modulo 2^96, or 0xCC...D0, hence the expected text. A single blank is -16 and
// wraps to FF...F0. Byte 255 must be read as unsigned: 255 - 55 = 200, which is C8.
INSTANTIATE_TEST_SUITE_P(
    OddCharacters, DigitRuleTest,
    ::testing::Values(
        // 'a' is 97 - 55 = 42.
        DigitRuleCase{"lower-case a", std::string(23, '0') + "a", "000000000000002A"},
        // ' ' is 32 - 48 = -16, which cancels the 1 before it.
        DigitRuleCase{"blank after 1", std::string(22, '0') + "1 ", "0000000000000000"},
        DigitRuleCase{"blank alone", std::string(23, '0') + " ", "FFFFFFFFFFFFFFF0"},
        // A short part is read as the buffer holds it: missing characters are code 0 (-48).
        DigitRuleCase{"empty part", "", "CCCCCCCCCCCCCCD0"},
        DigitRuleCase{"byte 255", std::string(23, '0') + "\xFF", "00000000000000C8"}));

// The number is held as its upper 32 bits and its lower 64 bits, so the first 8 characters fill
// one field and the other 16 the second.
TEST(TagNumberTest, FirstCharacterIsTheMostSignificantDigit) {
    EXPECT_EQ(tags::tagNumberFromText("E2003412013AF8000A1B2C3D"),
              (tags::TagNumber{0xE2003412u, 0x013AF8000A1B2C3DULL}));
}

// ---- The choice of textBox8 ----

const CardNumberTexts kCandidates{"t1", "t2", "t3", "t4", "t5"};

// One row of a choice table: the three strings are compared as the exact texts of the user's
// choices, and the candidates t1 to t5 reveal which of the five texts was taken.
struct ChoiceCase {
    CardNumberTable table;
    const char* mode;
    const char* wiegand;
    const char* rs485;
    CardNumberShown::Kind kind;
    const char* text;  // for Kind::Text
};

constexpr auto kText = CardNumberShown::Kind::Text;
constexpr auto kMessage = CardNumberShown::Kind::NoNumberMessage;
constexpr auto kUnchanged = CardNumberShown::Kind::Unchanged;
constexpr auto kSingle = CardNumberTable::SinglePart;
constexpr auto kEpc = CardNumberTable::EpcOfBoth;
constexpr auto kTid = CardNumberTable::TidOfBoth;

// The table prints as its number, followed by the three choices, which together identify the row
// that failed.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << static_cast<int>(c.table) << " | " << c.mode << " | " << c.wiegand << " | " << c.rs485;
}

// One fixture serves three instantiations below. Their prefixes must differ, since the prefix is
// what keeps the generated test names apart.
class CardNumberChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(CardNumberChoiceTest, ShowsTheTextItsTableChooses) {
    const auto& c = GetParam();
    const auto shown = tags::cardNumberToShow(c.table, kCandidates, c.mode, c.wiegand, c.rs485);
    EXPECT_EQ(shown.kind, c.kind) << c.mode << " | " << c.wiegand << " | " << c.rs485;
    // The text is compared only when one is expected; for the other two kinds the test leaves its
    // content open.
    if (c.kind == kText) {
        EXPECT_EQ(shown.text, c.text) << c.mode << " | " << c.wiegand << " | " << c.rs485;
    }
}

// WG26 leads to t1 or t2 and WG34 to t3 or t4, the first of each pair for "WG 5:5" and the second
// for "ABA"; WG66 gives t5 whatever the mode. The part named before the slash must also be in the
// RS485 choice: "TID/WG34" with "WG 5:5" gives t3 under "EPC+TID" but the message under "EPC".
// Here a combination without a match asks for the message.
INSTANTIATE_TEST_SUITE_P(
    SinglePartRows, CardNumberChoiceTest,
    ::testing::Values(ChoiceCase{kSingle, "WG 5:5", "EPC/WG26", "EPC", kText, "t1"},
                      ChoiceCase{kSingle, "WG 5:5", "TID/WG26", "TID", kText, "t1"},
                      ChoiceCase{kSingle, "WG 5:5", "TID/WG26", "EPC+TID", kText, "t1"},
                      ChoiceCase{kSingle, "WG 5:5", "EPC/WG26", "EPC+TID", kText, "t1"},
                      ChoiceCase{kSingle, "ABA", "EPC/WG26", "EPC", kText, "t2"},
                      ChoiceCase{kSingle, "ABA", "TID/WG26", "TID", kText, "t2"},
                      ChoiceCase{kSingle, "ABA", "TID/WG26", "EPC+TID", kText, "t2"},
                      ChoiceCase{kSingle, "ABA", "EPC/WG26", "EPC+TID", kText, "t2"},
                      ChoiceCase{kSingle, "WG 5:5", "EPC/WG34", "EPC", kText, "t3"},
                      ChoiceCase{kSingle, "WG 5:5", "TID/WG34", "TID", kText, "t3"},
                      ChoiceCase{kSingle, "WG 5:5", "TID/WG34", "EPC+TID", kText, "t3"},
                      ChoiceCase{kSingle, "WG 5:5", "EPC/WG34", "EPC+TID", kText, "t3"},
                      ChoiceCase{kSingle, "ABA", "EPC/WG34", "EPC", kText, "t4"},
                      ChoiceCase{kSingle, "ABA", "TID/WG34", "TID", kText, "t4"},
                      ChoiceCase{kSingle, "ABA", "TID/WG34", "EPC+TID", kText, "t4"},
                      ChoiceCase{kSingle, "ABA", "EPC/WG34", "EPC+TID", kText, "t4"},
                      ChoiceCase{kSingle, "WG 5:5", "EPC/WG66", "EPC", kText, "t5"},
                      ChoiceCase{kSingle, "", "TID/WG66", "TID", kText, "t5"},
                      ChoiceCase{kSingle, "ABA", "TID/WG66", "EPC+TID", kText, "t5"},
                      ChoiceCase{kSingle, "anything", "EPC/WG66", "EPC+TID", kText, "t5"},
                      // The number would come from the part the RS485 output does not deliver.
                      ChoiceCase{kSingle, "WG 5:5", "TID/WG34", "EPC", kMessage, ""},
                      ChoiceCase{kSingle, "ABA", "EPC/WG26", "TID", kMessage, ""},
                      ChoiceCase{kSingle, "WG 5:5", "EPC/WG66", "TID", kMessage, ""},
                      // No Wiegand number, old-style choices, unknown display modes, case matters.
                      ChoiceCase{kSingle, "WG 5:5", "Not output", "EPC", kMessage, ""},
                      ChoiceCase{kSingle, "WG 5:5", "WG26", "EPC", kMessage, ""},
                      ChoiceCase{kSingle, "ABA", "WG34", "TID", kMessage, ""},
                      ChoiceCase{kSingle, "", "TID/WG26", "TID", kMessage, ""},
                      ChoiceCase{kSingle, "aba", "TID/WG34", "TID", kMessage, ""},
                      ChoiceCase{kSingle, "WG 5:5", "tid/wg34", "TID", kMessage, ""},
                      ChoiceCase{kSingle, "WG 5:5", "TID/WG34", "Not output", kMessage, ""}));

// Differs from the single-part table in two ways: the bare "WG26" and "WG34" count as matches, and
// a combination without a match leaves the box as it is instead of asking for the message.
// "EPC+TID" is required: the last row has the choices that gave t3 above, but with "EPC" alone it
// matches nothing.
INSTANTIATE_TEST_SUITE_P(
    EpcOfBothRows, CardNumberChoiceTest,
    ::testing::Values(ChoiceCase{kEpc, "WG 5:5", "EPC/WG26", "EPC+TID", kText, "t1"},
                      ChoiceCase{kEpc, "ABA", "EPC/WG26", "EPC+TID", kText, "t2"},
                      ChoiceCase{kEpc, "WG 5:5", "EPC/WG34", "EPC+TID", kText, "t3"},
                      ChoiceCase{kEpc, "ABA", "EPC/WG34", "EPC+TID", kText, "t4"},
                      ChoiceCase{kEpc, "", "EPC/WG66", "EPC+TID", kText, "t5"},
                      ChoiceCase{kEpc, "WG 5:5", "WG26", "EPC+TID", kText, "t1"},
                      ChoiceCase{kEpc, "ABA", "WG26", "EPC+TID", kText, "t2"},
                      ChoiceCase{kEpc, "WG 5:5", "WG34", "EPC+TID", kText, "t3"},
                      ChoiceCase{kEpc, "ABA", "WG34", "EPC+TID", kText, "t4"},
                      // The TID's choices, "Not output" and other modes leave the box alone.
                      ChoiceCase{kEpc, "WG 5:5", "TID/WG26", "EPC+TID", kUnchanged, ""},
                      ChoiceCase{kEpc, "ABA", "TID/WG66", "EPC+TID", kUnchanged, ""},
                      ChoiceCase{kEpc, "WG 5:5", "Not output", "EPC+TID", kUnchanged, ""},
                      ChoiceCase{kEpc, "", "EPC/WG34", "EPC+TID", kUnchanged, ""},
                      ChoiceCase{kEpc, "WG 5:5", "EPC/WG34", "EPC", kUnchanged, ""}));

// Mirrors the EPC table for the other part. The bare "WG26" and "WG34" match in both tables with
// the same candidate, while a choice with a prefix matches just the table of its own part, so a
// change to one table usually needs its counterpart in the other.
INSTANTIATE_TEST_SUITE_P(
    TidOfBothRows, CardNumberChoiceTest,
    ::testing::Values(ChoiceCase{kTid, "WG 5:5", "TID/WG26", "EPC+TID", kText, "t1"},
                      ChoiceCase{kTid, "ABA", "TID/WG26", "EPC+TID", kText, "t2"},
                      ChoiceCase{kTid, "WG 5:5", "TID/WG34", "EPC+TID", kText, "t3"},
                      ChoiceCase{kTid, "ABA", "TID/WG34", "EPC+TID", kText, "t4"},
                      ChoiceCase{kTid, "ABA", "TID/WG66", "EPC+TID", kText, "t5"},
                      ChoiceCase{kTid, "WG 5:5", "WG26", "EPC+TID", kText, "t1"},
                      ChoiceCase{kTid, "ABA", "WG26", "EPC+TID", kText, "t2"},
                      ChoiceCase{kTid, "WG 5:5", "WG34", "EPC+TID", kText, "t3"},
                      ChoiceCase{kTid, "ABA", "WG34", "EPC+TID", kText, "t4"},
                      ChoiceCase{kTid, "WG 5:5", "EPC/WG26", "EPC+TID", kUnchanged, ""},
                      ChoiceCase{kTid, "", "EPC/WG66", "EPC+TID", kUnchanged, ""},
                      ChoiceCase{kTid, "WG 5:5", "Not output", "EPC+TID", kUnchanged, ""},
                      ChoiceCase{kTid, "ABA", "TID/WG34", "TID", kUnchanged, ""}));

// ---- Reading mode, count, and the parts of a line ----

TEST(ReadingModeTest, FollowsTheEnabledStatesOfTheTwoBoxes) {
    // The EPC box comes first and the TID box second; the two mixed rows would fail if the
    // arguments were swapped.
    EXPECT_EQ(tags::readingModeFor(true, true), ReadingMode::EpcAndTid);
    EXPECT_EQ(tags::readingModeFor(true, false), ReadingMode::Epc);
    EXPECT_EQ(tags::readingModeFor(false, true), ReadingMode::Tid);
    EXPECT_EQ(tags::readingModeFor(false, false), ReadingMode::None);
}

// The count after 10001 is 1, not 0, and 10001 itself is still reached from 10000. The largest
// 32-bit value must give 1 as well, where a plain increment would wrap to 0.
TEST(ReadCountTest, RunsFromOneTo10001ThenStartsAgain) {
    const struct {
        uint32_t before, after;
    } cases[] = {{0, 1}, {1, 2}, {4, 5}, {10000, 10001}, {10001, 1}, {4294967295u, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(tags::nextReadCount(c.before), c.after) << c.before;
    }
}

TEST(TagLineViewTest, EpcAndTidLineGivesBothPartsWithTheirNumbers) {
    auto line = wordsOf("E2801160600002089A1B2C3DE2003412013AF8000A1B2C3D\r\n");
    // The added words are zero, like the unused rest of a receive buffer, so the view has to find
    // the parts by position and not by the length of the line.
    line.resize(tags::kTagLineBufferWords, 0);
    const auto view = tags::viewOfTagLine(ReadingMode::EpcAndTid, line, 0);
    // An ASSERT rather than an EXPECT, because the lines below dereference both parts and must not
    // run when one is absent.
    ASSERT_TRUE(view.first && view.second);
    EXPECT_EQ(view.first->text, "E2801160600002089A1B2C3D");
    EXPECT_EQ(view.second->text, "E2003412013AF8000A1B2C3D");
    EXPECT_EQ(view.second->cardNumbers[0], "00027:11325");
    // Both parts end in 1B2C3D and so share their first text; the 64-bit text is the one that
    // tells them apart.
    EXPECT_EQ(view.first->cardNumbers[4], "600002089A1B2C3D");
}

// Both single modes cut the same 24 characters and leave the second part absent. The line end lies
// behind them and so stays out of the text. The offset of 12 shows that the view hands it on to
// the card number: the third text matches the worked example for that offset.
TEST(TagLineViewTest, SinglePartModesShowTheFirst24CharactersOnly) {
    auto line = wordsOf("E2003412013AF8000A1B2C3D\r\n");
    line.resize(tags::kTagLineBufferWords, 0);
    for (const auto mode : {ReadingMode::Epc, ReadingMode::Tid}) {
        const auto view = tags::viewOfTagLine(mode, line, 12);
        ASSERT_TRUE(view.first);
        EXPECT_FALSE(view.second);
        EXPECT_EQ(view.first->text, "E2003412013AF8000A1B2C3D");
        EXPECT_EQ(view.first->cardNumbers[2], "32768:41394");
    }
    // With no box enabled even a full line yields no part, which differs from a part with an empty
    // text.
    EXPECT_FALSE(tags::viewOfTagLine(ReadingMode::None, line, 0).first);
}

// A short line is shown as received, its line end included, cut at the first zero word;
// its card number follows the digit rule over the buffer as it lies.
TEST(TagLineViewTest, ShortLineIsShownAsReceivedWithItsLineEnd) {
    auto line = wordsOf("0123456789\r\n");
    line.resize(tags::kTagLineBufferWords, 0);
    const auto view = tags::viewOfTagLine(ReadingMode::EpcAndTid, line, 0);
    ASSERT_TRUE(view.first && view.second);
    EXPECT_EQ(view.first->text, "0123456789\r\n");
    EXPECT_EQ(view.second->text, "");
    // The second part begins at word 24, where this 12-character line has left zeros. Its text is
    // therefore empty, yet its numbers come from 24 digits of -48 and are not zero.
    EXPECT_EQ(view.second->cardNumbers, textsOf("", 0));
}

TEST(TagLineViewTest, BufferShorterThanTwoPartsIsNeverReadPastItsEnd) {
    // Left at 28 words on purpose, without the usual resize: the second part starts at word 24 and
    // finds just four characters.
    const auto line = wordsOf("E2003412013AF8000A1B2C3DE200");
    const auto view = tags::viewOfTagLine(ReadingMode::EpcAndTid, line, 0);
    ASSERT_TRUE(view.first && view.second);
    EXPECT_EQ(view.first->text, "E2003412013AF8000A1B2C3D");
    EXPECT_EQ(view.second->text, "E200");
    // An empty buffer still gives a first part in this mode, with an empty text, so callers can
    // rely on the mode alone to know that it is present.
    EXPECT_EQ(tags::viewOfTagLine(ReadingMode::Tid, {}, 0).first->text, "");
}

}  // namespace
