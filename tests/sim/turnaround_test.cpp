// SPDX-License-Identifier: Apache-2.0
// The client's turnaround as the simulated reader measures it: pure summaries, and the host's
// accounting over a real pseudo-terminal with a client that waits known times.

#include "sim/turnaround.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/rfid.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace std::chrono_literals;
using quellmark::test::SimulatedReaderTest;
using sim::Turnaround;

// Keeps the order given, so a table row can hand over samples that are deliberately unsorted.
std::vector<Turnaround> micros(std::initializer_list<int> values) {
    std::vector<Turnaround> samples;
    for (int value : values) samples.emplace_back(std::chrono::microseconds(value));
    return samples;
}

struct SummaryCase {
    const char* name;
    std::vector<Turnaround> samples;
    size_t count;
    Turnaround median, p99, max;
};

// Nearest rank picks the sample at position ceil(p × n) in sorted order, counted from one, so each
// figure is a measured value and not an average. For {9, 3} the median rank is ceil(0.5 × 2) = 1,
// giving 3 us, and the p99 rank is ceil(0.99 × 2) = 2, giving 9 us.
TEST(TurnaroundSummary, GivesNearestRankMedianP99AndMaxOfUnsortedSamples) {
    std::vector<Turnaround> hundred;
    // Runs downwards so that a missing sort shows: position 50 of the unsorted list holds 51 us,
    // while the expected median is 50 us.
    for (int i = 100; i >= 1; --i) hundred.emplace_back(std::chrono::microseconds(i));
    // Each value occurs twice here, so p99 has rank 198, the second of the two 99 us samples, and
    // duplicates must count as separate ranks.
    std::vector<Turnaround> twoHundred = hundred;
    twoHundred.insert(twoHundred.end(), hundred.begin(), hundred.end());
    const SummaryCase cases[] = {
        {"none", {}, 0, 0us, 0us, 0us},
        {"one", micros({7}), 1, 7us, 7us, 7us},
        {"two", micros({9, 3}), 2, 3us, 9us, 9us},
        {"odd count", micros({50, 10, 30}), 3, 30us, 50us, 50us},
        {"one outlier in a hundred is the max, not the p99", hundred, 100, 50us, 99us, 100us},
        {"two hundred", twoHundred, 200, 50us, 99us, 100us},
    };
    for (const auto& c : cases) {
        const sim::TurnaroundSummary summary = sim::summarize(c.samples);
        EXPECT_EQ(summary.count, c.count) << c.name;
        EXPECT_EQ(summary.median, c.median) << c.name;
        EXPECT_EQ(summary.p99, c.p99) << c.name;
        EXPECT_EQ(summary.max, c.max) << c.name;
    }
}

TEST(TurnaroundReport, NamesEveryKindOnceWithItsFiguresInReadableUnits) {
    sim::TurnaroundLog log;
    // Covers both units: 1500 us is still printed in microseconds, 12400 us as 12.4 ms. With three
    // samples the p99 rank is 3, so p99 equals the maximum.
    log["Update_data"] = micros({85, 90, 12'400});
    log["Read_ID"] = micros({1'500});
    // A kind without samples must produce no line in the report.
    log["probe"] = {};
    EXPECT_EQ(sim::turnaroundReport(log, "sim: "),
              "sim: turnaround before Read_ID: 1 exchange, median 1500 us, p99 1500 us, max "
              "1500 us\n"
              "sim: turnaround before Update_data: 3 exchanges, median 90 us, p99 12.4 ms, max "
              "12.4 ms\n");
    EXPECT_EQ(sim::turnaroundReport({}), "");
}

class TurnaroundOnPty : public SimulatedReaderTest {
protected:
    // The flag starts at 0, so a call that never sets it cannot pass for the 1 that the tests take
    // as success.
    int32_t readVersion(std::chrono::milliseconds replyTimeout = 500ms) {
        int32_t flag = 0;
        std::vector<uint32_t> data(30, 0);
        rfid::write::Read_Version(port, flag, data, replyTimeout);
        return flag;
    }
    int32_t readId(std::chrono::milliseconds replyTimeout = 500ms) {
        int32_t flag = 0;
        std::vector<uint32_t> data(30, 0);
        rfid::write::Read_ID(port, flag, data, replyTimeout);
        return flag;
    }
};

// On a loaded machine any wake-up may come late, so only lower bounds and the ordering of a
// short wait against a long one are asserted.
TEST_F(TurnaroundOnPty, AClientThatWaitsBeforeItsNextFrameIsMeasuredAtLeastThatWaitUnderItsKind) {
    ASSERT_EQ(readVersion(), 1);
    EXPECT_TRUE(reader().turnarounds().empty()) << "the first frame follows no reply";

    // A wait is charged to the frame that ends it: these 100 ms belong to Read_ID, the later 250
    // ms to the last Read_Version.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(readId(), 1);
    ASSERT_EQ(readVersion(), 1);
    std::this_thread::sleep_for(250ms);
    ASSERT_EQ(readVersion(), 1);

    const sim::TurnaroundLog log = reader().turnarounds();
    ASSERT_EQ(log.size(), 2u);
    ASSERT_EQ(log.at("Read_ID").size(), 1u);
    // Three Read_Version calls give two samples, because the first had no reply before it.
    ASSERT_EQ(log.at("Read_Version").size(), 2u);
    const Turnaround afterShortWait = log.at("Read_ID")[0];
    const Turnaround atOnce = log.at("Read_Version")[0];
    const Turnaround afterLongWait = log.at("Read_Version")[1];
    EXPECT_GE(afterShortWait, 100ms);
    EXPECT_GE(afterLongWait, 250ms);
    EXPECT_LT(atOnce, afterShortWait);
    EXPECT_LT(afterShortWait, afterLongWait);

    reader().clearTurnarounds();
    EXPECT_TRUE(reader().turnarounds().empty());
}

TEST_F(TurnaroundOnPty, AFrameLeftUnansweredStartsNoWaitSoTheFrameAfterItIsNotCounted) {
    ASSERT_EQ(readVersion(), 1);
    reader().setFault("Read_ID", {sim::ReplyFault::Kind::NoReply, 0, 1});
    // This frame still follows a reply, so it is counted although it gets no answer itself.
    EXPECT_NE(readId(50ms), 1);
    ASSERT_EQ(readVersion(50ms), 1);

    const sim::TurnaroundLog log = reader().turnarounds();
    // A wait wrongly started by the unanswered frame would add a Read_Version entry and make the
    // size 2.
    ASSERT_EQ(log.size(), 1u) << "only the Read_ID after the first reply";
    EXPECT_EQ(log.at("Read_ID").size(), 1u);
}

}  // namespace
