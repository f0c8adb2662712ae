#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "tests/support/workflow_fixture.h"

namespace quellmark::test {
namespace {

using V = std::vector<int>;

// A confirmed group change hands the write over to the matching supervision.
class MatchSupervisionTest : public WorkflowTest {
protected:
    void startMatching(std::chrono::milliseconds matchDuration,
                       const std::function<void(sim::SimulatedReader&)>& prepare = {},
                       std::unique_ptr<SerialPort> port = nullptr) {
        sim::ReaderScenario scenario;
        scenario.parameterRecord[4] = 5;  // Taiwan, group A, as the page shows at start-up
        scenario.parameterRecord[9] = 0;
        scenario.matchDuration = matchDuration;
        start(scenario, {SideFile::TestAreaIni, SideFile::AreaBin}, std::move(port));
        connectAndClear();
        if (prepare) prepare(reader());
        form_->GroupcomboBox->setCurrentText("B");
        driver_.answer({Answer::Yes});
        driver_.press(form_->button3);
        // A matching that ends at once may already have said so.
        ASSERT_FALSE(answeredMessages().empty());
        ASSERT_EQ(answeredMessages().front(), 35);
    }
    bool waitForSetMatch() { return reader().waitForCommand("Set_Match", kSimWaitTimeout); }
    QString progressText() const { return form_->f5 ? form_->f5->label1->text() : QString(); }
};

TEST_F(MatchSupervisionTest, FinishedMatchingShowsMessage39WithTheElapsedTimeAndRestartsTags) {
    startMatching(std::chrono::milliseconds(2300));
    EXPECT_FALSE(form_->isEnabled());
    EXPECT_FALSE(form_->f5->button1->isHidden());
    EXPECT_EQ(lastReadTimeout(), std::chrono::milliseconds(420000));
    EXPECT_TRUE(driver_.waitUntil([&] { return progressText().contains("時間:00:00:01"); }));
    EXPECT_TRUE(progressText().startsWith(form_->time_temp));

    ASSERT_TRUE(driver_.waitForMessage(39));
    EXPECT_TRUE(driver_.shown().back().text.contains("\n時間:00:00:02"))
        << driver_.shown().back().text.toStdString();
    EXPECT_TRUE(reader().waitForCommand("Inventory", kSimWaitTimeout));
    EXPECT_EQ(reader().commands().back(), "Inventory");
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_FALSE(redLight());
    EXPECT_EQ(form_->j_value, 1u);
    EXPECT_FALSE(form_->timer1->isActive());
    EXPECT_EQ(answeredMessages(), (V{35, 39}));
}

TEST_F(MatchSupervisionTest, RefusedMatchingShowsMessage29AndClosesThePort) {
    startMatching(std::chrono::milliseconds(0), [](sim::SimulatedReader& r) {
        r.setFault("Set_Match", sim::ReplyFault{sim::ReplyFault::Kind::Refuse});
    });
    ASSERT_TRUE(driver_.waitForMessage(29));
    EXPECT_TRUE(driver_.waitUntil([&] { return form_->isEnabled(); }));
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_FALSE(form_->timer1->isActive());
    EXPECT_EQ(reader().countOf("Inventory"), 0u);
    EXPECT_EQ(answeredMessages(), (V{35, 29}));
}

TEST_F(MatchSupervisionTest, ReaderThatNeverAnswersEndsWithMessage29AtTheTimeOut) {
    // Read time-outs capped at 1.2 s: the stop handshake still sees its 500 ms, and the
    // matching's 420000 ms wait ends after 1.2 s instead of 7 minutes.
    startMatching(
        std::chrono::milliseconds(0),
        [](sim::SimulatedReader& r) {
            r.setFault("Set_Match", sim::ReplyFault{sim::ReplyFault::Kind::NoReply});
        },
        std::make_unique<CappedTimeoutPort>(std::chrono::milliseconds(1200)));
    EXPECT_EQ(lastReadTimeout(), std::chrono::milliseconds(420000));
    ASSERT_TRUE(driver_.waitForMessage(29));
    EXPECT_TRUE(driver_.waitUntil([&] { return form_->isEnabled(); }));
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_FALSE(form_->timer1->isActive());
    EXPECT_EQ(answeredMessages(), (V{35, 29}));
}

TEST_F(MatchSupervisionTest, CancelEndsWithinASecondWithoutAMessage) {
    startMatching(std::chrono::seconds(60));
    ASSERT_TRUE(waitForSetMatch());
    // Counted in ticks of the one-second timer, not in wall time: a loaded machine delays
    // ticks, but the ending must still come with the first tick after the Cancel.
    EXPECT_EQ(form_->timer1->interval(), 1000);
    const int32_t ticksAtCancel = form_->match_time;
    driver_.cancelProgress();
    ASSERT_TRUE(driver_.waitUntil([&] { return form_->isEnabled(); }));
    EXPECT_EQ(form_->match_time, ticksAtCancel + 1);
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_FALSE(form_->timer1->isActive());
    // The worker's pending Set_Match ends with the port; it says nothing.
    driver_.waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(answeredMessages(), V{35});
}

TEST_F(MatchSupervisionTest, LostLineDuringTheWaitShowsMessage29) {
    startMatching(std::chrono::seconds(60));
    ASSERT_TRUE(waitForSetMatch());
    sim_->host().stop();
    ASSERT_TRUE(driver_.waitForMessage(29));
    EXPECT_TRUE(driver_.waitUntil([&] { return form_->isEnabled(); }));
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
}

TEST_F(MatchSupervisionTest, ClosingTheWindowDuringAMatchingNeitherHangsNorCrashes) {
    startMatching(std::chrono::seconds(60));
    ASSERT_TRUE(waitForSetMatch());
    QElapsedTimer clock;
    clock.start();
    form_.reset();
    EXPECT_LT(clock.elapsed(), 3000);
}

}  // namespace
}  // namespace quellmark::test
