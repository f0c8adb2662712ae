/*
 * Checks the text and geometry of message dialogs as plain calculations, with no dialog opened.
 * compose() turns a message entry into the padded one- or two-line text, and layoutFor() derives
 * button places and window size from the size of the label holding such a text. maximumTextWidth()
 * bounds how wide that text may be on a given screen. The dialog kind matters to both text and
 * layout.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "app/message_text.h"

namespace {

using message_text::DialogKind;

struct ComposeCase {
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    QString entry;
    DialogKind kind;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ComposeCase. Without it, a failure would print the struct's raw bytes.
void PrintTo(const ComposeCase& c, std::ostream* os) {
    *os << c.name;
}

// Ten spaces follow the first comma, before the line break, and eight end the whole text.
const QString kTen(10, QLatin1Char(' '));
const QString kEight(8, QLatin1Char(' '));

class ComposeTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeTest, ComposesTheDialogText) {
    const ComposeCase& c = GetParam();
    EXPECT_EQ(message_text::compose(c.entry, c.kind).toStdString(), c.expected.toStdString());
}

// The first ASCII comma ends the first line and later ones stay in the second: "ab,cd,ef" gives
// "ab," and "cd,ef". When nothing follows the comma, Ok still breaks the line, while YesNo and
// Progress stay on one line that ends in 10 + 8 = 18 spaces.
INSTANTIATE_TEST_SUITE_P(
    Messages, ComposeTest,
    ::testing::Values(ComposeCase{"NoCommaIsOneLine", "abc", DialogKind::Ok, "abc" + kEight},
                      ComposeCase{"NoCommaYesNo", "abc", DialogKind::YesNo, "abc" + kEight},
                      ComposeCase{"OneCommaSplitsIntoTwoLines", "abc,def", DialogKind::Ok,
                                  "abc," + kTen + "\ndef" + kEight},
                      ComposeCase{"OneCommaProgress", "abc,def", DialogKind::Progress,
                                  "abc," + kTen + "\ndef" + kEight},
                      ComposeCase{"TrailingCommaKeepsEmptySecondLineInOk", "abc,", DialogKind::Ok,
                                  "abc," + kTen + "\n" + kEight},
                      ComposeCase{"TrailingCommaIsOneLineInYesNo", "abc,", DialogKind::YesNo,
                                  "abc," + kTen + kEight},
                      ComposeCase{"TrailingCommaIsOneLineInProgress", "abc,", DialogKind::Progress,
                                  "abc," + kTen + kEight},
                      ComposeCase{"TwoCommasSplitAtTheFirst", "ab,cd,ef", DialogKind::YesNo,
                                  "ab," + kTen + "\ncd,ef" + kEight},
                      ComposeCase{"EmptyEntryIsEightSpaces", "", DialogKind::Ok, kEight},
                      ComposeCase{"ChineseTextSplitsAtTheAsciiComma",
                                  QStringLiteral("連線成功,請讀取"), DialogKind::Ok,
                                  QStringLiteral("連線成功,") + kTen + QStringLiteral("\n請讀取") +
                                      kEight}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComposeExtraText, IsAppendedOnlyWhenAskedAndBeforeTheTrailingSpaces) {
    EXPECT_EQ(message_text::compose("done", DialogKind::Ok, true, "+x").toStdString(),
              ("done+x" + kEight).toStdString());
    EXPECT_EQ(message_text::compose("done", DialogKind::Ok, false, "+x").toStdString(),
              ("done" + kEight).toStdString());
    // With two lines the extra text joins the end of the second one, not the first.
    EXPECT_EQ(message_text::compose("a,b", DialogKind::Ok, true, "+x").toStdString(),
              ("a," + kTen + "\nb+x" + kEight).toStdString());
}

struct ElapsedCase {
    int seconds;
    const char* clock;
};

TEST(ElapsedTimeExtra, PadsMinutesAndSecondsAndKeepsTheHourAtZero) {
    // Minutes are not carried into hours: 6000 s is 100 minutes and gives 00:100:00. 75 s is one
    // minute and 15 s, so 00:01:15.
    const ElapsedCase cases[] = {{0, "00:00:00"},   {75, "00:01:15"},  {59, "00:00:59"},
                                 {600, "00:10:00"}, {420, "00:07:00"}, {6000, "00:100:00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(message_text::elapsedTimeExtra(c.seconds).toStdString(),
                  (kEight + QStringLiteral("\n時間:") + QString::fromLatin1(c.clock)).toStdString())
            << c.seconds;
    }
}

struct LayoutCase {
    DialogKind kind;
    QSize label;
    QPoint first;
    QPoint second;
    QSize window;
};

TEST(DialogLayout, PlacesButtonsAndSizesWindowsFromTheTextWithIntegerDivision) {
    // For a label of 301 x 40 the middle is 301 / 2 = 150. Ok puts its button at 150, YesNo at 150
    // - 50 and 150 + 50, Progress at 150 - 15. The window is 301 + 50 = 351 wide and 40 + 130 =
    // 170 high.
    const LayoutCase cases[] = {
        {DialogKind::Ok, {301, 40}, {150, 80}, {}, {351, 170}},
        {DialogKind::YesNo, {301, 40}, {100, 80}, {200, 80}, {}},
        {DialogKind::Progress, {301, 40}, {135, 75}, {}, {351, 170}},
    };
    for (const auto& c : cases) {
        const auto layout = message_text::layoutFor(c.kind, c.label);
        EXPECT_EQ(layout.firstButton, c.first);
        if (c.kind == DialogKind::YesNo) {
            EXPECT_EQ(layout.secondButton, c.second);
            // YesNo gets no window size from the layout; a default QSize is invalid, which tells
            // it apart from a real size.
            EXPECT_FALSE(layout.window.isValid());
        } else {
            EXPECT_EQ(layout.window, c.window);
        }
    }
}

// A text wrapped onto more lines than the rules' places allow for pushes its buttons below it;
// up to two lines the rules hold as they are.
TEST(DialogLayout, ButtonsStayBelowATallText) {
    // Buttons keep at least 28 px below the text's height: 120 + 28 = 148. Heights 52 for Ok and
    // 47 for Progress are the last at which the usual 80 and 75 hold, since 52 + 28 = 80 and 47 +
    // 28 = 75. The window height remains the text height plus 130.
    const LayoutCase cases[] = {
        {DialogKind::Ok, {301, 52}, {150, 80}, {}, {351, 182}},
        {DialogKind::Ok, {900, 120}, {450, 148}, {}, {950, 250}},
        {DialogKind::YesNo, {900, 120}, {400, 148}, {500, 148}, {}},
        {DialogKind::Progress, {301, 47}, {135, 75}, {}, {351, 177}},
        {DialogKind::Progress, {900, 120}, {435, 148}, {}, {950, 250}},
    };
    for (const auto& c : cases) {
        const auto layout = message_text::layoutFor(c.kind, c.label);
        EXPECT_EQ(layout.firstButton, c.first) << c.label.height();
        if (c.kind == DialogKind::YesNo) {
            EXPECT_EQ(layout.secondButton, c.second);
        } else {
            EXPECT_EQ(layout.window, c.window);
        }
    }
}

TEST(DialogLayout, TextIsNeverWiderThanTheScreenLessItsMarginsAndTheDialogsOwnRoom) {
    // 48 is the screen margins and 50 the width layoutFor() adds around the label. A screen of 98
    // leaves 0 and one of 0 leaves less, and both are raised to 1 so the width stays positive.
    const std::pair<int, int> cases[] = {
        {1280, 1280 - 48 - 50}, {640, 640 - 48 - 50}, {98, 1}, {0, 1}};
    for (const auto& [available, widest] : cases) {
        EXPECT_EQ(message_text::maximumTextWidth(available), widest) << available;
    }
}

TEST(NoPortListedAdvice, SaysWhatToDoInEachLanguageOnOneLine) {
    for (uint32_t language : {0u, 1u, 2u}) {
        const QString advice = message_text::noPortListedAdvice(language);
        EXPECT_FALSE(advice.contains(QLatin1Char('\n')));
        // The option and the program name are typed as they stand, so they must appear
        // untranslated in each language.
        EXPECT_TRUE(advice.contains(QStringLiteral("--demo")));
        EXPECT_TRUE(advice.contains(QStringLiteral("quellmark-sim")));
    }
    EXPECT_TRUE(message_text::noPortListedAdvice(1).contains(QStringLiteral("plug in a reader")));
}

}  // namespace
