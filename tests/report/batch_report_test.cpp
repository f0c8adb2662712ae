/*
 * Checks the HTML report made from receipts: the small functions that escape text and gather
 * counts into bars, then whole pages. Receipts are added one by one to a batch, which html turns
 * into a single page, and the tests search that page as text for fragments that must or must not
 * be there. Page tests share one QGuiApplication for the suite, because the charts are drawn with
 * its fonts. The expected numbers follow from the receipts built in each test, so a change to the
 * samples or to the markup has to be matched here.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "report/batch_report.h"
#include "tests/records/receipt_samples.h"

namespace {

class BatchReportTest : public ::testing::Test {
protected:
    // The charts' fonts need an application; it goes with the suite, and fontconfig's data
    // with it.
    static void SetUpTestSuite() {
        // QGuiApplication keeps references to argc and argv, so they must live as long as it does;
        // hence static.
        static int argc = 1;
        static char name[] = "batch_report_test";
        static char* argv[] = {name, nullptr};
        // An application that already exists is used as it is. app_ then stays null, and the
        // teardown deletes nothing.
        if (QGuiApplication::instance() == nullptr) app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    static inline QGuiApplication* app_ = nullptr;

    static report::ReportHeading heading() {
        return {"batch order 4711", "/tmp/records.sqlite", "2026-12-21T08:00:00.000Z", "0.1.0"};
    }
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        // Searches on from one character past each match, so overlapping matches would count too.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST(HtmlEscaped, EveryCharacterThatMeansMarkupBecomesAReference) {
    EXPECT_EQ(report::htmlEscaped("<script>alert('x')</script> & \"q\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
    EXPECT_EQ(report::htmlEscaped("R260, firmware 3.1 · 中國"), "R260, firmware 3.1 · 中國");
}

TEST(FinishedOverTime, EveryHourBetweenTheFirstAndLastIsABarAndLongSpansGoByDay) {
    const auto hours = [](std::initializer_list<std::pair<const char*, int>> counts) {
        std::map<std::string, records::OutcomeCount> perHour;
        for (const auto& [hour, n] : counts) perHour[hour] = {n, 0, 0};
        return perHour;
    };
    using Bars = std::vector<std::pair<std::string, int>>;
    struct Case {
        const char* what;
        std::map<std::string, records::OutcomeCount> perHour;
        std::size_t maxBars;
        Bars bars;
    };
    // From 23:00 to 02:00 is four hours, which fits into 10 bars, and the two hours without
    // receipts appear as zeros. From 23:00 to 05:00 is seven hours, more than the 4 bars allowed,
    // so the counts are added up by day: 2, then 1 + 4 = 5.
    const std::vector<Case> cases{
        {"nothing", {}, 10, {}},
        {"one hour", hours({{"2026-12-21T06", 3}}), 10, {{"12-21 06:00", 3}}},
        {"a gap over midnight",
         hours({{"2026-12-21T23", 2}, {"2026-12-22T02", 5}}),
         10,
         {{"12-21 23:00", 2}, {"12-22 00:00", 0}, {"12-22 01:00", 0}, {"12-22 02:00", 5}}},
        {"more hours than bars",
         hours({{"2026-12-21T23", 2}, {"2026-12-22T00", 1}, {"2026-12-22T05", 4}}),
         4,
         {{"2026-12-21", 2}, {"2026-12-22", 5}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(report::finishedOverTime(c.perHour, c.maxBars), c.bars) << c.what;
    }
}

TEST(RunTimeBins, SecondsAreGatheredIntoAtMostTheBinsAsked) {
    using Bins = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(report::runTimeBins({}, 20), Bins{});
    EXPECT_EQ(report::runTimeBins({{9, 2}, {11, 1}}, 20),
              (Bins{{"9 s", 2}, {"10 s", 0}, {"11 s", 1}}));
    // Seconds 0 to 10 are 11 values, so two bins need a width of 6. The first holds 1 + 2 = 3 and
    // the second 3 + 4 = 7; its label runs to 11 s although the last value is 10.
    EXPECT_EQ(report::runTimeBins({{0, 1}, {5, 2}, {9, 3}, {10, 4}}, 2),
              (Bins{{"0–5 s", 3}, {"6–11 s", 7}}));
}

TEST_F(BatchReportTest, ReceiptTextIsShownAsTextNeverAsMarkup) {
    report::BatchReport batch;
    records::Receipt r = records_test::sampleReceipt("<script>alert(1)</script>", "<b>slot</b>");
    r.result = records::kResultFailed;
    r.failedStep = "firmware";
    r.message = "<img src=x onerror=alert(2)>";
    r.reason = "\"quoted\" & <i>";
    r.station = "</table><h1>forged</h1>";
    batch.add(r);
    // The qualified name is needed because the new variable already hides the fixture's function
    // in its own initializer.
    auto heading = BatchReportTest::heading();
    heading.selection = "batch <script>alert(3)</script>";
    const std::string page = batch.html(heading);
    // Looks for the opening of the tag only, so a script element with attributes would be found as
    // well.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>slot"), std::string::npos);
    EXPECT_EQ(page.find("<h1>forged"), std::string::npos);
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
    EXPECT_NE(page.find("&quot;quoted&quot; &amp; &lt;i&gt;"), std::string::npos);
    // Nothing is fetched from elsewhere: the page is whole on its own.
    for (const char* outside : {"src=\"http", "href=\"http", "@import", "url(", "<link"}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
}

TEST_F(BatchReportTest, AReportWithNoReceiptsSaysSo) {
    const std::string page = report::BatchReport{}.html(heading());
    EXPECT_NE(page.find("No receipts match this selection."), std::string::npos);
    // An empty selection gets the sentence alone, with no empty charts.
    EXPECT_EQ(page.find("<svg"), std::string::npos);
}

TEST_F(BatchReportTest, EachChartIsAnSvgWithATitleAndATableOfItsNumbersBesideIt) {
    report::BatchReport batch;
    for (int k = 0; k < 6; ++k) {
        records::Receipt r = records_test::sampleReceipt();
        // The hour is a single digit after a fixed 0, so the loop cannot go past k = 9.
        r.started = "2026-12-21T0" + std::to_string(k) + ":00:00.000Z";
        r.ended = "2026-12-21T0" + std::to_string(k) + ":00:09.000Z";
        // True for k = 0 and k = 3: two failures, one at firmware and one at apply, and four
        // passes, so 4 / 6 gives the 66.7 % below.
        if (k % 3 == 0) {
            r.result = records::kResultFailed;
            r.failedStep = k == 0 ? "firmware" : "apply";
            r.message = "the reader does not answer";
        }
        batch.add(r);
    }
    const std::string page = batch.html(heading());
    EXPECT_EQ(count(page, "<svg"), 3U);  // per hour, failures by step, run times
    EXPECT_EQ(count(page, "<title>Readers finished per hour (UTC)</title>"), 1U);
    EXPECT_EQ(count(page, "<div class=\"figure\"><div class=\"plot\">"), 3U);
    EXPECT_NE(page.find("<td>firmware</td><td class=\"n\">1</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>apply</td><td class=\"n\">1</td>"), std::string::npos);
    EXPECT_NE(page.find("66.7 %"), std::string::npos);  // 4 of 6 passed
    EXPECT_EQ(count(page, "<details id=\"r"), 6U);
    EXPECT_EQ(count(page, "href=\"#r"), 2U);  // the failed receipts link to their details
}

TEST_F(BatchReportTest, ReceiptsPastTheListedOnesCountInTheChartsAndTheNoteSaysHowMany) {
    report::BatchReport batch;
    const records::Receipt r = records_test::sampleReceipt();
    // The same receipt is added each time; the report counts every add and does not merge equal
    // UUIDs.
    for (std::size_t k = 0; k < report::kListedReceipts + 5; ++k) batch.add(r);
    const std::string page = batch.html(heading());
    EXPECT_EQ(count(page, "<details id=\"r"), report::kListedReceipts);
    // The numbers are spelled out here, so this text and the 10005 below have to change together
    // with kListedReceipts.
    EXPECT_NE(page.find("The first 10000 of 10005 receipts are listed here"), std::string::npos);
    EXPECT_NE(page.find("<th>Readers</th><td class=\"n \">10005</td>"), std::string::npos);
}

}  // namespace
