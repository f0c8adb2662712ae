// SPDX-License-Identifier: Apache-2.0
// The tags page against a simulated reader on a pty: Start, Stop, the loop and textBox8.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/my_form.h"
#include "app/port_worker.h"
#include "protocol/posix_serial_port.h"
#include "protocol/rfid.h"
#include "sim/reader_scenario.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/fake_serial_port.h"
#include "tests/support/forwarding_serial_port.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"
#include "tests/support/workflow_fixture.h"

// Readable failure messages for the texts of the page.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;
using quellmark::test::DialogDriver;
using quellmark::test::SimulatedReaderOnPty;
using test_side_files::SideFile;

constexpr auto kShownTimeout = 10s;
// How long the page is watched to see that nothing changes.
constexpr auto kQuietPeriod = 600ms;
// Longer than two 5 s line time-outs plus the gap's margin.
constexpr auto kAcrossTwoTimeouts = 20s;

const std::string kEpcA = "E2801160600002089A1B2C3D";
const std::string kEpcB = "300833B2DDD9014000000001";
const std::string kTid1 = "E2003412013AF8000A1B2C3D";
const std::string kTid2 = "E2003412013AF8000A1B2C3E";
const std::string kAllF = "FFFFFFFFFFFFFFFFFFFFFFFF";

sim::TagPopulation stream(std::vector<std::string> lines,
                          std::chrono::milliseconds interval = 50ms) {
    sim::TagPopulation tags;
    tags.lines = std::move(lines);
    tags.interval = interval;
    return tags;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Picks `text` in a box as the user would: an item is selected (its handler runs), any
// other text is typed into an editable box.
void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    if (index >= 0) {
        box->setCurrentIndex(index);
    } else if (box->isEditable()) {
        box->setEditText(text);
    }
}

// The window's port as the tests watch it: whether a read is waiting for the reader.
class ReadWatchingPort final : public ForwardingSerialPort {
public:
    using ForwardingSerialPort::ForwardingSerialPort;
    uint8_t readByte(std::chrono::milliseconds timeout) override {
        struct Waiting {
            std::atomic<int>& reads;
            explicit Waiting(std::atomic<int>& r) : reads(r) { ++reads; }
            ~Waiting() { --reads; }
        } waiting(readsWaiting_);
        return ForwardingSerialPort::readByte(timeout);
    }
    bool readWaiting() const { return readsWaiting_ > 0; }

private:
    std::atomic<int> readsWaiting_{0};
};

class TagPageTest : public quellmark::test::WorkflowTest {
protected:
    // A window whose port is already open on a fresh simulated reader at 115200 baud, which
    // sends at the line's pace like a real reader.
    void start(sim::TagPopulation tags) {
        sim::ReaderScenario scenario;
        scenario.tags = std::move(tags);
        scenario.paceBaud = 115200;
        WorkflowTest::start(scenario, {SideFile::TestAreaIni, SideFile::AreaBin, SideFile::IniIni},
                            nullptr, [this](MyFormOptions& options) {
                                auto port = std::make_unique<ReadWatchingPort>(
                                    std::make_unique<PosixSerialPort>(sim_->path()));
                                port->setBaudRate(115200);
                                port->open();
                                watched = port.get();
                                options.port = std::move(port);
                            });
    }

    // The RS485 choice with the tag-page rule's enabled states, which decide the loop's mode.
    void chooseRs485(const QString& text) {
        choose(form_->comboBox2, text);
        form_->EPCtextBox->setEnabled(text == "EPC+TID" || text == "EPC");
        form_->TIDtextBox->setEnabled(text == "EPC+TID" || text == "TID");
    }

    void chooseWiegand(const QString& wiegand, const QString& byteOffset, const QString& bitOffset,
                       const QString& displayMode) {
        choose(form_->comboBox5, wiegand);
        choose(form_->comboBox3, byteOffset);
        choose(form_->comboBox1, bitOffset);
        choose(form_->comboBox8, displayMode);
    }

    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = kShownTimeout) {
        return driver_.waitUntil(condition, timeout);
    }

    QString count() const { return form_->Countlabel->text(); }
    QString epc() const { return form_->EPCtextBox->toPlainText(); }
    QString tid() const { return form_->TIDtextBox->text(); }
    QString card() const { return form_->textBox8->text(); }
    // The loop is in Read_Tag, waiting for the reader.
    bool loopReading() const { return watched->readWaiting(); }

    ReadWatchingPort* watched = nullptr;
};

TEST_F(TagPageTest, StartWithThePortClosedShowsMessage22AndStartsNothing) {
    start(stream({kEpcA + kTid1}));
    form_->serialPort1->close();
    form_->Start->click();
    EXPECT_EQ(driver_.messages(), std::vector<int>{22});
    EXPECT_EQ(form_->j.load(), 1u);
    EXPECT_EQ(form_->lock.load(), 0u);
    EXPECT_FALSE(form_->tagLoopRunning());
}

TEST_F(TagPageTest, StartTwiceSendsInventoryOnceAndKeepsOneLoop) {
    start(stream({kEpcA + kTid1}));
    form_->Start->click();
    form_->Start->click();
    EXPECT_TRUE(form_->tagLoopRunning());
    ASSERT_TRUE(waitUntil([&] { return epc() == q(kEpcA) && tid() == q(kTid1); }));
    EXPECT_EQ(reader().countOf("Inventory"), 1u);
    EXPECT_EQ(form_->lock.load(), 1u);
    EXPECT_TRUE(driver_.messages().empty());
}

TEST_F(TagPageTest, SameTagFiveTimesCountsFiveAndANewTagStartsAgainAtOne) {
    start(stream({kEpcA + kTid1}));
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return count() == "5 "; }));
    EXPECT_EQ(epc(), q(kEpcA));

    // Without the restart the count would go on from 5 and never show 1 with the new tag.
    reader().setTags(stream({kEpcB + kTid2}));
    EXPECT_TRUE(waitUntil([&] { return epc() == q(kEpcB) && count() == "1 "; }));
}

TEST_F(TagPageTest, TidChangeAloneRestartsTheCountInModeEpcAndTid) {
    start(stream({kEpcA + kTid1}));
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return count() == "3 "; }));

    reader().setTags(stream({kEpcA + kTid2}));
    EXPECT_TRUE(waitUntil([&] { return tid() == q(kTid2) && count() == "1 "; }));
    EXPECT_EQ(epc(), q(kEpcA));
}

// The user marks what the page shows to copy it while the reader keeps reading the same tag:
// a box given the text it holds is left alone, so the marks stay until the tag changes.
TEST_F(TagPageTest, MarksInTheBoxesStayWhileTheSameTagIsReadAgain) {
    start(stream({kEpcA + kTid1}));
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return count() == "2 "; }));
    ASSERT_FALSE(card().isEmpty());
    QTextCursor wholeEpc = form_->EPCtextBox->textCursor();
    wholeEpc.select(QTextCursor::Document);
    form_->EPCtextBox->setTextCursor(wholeEpc);
    form_->TIDtextBox->selectAll();
    form_->textBox8->selectAll();

    ASSERT_TRUE(waitUntil([&] { return count() == "4 "; }));
    EXPECT_EQ(form_->EPCtextBox->textCursor().selectedText(), q(kEpcA));
    EXPECT_EQ(form_->TIDtextBox->selectedText(), q(kTid1));
    EXPECT_EQ(form_->textBox8->selectedText(), card());

    reader().setTags(stream({kEpcB + kTid2}));
    ASSERT_TRUE(waitUntil([&] { return epc() == q(kEpcB) && tid() == q(kTid2); }));
    EXPECT_FALSE(form_->EPCtextBox->textCursor().hasSelection());
    EXPECT_FALSE(form_->TIDtextBox->hasSelectedText());
}

TEST_F(TagPageTest, CyclesEndedByTimeOutAreCounted) {
    start(stream({}));
    form_->Start->click();
    ASSERT_TRUE(reader().waitForCommand("Inventory", kShownTimeout));

    // A line now (the reader may still send one more at its old pace), then the next one only
    // after two line time-outs have passed.
    reader().setTags(stream({kEpcA + kTid1}, 11s));
    ASSERT_TRUE(waitUntil([&] { return epc() == q(kEpcA) && count() != " "; }));
    QString before;
    do {
        before = count();
    } while (waitUntil([&] { return count() != before; }, kQuietPeriod));
    ASSERT_TRUE(waitUntil([&] { return count() != before; }, kAcrossTwoTimeouts));
    EXPECT_EQ(count(), QString::number(before.trimmed().toInt() + 3) + " ");
}

TEST_F(TagPageTest, AfterStopThePageKeepsItsTextsAndTheNextStartCountsFromOne) {
    start(stream({kEpcA + kTid1}, 100ms));
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return count() == "3 "; }));

    const auto framesBefore = reader().frameCount();
    form_->Stopbutton->click();
    const auto shown = std::array{epc(), tid(), card(), count()};
    const auto bytesBefore = reader().bytesSent();
    EXPECT_FALSE(waitUntil(
        [&] {
            return std::array{epc(), tid(), card(), count()} != shown;
        },
        kQuietPeriod));
    EXPECT_GT(reader().bytesSent(), bytesBefore) << "the reader went on reporting";
    EXPECT_EQ(reader().frameCount(), framesBefore) << "Stop sent something";
    EXPECT_EQ(form_->lock.load(), 1u);

    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return count() != "3 "; }));
    EXPECT_EQ(count(), "1 ");
    EXPECT_EQ(reader().countOf("Inventory"), 1u);
}

// The reader sends line after line without a pause, at the line's pace: the ten lines go out
// as one unbroken run of bytes, so the next line has always begun when one ends. A loop that
// worked through what came while it showed a line would show every line in turn; dropping it
// cuts the line then arriving, so the page skips ahead.
TEST_F(TagPageTest, LinesThatCameWhileALineWasShownAreDropped) {
    std::string run;
    for (int k = 0; k < 10; ++k) {
        run += kEpcA.substr(0, 22) + "0" + std::to_string(k) + kTid1 + "\r\n";
    }
    sim::TagPopulation tags = stream({run}, 0ms);
    tags.raw = true;
    start(tags);
    std::vector<int> shown;
    QObject::connect(form_->EPCtextBox, &QPlainTextEdit::textChanged, form_.get(), [&] {
        const auto text = epc().toStdString();
        if (text.size() == 24 && text.compare(0, 22, kEpcA, 0, 22) == 0) {
            shown.push_back(std::stoi(text.substr(22)));
        }
        // A window that takes 10 ms to show a line (two lines' time at 115200 baud), however
        // fast this machine is: bytes always come while a line is shown.
        std::this_thread::sleep_for(10ms);
    });
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return shown.size() >= 20; }));
    form_->Stopbutton->click();

    int skips = 0;
    for (std::size_t k = 1; k < shown.size(); ++k) {
        skips += shown[k] != (shown[k - 1] + 1) % 10 ? 1 : 0;
    }
    EXPECT_GT(skips, 0) << "lines shown: " << ::testing::PrintToString(shown);
}

TEST_F(TagPageTest, NotOutputWhileRunningReadsNothingUntilAnotherChoice) {
    start(stream({kEpcA + kTid1}));
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return count() == "2 "; }));

    // Even a cycle that began before the change leaves the hints alone.
    chooseRs485("Not output");
    const auto shown = std::array{epc(), tid(), card(), count()};
    EXPECT_FALSE(waitUntil(
        [&] {
            return std::array{epc(), tid(), card(), count()} != shown;
        },
        kQuietPeriod));
    EXPECT_EQ(epc(), q(test_side_files::expectedMessageText(25)));
    EXPECT_EQ(tid(), q(test_side_files::expectedMessageText(26)));
    EXPECT_EQ(card(), q(test_side_files::expectedMessageText(27)));
    EXPECT_FALSE(loopReading());

    chooseRs485("EPC+TID");
    ASSERT_TRUE(waitUntil([&] { return epc() == q(kEpcA) && tid() == q(kTid1); }));
}

TEST_F(TagPageTest, BoxDisabledWhileRunningKeepsItsHint) {
    start(stream({kEpcA + kTid1}));
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return count() == "2 "; }));

    chooseRs485("TID");
    ASSERT_TRUE(waitUntil([&] { return tid() == q(kEpcA) && count() == "3 "; }));
    EXPECT_EQ(epc(), q(test_side_files::expectedMessageText(25)));
    EXPECT_FALSE(form_->EPCtextBox->isEnabled());
}

struct CardCase {
    const char* what;
    const char* rs485;
    std::string line;
    const char* wiegand;
    const char* byteOffset;
    const char* bitOffset;
    const char* displayMode;
    // The card number textBox8 ends up showing; "M23" stands for message 23's text.
    const char* expected;
};

void PrintTo(const CardCase& c, std::ostream* os) {
    *os << c.what;
}

class CardNumberOnThePageTest : public TagPageTest,
                                public ::testing::WithParamInterface<CardCase> {};

TEST_P(CardNumberOnThePageTest, TextBox8FollowsTheSettingsPage) {
    const auto& c = GetParam();
    start(stream({c.line}));
    chooseRs485(c.rs485);
    chooseWiegand(c.wiegand, c.byteOffset, c.bitOffset, c.displayMode);
    form_->textBox8->setText("before");
    const QString expected = std::string(c.expected) == "M23"
                                 ? q(test_side_files::expectedMessageText(23))
                                 : QString::fromLatin1(c.expected);
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return count() == "3 "; })) << "no lines shown";
    EXPECT_EQ(card(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, CardNumberOnThePageTest,
    ::testing::Values(
        CardCase{"TID 26-bit 5:5", "TID", kTid1, "TID/WG26", "0", "0", "WG 5:5", "00027:11325"},
        CardCase{"TID 26-bit ABA", "TID", kTid1, "TID/WG26", "0", "0", "ABA", "0001780797"},
        CardCase{"TID 66-bit without display mode", "TID", kTid1, "TID/WG66", "0", "0", "",
                 "013AF8000A1B2C3D"},
        CardCase{"TID 34-bit at offset 12", "TID", kTid1, "TID/WG34", "1", "4", "WG 5:5",
                 "32768:41394"},
        CardCase{"EPC 34-bit ABA", "EPC", kTid1, "EPC/WG34", "0", "0", "ABA", "0169552957"},
        CardCase{"EPC with the TID's Wiegand", "EPC", kTid1, "TID/WG34", "0", "0", "WG 5:5", "M23"},
        CardCase{"EPC+TID keeps the EPC's number", "EPC+TID", kTid1 + kAllF, "EPC/WG26", "0", "0",
                 "WG 5:5", "00027:11325"},
        CardCase{"EPC+TID shows the TID's number", "EPC+TID", kTid1 + kAllF, "TID/WG34", "0", "0",
                 "ABA", "4294967295"},
        CardCase{"EPC+TID old-style shows the TID's", "EPC+TID", kTid1 + kAllF, "WG26", "0", "0",
                 "WG 5:5", "00255:65535"},
        CardCase{"EPC+TID Not output leaves it", "EPC+TID", kTid1 + kAllF, "Not output", "0", "0",
                 "WG 5:5", "before"}));

TEST_F(TagPageTest, OffsetBoxThatIsNotANumberShowsNothingUntilItIsMended) {
    start(stream({kEpcA + kTid1}));
    form_->comboBox3->setEditText("x");
    form_->Start->click();
    EXPECT_FALSE(waitUntil([&] { return !epc().isEmpty(); }, kQuietPeriod));
    EXPECT_TRUE(driver_.messages().empty());

    form_->comboBox3->setEditText("0");
    ASSERT_TRUE(waitUntil([&] { return epc() == q(kEpcA); }));
}

TEST_F(TagPageTest, BadLinesAreSkippedOrShownAsReceivedWithoutStoppingTheLoop) {
    sim::TagPopulation tags;
    // A line too short, one without a line end running into the next, non-hex bytes, then a
    // good line: the loop shows what Read_Tag hands over and carries on.
    tags.raw = true;
    tags.lines = {"E200\r\n", "ZZZZ", "\x01\xFFgh" + kEpcB.substr(4) + kTid2 + "\r\n",
                  kEpcA + kTid1 + "\r\n"};
    tags.interval = 20ms;
    start(tags);
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return epc() == q(kEpcA) && tid() == q(kTid1); }));
    ASSERT_TRUE(waitUntil([&] { return epc() != q(kEpcA); }));
    ASSERT_TRUE(waitUntil([&] { return epc() == q(kEpcA); }));
    EXPECT_EQ(card().size(), 11) << card().toStdString();
}

TEST_F(TagPageTest, PortClosedUnderTheRunningLoopEndsItWithMessage1AndStartWorksAgain) {
    start(stream({kEpcA + kTid1}));
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return epc() == q(kEpcA); }));

    form_->serialPort1->close();
    // The cycle that was showing its line when the port closed may still finish.
    waitUntil([] { return false; }, 100ms);
    const auto shown = count();
    EXPECT_FALSE(waitUntil([&] { return count() != shown; }, kQuietPeriod));
    // The line counts as lost: the loop ends instead of cycling on a closed port.
    EXPECT_EQ(driver_.messages(), std::vector<int>{1});
    EXPECT_FALSE(form_->tagLoopRunning());
    form_->Stopbutton->click();

    form_->serialPort1->open();
    form_->EPCtextBox->clear();
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return epc() == q(kEpcA); }));
    EXPECT_EQ(count(), "1 ");
}

TEST_F(TagPageTest, StopEndsALoopWaitingForALineAtOnce) {
    start(stream({}));
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return loopReading(); }));

    const auto started = std::chrono::steady_clock::now();
    form_->Stopbutton->click();
    EXPECT_TRUE(waitUntil([&] { return !loopReading(); }, 1s));
    // Start waits for the old thread; it would take the 5 s line time-out if Stop had not
    // interrupted the read.
    form_->Start->click();
    form_->Stopbutton->click();
    form_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(TagPageTest, ClosingTheWindowEndsAWaitingLoop) {
    start(stream({}));
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return loopReading(); }));
    const auto started = std::chrono::steady_clock::now();
    form_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// What every reader workflow does first: end the loop, silence and identify the reader.
TEST_F(TagPageTest, CommandsRightAfterStartGetTheirOwnReplies) {
    start(stream({kEpcA + kTid1, kEpcB + kTid2}, 0ms));
    for (int round = 0; round < 3; ++round) {
        form_->lock = 0;
        form_->Start->click();
        ASSERT_TRUE(waitUntil([&] { return loopReading(); }));

        form_->endTagLoop();
        std::array<int32_t, 3> statuses{};
        std::array<uint32_t, 30> version{};
        std::promise<void> done;
        form_->portWorker().post([&](SerialPort& port) {
            rfid::write::Reader_stop(port, statuses[0]);
            std::array<uint32_t, 30> words{};
            rfid::write::Read_ID(port, statuses[1], words, rfid::kStopProbeTimeout);
            rfid::write::Read_Version(port, statuses[2], version, rfid::kStopProbeTimeout);
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(kShownTimeout), std::future_status::ready);
        EXPECT_EQ(statuses, (std::array<int32_t, 3>{1, 1, 1})) << "round " << round;
        EXPECT_EQ(version[0], 19u);
        EXPECT_EQ(version[1], 48u);
    }
}

struct WorkflowCase {
    const char* what;
    QPushButton* MyForm::*button;
    std::vector<int> success;  // any one of these messages means it succeeded
};

void PrintTo(const WorkflowCase& c, std::ostream* os) {
    *os << c.what;
}

class WorkflowRightAfterStartTest : public TagPageTest,
                                    public ::testing::WithParamInterface<WorkflowCase> {};

TEST_P(WorkflowRightAfterStartTest, SucceedsWhileTheLoopWasReading) {
    const auto& c = GetParam();
    start(stream({kEpcA + kTid1, kEpcB + kTid2}, 0ms));
    form_->COMPortcomboBox->setCurrentIndex(0);
    form_->Start->click();
    ASSERT_TRUE(waitUntil([&] { return loopReading(); }));
    (form_.get()->*c.button)->click();
    ASSERT_TRUE(waitUntil([&] { return form_->isEnabled() && driver_.lastMessage() >= 0; }));
    const int shown = driver_.lastMessage();
    EXPECT_NE(std::find(c.success.begin(), c.success.end(), shown), c.success.end())
        << "messages: " << ::testing::PrintToString(driver_.messages());
    EXPECT_TRUE(form_->serialPort1->isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    ReaderWorkflows, WorkflowRightAfterStartTest,
    ::testing::Values(WorkflowCase{"reading the parameters", &MyForm::Loadbutton, {28}},
                      WorkflowCase{"connecting", &MyForm::Connectionbutton, {5, 7, 8}}));

TEST(TagPageFailingPortTest, StartWhoseInventoryCannotBeWrittenShowsMessage1AndTriesAgainNextTime) {
    test_side_files::TempDir dir;
    test_side_files::copySideFiles(dir.path(), {SideFile::TestAreaIni});
    DialogDriver driver;
    auto fake = std::make_unique<FakeSerialPort>();
    FakeSerialPort* port = fake.get();
    port->failNextWrite("fake: the line is gone");
    MyFormOptions options;
    options.sideFileDir = dir.path();
    options.skipSystemPorts = true;
    options.port = std::move(fake);
    auto form = driver.makeForm(std::move(options));

    ASSERT_TRUE(driver.press(form->Start));
    EXPECT_EQ(driver.messages(), std::vector<int>{1});
    EXPECT_EQ(form->lock.load(), 0u);
    EXPECT_EQ(form->j.load(), 1u);
    EXPECT_FALSE(form->tagLoopRunning());

    form->Start->click();
    ASSERT_TRUE(driver.waitUntil([&] { return !port->writes().empty(); }));
    EXPECT_EQ(port->writes().back(), (std::vector<uint8_t>{0xFA, 0xF8, 0x00, 0x05, 0x00, 0x06, 0xFF,
                                                           0x1D, 0x01, 0x01, 0xAE, 0x78}));
    EXPECT_EQ(form->lock.load(), 1u);
    EXPECT_EQ(form->j.load(), 0u);
    form->Stopbutton->click();
}

TEST(TagPageFailingPortTest, LineLostWhileReadingEndsTheLoopWithMessage1TheWordsAndTheRedLight) {
    test_side_files::TempDir dir;
    test_side_files::copySideFiles(dir.path(), {SideFile::TestAreaIni});
    DialogDriver driver;
    auto fake = std::make_unique<FakeSerialPort>();
    FakeSerialPort* port = fake.get();
    MyFormOptions options;
    options.sideFileDir = dir.path();
    options.skipSystemPorts = true;
    options.port = std::move(fake);
    auto form = driver.makeForm(std::move(options));
    form->Start->click();
    ASSERT_TRUE(form->tagLoopRunning());
    port->hangUpAfter(0);

    ASSERT_TRUE(driver.waitForMessage(1));
    ASSERT_TRUE(driver.waitUntil([&] { return !form->tagLoopRunning(); }));
    EXPECT_TRUE(driver.shown().back().text.contains("fake: the line hung up"))
        << driver.shown().back().text.toStdString();
    EXPECT_EQ(driver.messages(), std::vector<int>{1});
    EXPECT_EQ(form->j.load(), 1u);
    EXPECT_FALSE(form->pictureBox1->pixmap().isNull());
}

TEST(TagPageDemoTest, ConnectedReaderStreamsTagsOnTheTagsPage) {
    test_side_files::TempDir dir;
    test_side_files::copySideFiles(dir.path(),
                                   {SideFile::TestAreaIni, SideFile::AreaBin, SideFile::IniIni});
    sim::ReaderScenario scenario;
    scenario.paceBaud = 115200;
    SimulatedReaderOnPty sim(scenario);
    DialogDriver driver;
    MyFormOptions options;
    options.sideFileDir = dir.path();
    options.skipSystemPorts = true;
    options.extraPortNames = {q(sim.path())};
    auto form = driver.makeForm(std::move(options));
    form->COMPortcomboBox->setCurrentIndex(0);
    driver.press(form->Connectionbutton);
    ASSERT_TRUE(form->serialPort1->isOpen())
        << "messages: " << ::testing::PrintToString(driver.messages());

    form->Start->click();
    ASSERT_TRUE(driver.waitUntil([&] {
        return form->EPCtextBox->toPlainText().size() == 24 &&
               form->TIDtextBox->text().size() == 24 && !form->textBox8->text().isEmpty() &&
               form->Countlabel->text() != " ";
    }));
    EXPECT_TRUE(form->Countlabel->text().endsWith(' '));
    EXPECT_GT(form->Countlabel->text().trimmed().toInt(), 0);
}

}  // namespace
