/*
 * Calls the window's update functions from worker threads and checks whether a call waits for the
 * window's thread, returns at once or is dropped, and what it leaves in the widgets. The test body
 * itself runs on the window's thread, so an update sent by a worker lands when the test runs
 * events through serveUntilReady; a stretch without events shows whether a call waited. The tests
 * set the gates j and j_value by hand: 0 lets the functions they govern act, 1 turns them away.
 * The worker's future carries its return or its exception back to the test.
 */
#include <future>
#include <thread>

#include "tests/app/ui_test_fixture.h"
#include "tests/support/fake_serial_port.h"

namespace quellmark::test {
namespace {

using namespace std::chrono_literals;

// How long a worker is given to show that it waits for the window's thread (which runs no
// events meanwhile); a worker that does not wait returns far sooner.
constexpr auto kStillWaiting = 200ms;

// The worker is joined in TearDown, before the base class destroys the form its call may be using.
class ViewUpdatesTest : public WindowTest {
protected:
    void SetUp() override {
        MyFormOptions options;
        // Keep the plain pointer before the move, which leaves `fake` null. The window side owns
        // the port from then on, so `port` must not be used after form.reset().
        auto fake = std::make_unique<FakeSerialPort>();
        port = fake.get();
        options.port = std::move(fake);
        makeWindow(true, std::move(options));
    }
    // Destroying a joinable std::thread ends the process, hence the join even after a failed
    // assertion. The join runs no events, so a test has to let its call finish, by serving it or
    // closing the window, before it ends.
    void TearDown() override {
        if (worker.joinable()) {
            worker.join();
        }
    }

    // Runs `call` on a worker thread; the future is ready when it has returned.
    std::future<void> onWorker(std::function<void()> call) {
        // A packaged_task stores what the call throws in the future, so an exception surfaces at
        // done.get() instead of ending the process from the worker.
        auto task = std::make_shared<std::packaged_task<void()>>(std::move(call));
        std::future<void> done = task->get_future();
        // Assigning over a thread that is still joinable also ends the process: a test that needs
        // a second worker must join the first one before calling this again.
        worker = std::thread([task] { (*task)(); });
        return done;
    }

    // The zero wait makes the check a poll, so the driver can go on running the window's events,
    // without which a waiting worker would not get its answer.
    bool serveUntilReady(std::future<void>& done) {
        return driver.waitUntil([&] { return done.wait_for(0ms) == std::future_status::ready; });
    }

    FakeSerialPort* port = nullptr;
    std::thread worker;
};

TEST_F(ViewUpdatesTest, WorkerUpdateBlocksUntilTheWindowThreadServesIt) {
    form->j = 0;
    auto done = onWorker([this] { form->SetText(QStringLiteral("E200")); });
    // A time-out here is the wanted result: the call is still blocked, and the box is still empty
    // because the worker does not write to it directly.
    EXPECT_EQ(done.wait_for(kStillWaiting), std::future_status::timeout);
    EXPECT_EQ(form->EPCtextBox->toPlainText(), QString());
    ASSERT_TRUE(serveUntilReady(done));
    done.get();
    EXPECT_EQ(form->EPCtextBox->toPlainText(), QStringLiteral("E200"));
    EXPECT_EQ(form->i, 1u);
}

TEST_F(ViewUpdatesTest, UpdateWaitingWhenTheGateClosesIsDropped) {
    form->j = 0;
    // A value that SetText2 would not leave by chance, so an update that is dropped late can be
    // told from one that still changed the count.
    form->i = 7;
    auto done = onWorker([this] { form->SetText2(QStringLiteral("TID-1")); });
    ASSERT_EQ(done.wait_for(kStillWaiting), std::future_status::timeout);
    // The worker has passed the gate and is waiting by now, so the update can be dropped only if
    // the gate is looked at again on the window's thread.
    form->j = 1;
    ASSERT_TRUE(serveUntilReady(done));
    EXPECT_EQ(form->TIDtextBox->text(), QString());
    EXPECT_EQ(form->i, 7u);
}

TEST_F(ViewUpdatesTest, ClosedGateReturnsAtOnceWithoutTheWindowThread) {
    form->j = 1;
    form->j_value = 1;
    auto done = onWorker([this] {
        form->SetText(QStringLiteral("x"));
        form->SetText1(QStringLiteral("x"));
        form->SetText3(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                       QStringLiteral("d"), QStringLiteral("e"));
        form->Setbar();
        form->Reset_match();
        form->SetImage();
    });
    // No events are run here: a call that waited for the window's thread would never return.
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(form->EPCtextBox->toPlainText(), QString());
    EXPECT_EQ(form->Countlabel->text(), QStringLiteral(" "));
    EXPECT_EQ(form->progressBar1->value(), 0);
    // SetImage closes the port when it acts, as the match test below shows, so an open port means
    // that it did nothing.
    EXPECT_TRUE(port->isOpen());
}

// The firmware transfer's next block must not wait for a repaint of the bar.
TEST_F(ViewUpdatesTest, ProgressStepsReturnAtOnceAndLandBeforeALaterMessage) {
    form->j_value = 0;
    // The answer is queued ahead, since the message box opens later, while serveUntilReady is
    // running events.
    driver.answer({Answer::Ok});
    auto steps = onWorker([this] {
        form->Setbar();
        form->Setbar();
        form->Setbar();
    });
    // No events are run here: a step that waited for the window's thread would never return.
    ASSERT_EQ(steps.wait_for(10s), std::future_status::ready);
    // The three steps have returned but are still queued, so the bar has not moved yet.
    EXPECT_EQ(form->progressBar1->value(), 0);
    worker.join();
    // -1 stays if the message is never shown, which keeps that apart from a bar at 0.
    int barWhenShown = -1;
    QObject::connect(form.get(), &MyForm::messageShown, form.get(),
                     [&] { barWhenShown = form->progressBar1->value(); });
    // The message is queued behind the three steps, so the bar has to read 3 at the moment it
    // appears.
    auto message = onWorker([this] { form->displaymesgbox(12, 0, QString()); });
    ASSERT_TRUE(serveUntilReady(message));
    EXPECT_EQ(barWhenShown, 3);
    EXPECT_EQ(form->progressBar1->value(), 3);
}

// "x1" is not a number: the error arises while the window's thread reads the box, yet it must come
// out of the worker's own call.
TEST_F(ViewUpdatesTest, ErrorOnTheWindowThreadIsRethrownInTheWorker) {
    form->comboBox3->setEditText(QStringLiteral("x1"));
    auto done = onWorker([this] { form->check_Outputvalue2(); });
    ASSERT_TRUE(serveUntilReady(done));
    EXPECT_THROW(done.get(), std::invalid_argument);
}

TEST_F(ViewUpdatesTest, OffsetsAreTakenFromTheTwoBoxesOnAnyThread) {
    form->comboBox3->setEditText(QStringLiteral("2"));
    form->comboBox1->setEditText(QStringLiteral("5"));
    auto done = onWorker([this] { form->check_Outputvalue2(); });
    ASSERT_TRUE(serveUntilReady(done));
    done.get();
    EXPECT_EQ(form->Byte_1, 2u);
    EXPECT_EQ(form->Bit_1, 5u);
    // 2 bytes of 8 bits and 5 more bits: 2 * 8 + 5 = 21.
    EXPECT_EQ(form->Outputvalue2, 21u);
}

// Called on the window's own thread with no events running, so the updates must be carried out in
// place. The same text leaves i at 5; a changed one takes it to 1, not 6, and an empty text counts
// as a change.
TEST_F(ViewUpdatesTest, SetTextCountsOnlyAChangedText) {
    form->j = 0;
    form->i = 5;
    form->EPCtextBox->setPlainText(QStringLiteral("E1"));
    form->SetText(QStringLiteral("E1"));
    EXPECT_EQ(form->i, 5u);
    form->SetText(QString());
    EXPECT_EQ(form->i, 1u);
    EXPECT_EQ(form->EPCtextBox->toPlainText(), QString());
    form->SetText1(QStringLiteral("12"));
    EXPECT_EQ(form->Countlabel->text(), QStringLiteral("12 "));
}

TEST_F(ViewUpdatesTest, FirstMatchEndingActsAndLaterOnesChangeNothing) {
    form->j_value = 0;
    form->f5 = std::make_unique<MyForm4>();
    form->f5->button1->show();
    form->displaymesgbox2(58);
    form->timer1->start();
    form->Countlabel->setText(QStringLiteral("9 "));
    form->Reset_match();
    EXPECT_EQ(form->j_value, 1u);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(form->f5->isVisible());
    EXPECT_TRUE(form->f5->button1->isHidden());
    EXPECT_FALSE(form->timer1->isActive());
    EXPECT_EQ(form->Countlabel->text(), QStringLiteral(" "));

    // An empty picture shows whether the next SetImage acts: with j_value left at 1 by Reset_match
    // it must not, and with 0 it sets the picture and closes the port.
    form->pictureBox1->clear();
    form->SetImage();
    EXPECT_TRUE(form->pictureBox1->pixmap().isNull());
    EXPECT_TRUE(port->isOpen());

    form->j_value = 0;
    form->SetImage();
    EXPECT_FALSE(form->pictureBox1->pixmap().isNull());
    EXPECT_FALSE(port->isOpen());
}

TEST_F(ViewUpdatesTest, FirmwareViewFunctionsActOnlyWhileTheWorkflowRuns) {
    form->j_value = 0;
    form->Settab();
    EXPECT_FALSE(form->tabPage1->isEnabled());
    form->Setbar();
    form->Setbar();
    EXPECT_EQ(form->progressBar1->value(), 2);
    form->Setbarvalue();
    EXPECT_EQ(form->progressBar1->value(), 0);
    form->Setbutton();
    EXPECT_TRUE(form->tabPage1->isEnabled());
    EXPECT_FALSE(form->Loadbutton->isEnabled());
    form->Setbutton2();
    EXPECT_TRUE(form->Loadbutton->isEnabled());
    form->j_value = 1;
    form->Settab();
    EXPECT_TRUE(form->tabPage1->isEnabled());
    form->setEnabled(false);
    // Despite its name this enables the window, and it does so even with j_value at 1.
    form->SetMyForm_Lock();
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(ViewUpdatesTest, WorkerWaitsForTheUsersAnswerToAMessage) {
    driver.answer({Answer::Yes});
    bool answer = false;
    auto done = onWorker([&] {
        form->displaymesgbox1(45);
        // Read on the worker right after the call returns, so the user's Yes must already be
        // stored by then.
        answer = form->f4->check_temp_value;
    });
    ASSERT_TRUE(serveUntilReady(done));
    done.get();
    EXPECT_TRUE(answer);
    EXPECT_EQ(driver.messages(), std::vector<int>{45});
}

TEST_F(ViewUpdatesTest, ClosingTheWindowReleasesAWorkerBlockedInAnUpdate) {
    form->j = 0;
    std::atomic<bool> released{false};
    auto done = onWorker([&] {
        try {
            form->SetText(QStringLiteral("never shown"));
        } catch (const WindowClosedError&) {
            released = true;
        }
    });
    ASSERT_EQ(done.wait_for(kStillWaiting), std::future_status::timeout);
    // No events run from here on, so the window's destructor itself has to wake the worker, whose
    // call then ends in WindowClosedError.
    form.reset();
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(released);
}

TEST_F(ViewUpdatesTest, ClosingTheWindowJoinsItsWorkersBlockedInAMessage) {
    // A worker started the window's way, blocked in a message that nobody answers because the
    // window's thread runs no events: the window's destructor must release and join it.
    form->j = 0;
    auto done = onWorker([this] {
        try {
            form->displaymesgbox(9, 0, QString());
        } catch (const WindowClosedError&) {
        }
    });
    ASSERT_EQ(done.wait_for(kStillWaiting), std::future_status::timeout);
    form.reset();
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace quellmark::test
