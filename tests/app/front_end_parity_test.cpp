// SPDX-License-Identifier: Apache-2.0
// One behaviour, two front ends: each workflow run from the window (offscreen, its dialogs
// answered) and by the matching quellmark-cli subcommand, each against a fresh simulated reader
// of the same scenario. The frames each reader took (the number of stop probes aside: it
// depends on timing) and the reader's memory and firmware afterwards must be the same.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "data/parameter_set.h"
#include "tests/cli/cli_process.h"
#include "tests/firmware/test_images.h"
#include "tests/support/workflow_fixture.h"

namespace quellmark::test {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// A frame as the reader took it; consecutive probes count as one.
struct Frame {
    std::string command;
    std::vector<uint8_t> bytes;
    friend bool operator==(const Frame&, const Frame&) = default;
};

void PrintTo(const Frame& f, std::ostream* os) {
    *os << f.command;
}

std::vector<Frame> framesTaken(const sim::SimulatedReader& reader) {
    std::vector<Frame> frames;
    for (const auto& f : reader.frames()) {
        if (f.command == "probe" && !frames.empty() && frames.back().command == "probe") continue;
        frames.push_back({f.command, f.bytes});
    }
    return frames;
}

// What a workflow leaves in the reader.
struct ReaderState {
    std::vector<uint8_t> memory;  // match values, parameter record, frequency table, status
    std::array<uint8_t, 7> gen2;
    std::array<uint8_t, 6> wiegandReport;
    sim::FirmwareTransfer firmware;
    uint64_t matchings;
};

ReaderState stateOf(const sim::SimulatedReader& reader) {
    const sim::ReaderScenario scenario = reader.scenario();
    return {reader.memory(0xF400, 0x0C00), scenario.gen2Options, scenario.wiegandReport,
            reader.firmware(), reader.matchings()};
}

// Until the reader has taken nothing new for a while: the last frame of a front end that does
// not wait for an answer (Inventory) may still be on the line when it has finished.
void settle(const sim::SimulatedReader& reader) {
    size_t seen = reader.frameCount();
    for (int quiet = 0; quiet < 3;) {
        std::this_thread::sleep_for(100ms);
        const size_t now = reader.frameCount();
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }
}

class FrontEndParity;

struct WorkflowCase {
    std::string name;
    // The window's side, after start() (and after the connect when `connectFirst`).
    std::function<void(FrontEndParity&)> window;
    // The subcommand and its options; files are made in the folder given.
    std::function<Args(const fs::path& dir)> cli;
    bool connectFirst = true;
    // Applied to both readers before the workflow (after the window's connect).
    std::function<void(sim::SimulatedReader&)> prepare = {};
    // The window reaches the state by a way of its own (the forced erase and the update as
    // two workflows); only what the reader holds afterwards is compared.
    bool compareFrames = true;
};

void PrintTo(const WorkflowCase& c, std::ostream* os) {
    *os << c.name;
}

parameter_set::SavedValues readerSet() {
    return {30, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"};
}

std::string setFile(const fs::path& dir, parameter_set::SavedValues values) {
    const fs::path path = dir / "set.ini";
    parameter_set::save(path, values);
    return path.string();
}

std::string imageFile(const fs::path& dir, uint8_t model, uint8_t version) {
    const fs::path path = dir / "image.bin";
    firmware_test::writeFile(path, firmware_test::makeImage(1510, model, version));
    return path.string();
}

class FrontEndParity : public WorkflowTest, public ::testing::WithParamInterface<WorkflowCase> {
public:
    void press(QAbstractButton* button, std::initializer_list<Answer> answers = {}) {
        driver_.answer(answers);
        ASSERT_TRUE(driver_.press(button));
    }
    void waitFor(int message) { ASSERT_TRUE(driver_.waitForMessage(message, 30s)); }
    // The page as a read of the reader shows it; then the workflow's frames start.
    void readPage() {
        press(form_->Loadbutton);
        waitFor(28);
        settle(reader());
        reader().clearFrames();
    }
    void revealEngineeringControls() {
        for (int k = 0; k < 5; ++k) form_->label11_Click();
    }
    void update(const std::string& image, std::initializer_list<Answer> answers = {}) {
        driver_.answer(answers);
        form_->textBox1->setPlainText(QString::fromStdString(image));
        form_->button5->click();
        waitFor(12);
        ASSERT_TRUE(driver_.waitUntil([&] { return form_->button5->isEnabled(); }, 30s));
    }
    void connectWindow() {
        connect();
        ASSERT_TRUE(form_->serialPort1->isOpen());
    }
    // Start, until a tag is shown, then Stop (which sends nothing).
    void readTags() {
        form_->Start->click();
        ASSERT_TRUE(
            driver_.waitUntil([&] { return !form_->EPCtextBox->toPlainText().isEmpty(); }, 30s));
        form_->Stopbutton->click();
    }
    // The reader's program is gone: its next identification goes unanswered.
    void loseProgram() { reader().setFault("Read_ID", {sim::ReplyFault::Kind::NoReply, 0, 1}); }
    MyForm& form() { return *form_; }
    const fs::path& dir() const { return dir_.path(); }
};

const WorkflowCase kWorkflows[] = {
    {"Connect", [](FrontEndParity& t) { t.connectWindow(); },
     [](const fs::path&) { return Args{"identify"}; }, false},
    {"Read",
     [](FrontEndParity& t) {
         t.form().checkBox4->setChecked(true);
         t.form().checkBox5->setChecked(true);
         t.press(t.form().Loadbutton);
         t.waitFor(28);
     },
     [](const fs::path&) { return Args{"read"}; }},
    {"WriteWithoutRegionChange",
     [](FrontEndParity& t) {
         t.readPage();
         t.form().PowerBar->setValue(20);
         t.form().comboBox7->setEditText("1");
         t.press(t.form().button3);
         t.waitFor(36);
     },
     [](const fs::path& dir) {
         auto values = readerSet();
         values.power = 20;
         values.interval = "1";
         return Args{"apply", setFile(dir, values), "--no-verify"};
     }},
    {"WriteWithRegionChange",
     [](FrontEndParity& t) {
         t.readPage();
         t.form().GroupcomboBox->setCurrentText("B");
         t.press(t.form().button3, {Answer::Yes});
         t.waitFor(39);
     },
     [](const fs::path& dir) {
         auto values = readerSet();
         values.group = "B";
         return Args{"apply", setFile(dir, values), "--confirm-region-change", "--no-verify"};
     }},
    {"FullMatching",
     [](FrontEndParity& t) {
         t.readPage();
         t.revealEngineeringControls();
         t.press(t.form().button9, {Answer::Yes});
         t.waitFor(39);
     },
     [](const fs::path&) { return Args{"match"}; }},
    {"SingleChannelMatching",
     [](FrontEndParity& t) {
         t.readPage();
         t.revealEngineeringControls();
         t.form().radioButton1->setChecked(true);
         for (const char* channel : {"1", "5", "10"}) {
             t.form().comboBox4->setEditText(channel);
             t.form().button14->click();
         }
         t.press(t.form().button9, {Answer::Yes});
         t.waitFor(39);
     },
     [](const fs::path&) {
         return Args{"match", "--channels", "1,5,10"};
     }},
    {"SingleFrequencyMatching",
     [](FrontEndParity& t) {
         t.readPage();
         t.revealEngineeringControls();
         t.form().radioButton2->setChecked(true);
         t.form().textBox3->setPlainText("902750");
         t.press(t.form().button9, {Answer::Yes});
         t.waitFor(39);
     },
     [](const fs::path&) {
         return Args{"match", "--frequency", "902750"};
     }},
    {"MatchValueReadout",
     [](FrontEndParity& t) {
         t.revealEngineeringControls();
         t.press(t.form().button11);
     },
     [](const fs::path&) { return Args{"match-values"}; }},
    {"FirmwareUpdate", [](FrontEndParity& t) { t.update(imageFile(t.dir(), 19, 49)); },
     [](const fs::path& dir) {
         return Args{"firmware", imageFile(dir, 19, 49)};
     }},
    {"FirmwareForcedOlder",
     [](FrontEndParity& t) {
         t.revealEngineeringControls();
         t.form().checkBox3->setChecked(true);
         t.update(imageFile(t.dir(), 19, 47), {Answer::Yes});
     },
     [](const fs::path& dir) {
         return Args{"firmware", imageFile(dir, 19, 47), "--force"};
     }},
    {"FirmwareRecoveryOfASilentReader",
     [](FrontEndParity& t) { t.update(imageFile(t.dir(), 11, 40)); },
     [](const fs::path& dir) {
         return Args{"firmware", imageFile(dir, 11, 40)};
     },
     true,
     [](sim::SimulatedReader& r) {
         r.setFault("Read_ID", {sim::ReplyFault::Kind::NoReply, 0, 1});
     }},
    {"ForcedEraseThenRecovery",
     [](FrontEndParity& t) {
         t.revealEngineeringControls();
         const std::string image = imageFile(t.dir(), 11, 40);
         t.form().textBox1->setPlainText(QString::fromStdString(image));
         t.press(t.form().button10);
         t.loseProgram();
         t.update(image);
     },
     [](const fs::path& dir) {
         return Args{"firmware", imageFile(dir, 11, 40), "--recover"};
     },
     true,
     {},
     false},
    {"Tags",
     [](FrontEndParity& t) {
         t.connectWindow();
         t.readTags();
     },
     [](const fs::path&) {
         return Args{"tags", "--count", "3"};
     },
     false},
};

TEST_P(FrontEndParity, WindowAndCommandLineSendTheSameAndLeaveTheSame) {
    const WorkflowCase& c = GetParam();
    start();
    if (c.connectFirst) {
        connect();
        ASSERT_TRUE(form_->serialPort1->isOpen());
        driver_.clear();
    }
    if (c.prepare) c.prepare(reader());
    reader().clearFrames();
    c.window(*this);
    settle(reader());

    SimulatedReaderOnPty cliReader;
    if (c.prepare) c.prepare(cliReader.reader());
    Args args{"--baud", "115200", "--side-files", dir_.path().string(),
              "--lang", "1",      "--port",       cliReader.path()};
    const Args rest = c.cli(dir_.path());
    args.insert(args.end(), rest.begin(), rest.end());
    const cli_test::CliRun run = cli_test::runCli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    settle(cliReader.reader());

    if (c.compareFrames) {
        EXPECT_EQ(framesTaken(reader()), framesTaken(cliReader.reader()));
    }
    const ReaderState window = stateOf(reader());
    const ReaderState cli = stateOf(cliReader.reader());
    EXPECT_EQ(window.memory, cli.memory);
    EXPECT_EQ(window.gen2, cli.gen2);
    EXPECT_EQ(window.wiegandReport, cli.wiegandReport);
    EXPECT_EQ(window.firmware.image, cli.firmware.image);
    EXPECT_EQ(window.firmware.blockSizes, cli.firmware.blockSizes);
    EXPECT_EQ(window.firmware.complete, cli.firmware.complete);
    EXPECT_EQ(window.matchings, cli.matchings);
}

INSTANTIATE_TEST_SUITE_P(Workflows, FrontEndParity, ::testing::ValuesIn(kWorkflows),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quellmark::test
