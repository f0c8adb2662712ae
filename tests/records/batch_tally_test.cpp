#include <gtest/gtest.h>

#include "records/batch_tally.h"
#include "tests/records/receipt_samples.h"

namespace {

records::Receipt receiptOf(const std::string& result, std::vector<records::Step> steps,
                           bool differs, const std::string& started, const std::string& ended) {
    records::Receipt r = records_test::sampleReceipt();
    r.result = result;
    r.steps = std::move(steps);
    if (!differs) r.differences.clear();
    r.started = started;
    r.ended = ended;
    return r;
}

TEST(BatchTallyOutcome, UnchangedIsAnOkRunThatChangedNothingAndSkippedASteps) {
    struct Case {
        const char* what;
        std::string result;
        std::vector<records::Step> steps;
        bool differs;
        records::Outcome outcome;
    };
    const std::vector<Case> cases{
        {"written", "ok", {{"apply", "ok", 1}}, true, records::Outcome::Passed},
        {"already as the job wants",
         "ok",
         {{"firmware", "skipped", 0}, {"apply", "skipped", 0}},
         false,
         records::Outcome::Unchanged},
        // Written again with --always-write: nothing differed, but nothing was skipped either.
        {"written again, equal", "ok", {{"apply", "ok", 1}}, false, records::Outcome::Passed},
        {"failed with skipped steps",
         "failed",
         {{"firmware", "skipped", 0}},
         false,
         records::Outcome::Failed},
    };
    for (const Case& c : cases) {
        const auto r = receiptOf(c.result, c.steps, c.differs, "2026-12-21T06:00:00.000Z",
                                 "2026-12-21T06:00:09.500Z");
        EXPECT_EQ(records::outcomeOf(r), c.outcome) << c.what;
    }
}

TEST(BatchTallyRunSeconds, TimesThatCannotBeReadOrRunBackwardsGiveNothing) {
    struct Case {
        std::string started, ended;
        std::optional<double> seconds;
    };
    const std::vector<Case> cases{
        {"2026-12-21T06:00:00.000Z", "2026-12-21T06:00:09.500Z", 9.5},
        {"2026-12-21T23:59:59.000Z", "2026-12-22T00:00:01.250Z", 2.25},
        {"2026-12-21T06:00:09.000Z", "2026-12-21T06:00:00.000Z", std::nullopt},
        {"yesterday", "2026-12-21T06:00:00.000Z", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(records::runSeconds(receiptOf("ok", {}, true, c.started, c.ended)), c.seconds)
            << c.started << " .. " << c.ended;
    }
}

TEST(BatchTally, CountsEachReceiptOnceInEveryBreakdown) {
    records::BatchTally tally;
    auto a = receiptOf("ok", {{"apply", "ok", 1}}, true, "2026-12-21T06:10:00.000Z",
                       "2026-12-21T06:10:09.000Z");
    auto b = receiptOf("failed", {{"firmware", "failed", 3}}, false, "2026-12-21T06:20:00.000Z",
                       "2026-12-21T07:00:03.400Z");
    b.failedStep = "firmware";
    b.slot = "slot-2";
    b.readerAfter.reset();
    auto c = receiptOf("ok", {{"apply", "skipped", 0}}, false, "2026-12-21T07:05:00.000Z",
                       "2026-12-21T07:05:01.000Z");
    c.station = "bench-9";
    auto d = receiptOf("failed", {}, false, "2026-12-21T05:59:00.000Z", "2026-12-21T07:06:00.000Z");
    for (const auto& r : {a, b, c, d}) tally.add(r);

    EXPECT_EQ(tally.all, (records::OutcomeCount{1, 1, 2}));
    EXPECT_EQ(tally.perHour.at("2026-12-21T06"), (records::OutcomeCount{1, 0, 0}));
    EXPECT_EQ(tally.perHour.at("2026-12-21T07"), (records::OutcomeCount{0, 1, 2}));
    EXPECT_EQ(tally.failuresByStep, (std::map<std::string, int>{{"(none)", 1}, {"firmware", 1}}));
    EXPECT_EQ(tally.byStation.at("bench-2"), (records::OutcomeCount{1, 0, 2}));
    EXPECT_EQ(tally.byStation.at("bench-9"), (records::OutcomeCount{0, 1, 0}));
    EXPECT_EQ(tally.bySlot.at("bench-2 / slot-2"), (records::OutcomeCount{0, 0, 1}));
    EXPECT_EQ(tally.firmwareBefore, (std::map<std::string, int>{{"R260, firmware 3.0", 4}}));
    EXPECT_EQ(tally.firmwareAfter,
              (std::map<std::string, int>{{"R260, firmware 3.1", 3}, {"none", 1}}));
    EXPECT_EQ(tally.runSecondsHistogram,
              (std::map<int, int>{{1, 1}, {9, 1}, {2403, 1}, {4020, 1}}));
    EXPECT_EQ(tally.firstStarted, "2026-12-21T05:59:00.000Z");
    EXPECT_EQ(tally.lastEnded, "2026-12-21T07:06:00.000Z");
}

}  // namespace
