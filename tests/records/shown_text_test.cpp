// SPDX-License-Identifier: Apache-2.0
// Receipt text on a terminal, and the retry schedule of the forwarding.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/retry_schedule.h"
#include "records/shown_text.h"

namespace {

using namespace std::string_literals;

// A backslash in the input is doubled, so an escape written by the function can be told from the
// same characters in the text: the escape byte comes out as \e, a typed \e as \\e.
TEST(ShownText, ControlCharactersAreShownEscapedAndNothingElseChanges) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // The s suffix keeps the NUL and the b after it, which a plain literal would lose. The
    // literals before 31m are split because the hex escape would otherwise take 3 and 1 as further
    // digits.
    const std::vector<Case> cases{
        {"order 4711", "order 4711"},
        {"\x1b[2J\x1b]0;owned\x07", "\\e[2J\\e]0;owned\\x07"},
        {"a\0b"s, "a\\x00b"},
        {"ok\nFAKE: slot X: ok", "ok\\nFAKE: slot X: ok"},
        {"a\rb\tc\x7f", "a\\rb\\tc\\x7f"},
        {"back\\slash \\e", "back\\\\slash \\\\e"},
        {"\xc2\x9b"
         "31m",
         "\\u009b31m"},  // C1 CSI, as UTF-8
        {"\x9b"
         "31m",
         "\\x9b31m"},                // C1 CSI as a bare byte
        {"\xc0\xaf", "\\xc0\\xaf"},  // overlong: not UTF-8
        {"標楷體 Größe €", "標楷體 Größe €"},
        {"\xe6\xa8", "\\xe6\\xa8"},  // cut short
    };
    for (const Case& c : cases) {
        const std::string shown = records::shownAsText(c.text);
        EXPECT_EQ(shown, c.shown) << c.shown;
        for (const char ch : shown) {
            // Where char is signed, the bytes of UTF-8 text are negative and would count as below
            // 0x20 without this cast.
            const auto u = static_cast<unsigned char>(ch);
            EXPECT_FALSE(u < 0x20 || u == 0x7f) << c.shown;
        }
    }
}

TEST(ShownText, LinesKeepTheirEndsAndEscapeTheRest) {
    EXPECT_EQ(records::shownAsLines("[Setting]\r\nPower=20\r\n"), "[Setting]\nPower=20\n");
    // A last line without an end is given one.
    EXPECT_EQ(records::shownAsLines("a\nb"), "a\nb\n");
    EXPECT_EQ(records::shownAsLines("x\x1b[1Ay\r\n"), "x\\e[1Ay\n");
    // A CR goes only as part of a CRLF; alone inside a line it is escaped.
    EXPECT_EQ(records::shownAsLines("mid\rline\n"), "mid\\rline\n");
    EXPECT_EQ(records::shownAsLines(""), "");
    EXPECT_EQ(records::shownAsLines("a\nFAKE: b\n", "  "), "  a\n  FAKE: b\n");
}

TEST(RetrySchedule, WaitsTenSecondsThenTwiceAsLongUpToFiveMinutesAndStartsAgainAfterASuccess) {
    records::RetrySchedule schedule;
    std::vector<long> waits;
    for (int k = 0; k < 8; ++k) waits.push_back(schedule.afterFailure().count());
    // Doubling 160 would give 320, so the sixth wait is held at 300.
    EXPECT_EQ(waits, (std::vector<long>{10, 20, 40, 80, 160, 300, 300, 300}));
    schedule.afterSuccess();
    EXPECT_EQ(schedule.afterFailure().count(), 10);
}

}  // namespace
