// SPDX-License-Identifier: Apache-2.0
// Closing the window while the port's worker waits on the reader: the wait ends at once (the
// port is closed under it), nothing hangs and nothing touches the window afterwards.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/my_form.h"
#include "tests/firmware/test_images.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

namespace quellmark::test {
namespace {

using namespace std::chrono_literals;

// Far below the delays of 30 to 400 seconds in the cases, so a close that sat out the reader's
// answer cannot pass.
constexpr auto kWorkerEndLimit = 100ms;

// One workflow to be caught waiting: slow holds the reader back, begin sets the work going, and
// waitsIn names the command whose arrival shows that the wait is near.
struct ClosingCase {
    const char* name;
    // Makes the reader keep the workflow waiting in `waitsIn`.
    std::function<void(sim::ReaderScenario&)> slow;
    // Connected first.
    bool connect;
    // Starts the workflow (after `connect`).
    std::function<void(MyForm&, DialogDriver&, const std::filesystem::path& dir)> begin;
    const char* waitsIn;
};

void click(QPushButton* button) {
    button->click();
}

const ClosingCase kCases[] = {
    {"Connect", [](sim::ReaderScenario& s) { s.delays["Read_ID"] = 30s; }, false,
     [](MyForm& f, DialogDriver&, const auto&) { click(f.Connectionbutton); }, "Read_ID"},
    {"Read", [](sim::ReaderScenario& s) { s.delays["Read_Parameter"] = 30s; }, true,
     [](MyForm& f, DialogDriver&, const auto&) { click(f.Loadbutton); }, "Read_Parameter"},
    {"Write", [](sim::ReaderScenario& s) { s.delays["Set_Power"] = 30s; }, true,
     [](MyForm& f, DialogDriver&, const auto&) { click(f.button3); }, "Set_Power"},
    {"SingleChannelMatch", [](sim::ReaderScenario& s) { s.singleMatchDuration = 60s; }, true,
     [](MyForm& f, DialogDriver& d, const auto&) {
         for (int k = 0; k < 5; ++k) f.label11_Click();
         f.radioButton1->setChecked(true);
         f.comboBox4->setEditText(QStringLiteral("1"));
         f.button14->click();
         // Given before the click, because click() runs the button's handler before it returns.
         d.answer({Answer::Yes});
         click(f.button9);
     },
     "single_Match"},
    {"SetMatchWaitOf420Seconds", [](sim::ReaderScenario& s) { s.matchDuration = 400s; }, true,
     [](MyForm& f, DialogDriver& d, const auto&) {
         d.answer({Answer::Yes});
         click(f.button9);
     },
     "Set_Match"},
    {"MatchValueReadout", [](sim::ReaderScenario& s) { s.delays["Read_Reader_data"] = 30s; }, true,
     [](MyForm& f, DialogDriver&, const auto&) {
         for (int k = 0; k < 5; ++k) f.label11_Click();
         click(f.button11);
     },
     "Read_Reader_data"},
    {"FirmwareBlockAcknowledgement",
     [](sim::ReaderScenario& s) {
         // Here the reader stays silent instead of answering late, so the wait for the block's
         // reply has nothing to end it but its own time-out or the closing.
         s.faults["Update_data"] = sim::ReplyFault{sim::ReplyFault::Kind::NoReply};
     },
     true,
     [](MyForm& f, DialogDriver&, const std::filesystem::path& dir) {
         const auto image = dir / "newer.bin";
         firmware_test::writeFile(image, firmware_test::makeImage(1010, 19, 49));
         f.textBox1->setPlainText(QString::fromStdString(image.string()));
         click(f.button5);
     },
     "Update_data"},
    {"TagLoop", [](sim::ReaderScenario& s) { s.tags.lines.clear(); }, true,
     [](MyForm& f, DialogDriver&, const auto&) { click(f.Start); }, "Inventory"},
};

class ClosingDuringWorkTest : public ::testing::TestWithParam<ClosingCase> {};

// Brings the form to the point where its worker waits, then times closing and destroying it
// together.
TEST_P(ClosingDuringWorkTest, TheWorkerEndsAtOnceAndNothingHangs) {
    const ClosingCase& c = GetParam();
    // The directory, simulator and driver are declared before the form, so they outlive it even
    // when an ASSERT leaves the test early.
    test_side_files::TempDir dir;
    test_side_files::copySideFiles(
        dir.path(), {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
    sim::ReaderScenario scenario;
    scenario.parameterRecord[4] = 5;  // Taiwan, group A: the page's region, no question
    scenario.parameterRecord[9] = 0;
    SimulatedReaderOnPty sim(scenario);
    DialogDriver driver;
    MyFormOptions options;
    options.sideFileDir = dir.path();
    // With the system's ports skipped, the simulator's path is the one entry, and index 0 below
    // selects it.
    options.skipSystemPorts = true;
    options.extraPortNames = {QString::fromStdString(sim.path())};
    auto form = driver.makeForm(std::move(options));
    form->COMPortcomboBox->setCurrentIndex(0);
    if (c.connect) {
        ASSERT_TRUE(driver.press(form->Connectionbutton));
        ASSERT_TRUE(form->serialPort1->isOpen());
    }
    // Slowed only after the connect above, which needs prompt replies. In the "Connect" case
    // nothing has been sent yet, and the delay hits the connect under test.
    sim.reader().configure(c.slow);
    // The connect sends some of the awaited commands itself. In the "Read" case its Read_Parameter
    // would still be counted, and the wait below would succeed before Loadbutton's own command
    // went out.
    sim.reader().clearFrames();

    c.begin(*form, driver, dir.path());
    ASSERT_TRUE(driver.waitUntil([&] { return sim.reader().countOf(c.waitsIn) >= 1; }));
    // The worker is now blocked on the reader's answer.
    driver.waitUntil([] { return false; }, 50ms);
    // Without this check a workflow that had already ended would make the timing below pass on an
    // idle window.
    ASSERT_FALSE(form->workflowIdle());

    QElapsedTimer clock;
    clock.start();
    // The clock runs over both steps, so a wait for the worker counts whether it happens in
    // close() or in the destructor.
    form->close();
    form.reset();
    EXPECT_LT(clock.elapsed(), kWorkerEndLimit.count());
}

INSTANTIATE_TEST_SUITE_P(Operations, ClosingDuringWorkTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quellmark::test
