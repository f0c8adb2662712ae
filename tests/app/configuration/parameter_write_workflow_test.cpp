/*
 * Presses the write button against a simulated reader and checks the messages, the frames sent and
 * the state the window is left in. A test connects, changes the page or the reader, calls write()
 * and then inspects the result. A write stops the reader, identifies it, sends the settings and
 * restarts the reporting with Inventory. How it ends decides what the user can do next: a refused
 * region or frequency plan leaves the port open and lock at 0, whereas a failed command or a text
 * that cannot be sent closes the port. A confirmed region or group change adds Set_Match before
 * Inventory.
 */
#include <gtest/gtest.h>

#include <QEvent>

#include <fstream>

#include "data/frequency_plan.h"
#include "tests/support/workflow_fixture.h"

namespace quellmark::test {
namespace {

using V = std::vector<int>;
using Names = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// A reader set up for Taiwan, group A: what the page shows at start-up.
sim::ReaderScenario taiwanReader() {
    // Byte 4 of the record is the region code, 5 for Taiwan and 0 for Europe. Byte 9 is the group,
    // 0 for A, with 255 meaning that the reader has none.
    sim::ReaderScenario scenario;
    scenario.parameterRecord[4] = 5;
    scenario.parameterRecord[9] = 0;
    return scenario;
}

// Bytes of a command frame before its CRC.
Bytes withoutCrc(const Bytes& frame) {
    // The CRC is the last two bytes, so the frame must hold at least two; a shorter one would give
    // an invalid range.
    return {frame.begin(), frame.end() - 2};
}

// The frequency goes out in three bytes, highest first: 922250 is 0x0E128A and is sent as 0E 12
// 8A. The length byte 0x0A counts the eight bytes after it and the two of the CRC.
Bytes setFreqFrame(uint8_t address, uint32_t frequency) {
    return {0xFA,
            0xF8,
            0x00,
            0x13,
            0x00,
            0x0A,
            0xFF,
            0x1F,
            0x01,
            0xF9,
            address,
            static_cast<uint8_t>(frequency >> 16),
            static_cast<uint8_t>(frequency >> 8),
            static_cast<uint8_t>(frequency)};
}

// Builds an expected command list around a run of Set_Freq; head is taken by value, so the
// caller's list is not changed.
Names withFrequencies(Names head, size_t count, const Names& tail) {
    head.insert(head.end(), count, "Set_Freq");
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// What a write sends before it decides whether it may change anything. A command list equal to
// this one proves that it stopped before the first setting.
const Names kIdentify{"release", "Read_ID", "Read_Version", "Read_Parameter"};

class ParameterWriteTest : public WorkflowTest {
protected:
    // The default scenario matches the page at start-up, so a write without further changes raises
    // no question. The frequencies that are sent come from area.bin.
    void startAndConnect(const sim::ReaderScenario& scenario = taiwanReader(),
                         const std::vector<SideFile>& files = {SideFile::TestAreaIni,
                                                               SideFile::AreaBin}) {
        start(scenario, files);
        connectAndClear();
    }
    // The records are cleared first, so messages and frames belong to this press alone and a test
    // can write twice. Answers must be queued before the press, which is when the questions
    // appear.
    V write(std::initializer_list<Answer> answers = {}) {
        driver_.clear();
        reader().clearFrames();
        driver_.answer(answers);
        driver_.press(form_->button3);
        return answeredMessages();
    }
    // Inventory gets no reply, so the reader may take it just after the workflow has ended.
    void awaitInventory() { EXPECT_TRUE(reader().waitForCommand("Inventory", kSimWaitTimeout)); }
    // The stop and the Read_ queries may have been sent; only a setting or a restart of the
    // reporting counts as written.
    bool nothingWritten() const {
        for (const auto& name : commands()) {
            if (name.rfind("Set_", 0) == 0 || name == "Inventory") return false;
        }
        return true;
    }
    // Replaces the plan file, one scrambled word to a line. The order of the words is kept, and it
    // matters: the bounds have to precede the plan.
    void writeAreaBin(const std::vector<std::string>& plainWords) {
        std::ofstream out(dir_.path() / "area.bin", std::ios::binary | std::ios::trunc);
        for (const auto& word : plainWords) out << frequency_plan::scrambleWord(word) << "\n";
    }
};

TEST_F(ParameterWriteTest, NewStyleWriteSendsEveryFrameInOrderAndRestartsTheReporting) {
    startAndConnect();
    EXPECT_EQ(write(), V{36});
    awaitInventory();
    const Names expected = withFrequencies({"release", "Read_ID", "Read_Version", "Read_Parameter",
                                            "Set_Power", "Set_Sensitivity", "Set_Delay"},
                                           12, {"Set_Group_Area", "Set_Output", "Inventory"});
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(framesOf("Set_Power").at(0),
              (Bytes{0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x01, 0x01, 0x1E, 0x02, 0x03}));
    EXPECT_EQ(withoutCrc(framesOf("Set_Sensitivity").at(0)),
              (Bytes{0xFA, 0xF8, 0x00, 0x01, 0x00, 0x06, 0xFF, 0x02, 0x01, 0xAB}));
    EXPECT_EQ(withoutCrc(framesOf("Set_Delay").at(0)),
              (Bytes{0xFA, 0xF8, 0x00, 0x03, 0x00, 0x07, 0xFF, 0x03, 0x01, 0x00, 0x00}));
    // Each frequency fills three bytes of the reader's table, so the address grows by 3 per entry:
    // the third frame, k = 2, has address 6 and 923250.
    const auto freqs = framesOf("Set_Freq");
    ASSERT_EQ(freqs.size(), 12u);
    for (size_t k = 0; k < freqs.size(); ++k) {
        EXPECT_EQ(withoutCrc(freqs[k]), setFreqFrame(static_cast<uint8_t>(3 * k),
                                                     922250 + 500 * static_cast<uint32_t>(k)))
            << k;
    }
    // The group comes before the region: 0x00 for A, then 0x05 for Taiwan.
    EXPECT_EQ(withoutCrc(framesOf("Set_Group_Area").at(0)),
              (Bytes{0xFA, 0xF8, 0x00, 0x09, 0x00, 0x07, 0xFF, 0x07, 0x01, 0x00, 0x05}));
    // "EPC+TID" 0x60 + "TID/WG34" 7, offset byte 0 bit 1.
    EXPECT_EQ(withoutCrc(framesOf("Set_Output").at(0)),
              (Bytes{0xFA, 0xF8, 0x00, 0x12, 0x00, 0x08, 0xFF, 0x20, 0x01, 0x67, 0x01, 0xFF}));
    EXPECT_EQ(framesOf("Inventory").at(0),
              (Bytes{0xFA, 0xF8, 0x00, 0x05, 0x00, 0x06, 0xFF, 0x1D, 0x01, 0x01, 0xAE, 0x78}));
    // The comparisons above mostly leave out the CRC, so it is checked here for each frame.
    for (const auto& frame : reader().frames()) EXPECT_TRUE(frame.crcOk) << frame.command;
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_EQ(form_->lock, 1u);
    EXPECT_EQ(form_->j_value, 1u);
    EXPECT_EQ(form_->label21->text(), "3.0");
    EXPECT_TRUE(form_->Loadbutton->isEnabled());
}

TEST_F(ParameterWriteTest, OldStyleWriteSendsRegionAndOutputOfItsOwnKind) {
    sim::ReaderScenario scenario = taiwanReader();
    // Model 3 with version 41 selects the old kind of command. The page still holds a new-style
    // output choice, hence message 31, after which the page shows WG34.
    scenario.model = 3;
    scenario.version = 41;
    scenario.parameterRecord[6] = 255;
    startAndConnect(scenario);
    form_->AreacomboBox->setCurrentText("USA");  // a region change asks nothing of this kind
    EXPECT_EQ(write(), (V{31, 36}));
    awaitInventory();
    EXPECT_EQ(commands(),
              (Names{"release", "Read_ID", "Read_Version", "Read_Parameter", "Set_Power",
                     "Set_Sensitivity", "Set_Delay", "Set_Area_29", "Set_Output_29", "Inventory"}));
    // The old frame has the region, 2 for USA, but no group byte. It is one byte shorter than
    // Set_Group_Area yet carries the same length byte, and the same holds for Set_Output_29 beside
    // Set_Output; a length computed from the size would fail here.
    const Bytes area = framesOf("Set_Area_29").at(0);
    EXPECT_EQ(area.size(), 12u);
    EXPECT_EQ(withoutCrc(area),
              (Bytes{0xFA, 0xF8, 0x00, 0x09, 0x00, 0x07, 0xFF, 0x07, 0x01, 0x02}));
    const Bytes output = framesOf("Set_Output_29").at(0);
    EXPECT_EQ(output.size(), 13u);
    EXPECT_EQ(withoutCrc(output),
              (Bytes{0xFA, 0xF8, 0x00, 0x12, 0x00, 0x08, 0xFF, 0x20, 0x01, 0xFF, 0xFF}));
    EXPECT_EQ(form_->comboBox5->currentText(), "WG34");
    EXPECT_EQ(form_->Outputvalue2, 1u);
    EXPECT_EQ(form_->label16->text(), "R310A");
    EXPECT_TRUE(form_->GroupcomboBox->isHidden());
    EXPECT_FALSE(form_->comboBox2->isEnabled());
}

// One dialog at a time: message 31 opens with the waiting dialog put away, which comes back
// while the write goes on, and is gone again before message 36 opens.
TEST_F(ParameterWriteTest, TheWaitingDialogStandsAsideForMessage31AndComesBackAfterIt) {
    sim::ReaderScenario scenario = taiwanReader();
    scenario.model = 3;
    scenario.version = 41;
    scenario.parameterRecord[6] = 255;
    startAndConnect(scenario);
    // Pairs each message number with whether the waiting dialog was visible at the moment that
    // message was shown.
    std::vector<std::pair<int, bool>> waitingShownAt;
    int waitingShownAgain = 0;
    // Counts how often the watched dialog is shown. The filter returns false so that the event
    // still reaches the dialog.
    struct ShowCounter : QObject {
        int* shows;
        explicit ShowCounter(int* counted) : shows(counted) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) ++*shows;
            return false;
        }
    } counter(&waitingShownAgain);
    // The filter is installed only when message 31 appears, so the dialog's first showing is not
    // counted and exactly one showing is left to expect.
    const auto watched =
        QObject::connect(form_.get(), &MyForm::messageShown, form_.get(), [&](int number, auto...) {
            if (number != 31 && number != 36) return;
            waitingShownAt.emplace_back(number, form_->f5 && form_->f5->isVisible());
            if (number == 31 && form_->f5) form_->f5->installEventFilter(&counter);
        });
    EXPECT_EQ(write(), (V{31, 36}));
    // The handler holds references to locals of this test while form_ lives on after it, so the
    // connection has to end here.
    QObject::disconnect(watched);
    if (form_->f5) form_->f5->removeEventFilter(&counter);
    EXPECT_EQ(waitingShownAt, (std::vector<std::pair<int, bool>>{{31, false}, {36, false}}));
    EXPECT_EQ(waitingShownAgain, 1) << "the waiting dialog did not come back after message 31";
    EXPECT_FALSE(form_->f5 && form_->f5->isVisible());
    EXPECT_TRUE(form_->isEnabled());
}

TEST_F(ParameterWriteTest, Model3OfNeitherKindWritesNeitherPlanNorOutput) {
    sim::ReaderScenario scenario = taiwanReader();
    scenario.model = 3;
    // Version 45 of model 3 belongs to neither kind: power, sensitivity and delay are still
    // written and the reporting restarts, but frequencies, region and output are left out.
    scenario.version = 45;
    startAndConnect(scenario);
    EXPECT_EQ(write(), V{36});
    awaitInventory();
    EXPECT_EQ(commands(), (Names{"release", "Read_ID", "Read_Version", "Read_Parameter",
                                 "Set_Power", "Set_Sensitivity", "Set_Delay", "Inventory"}));
}

TEST_F(ParameterWriteTest, OldStyleChoiceOnANewStyleReaderBecomesTidWg34) {
    sim::ReaderScenario scenario = taiwanReader();
    scenario.model = 3;
    scenario.version = 41;
    startAndConnect(scenario);
    EXPECT_EQ(write(), (V{31, 36}));
    // The first write left WG34 on the page. Turning the reader into a new-style one now makes
    // that choice unfit, which message 32 reports in the second write.
    reader().configure([](sim::ReaderScenario& s) {
        s.model = 19;
        s.version = 58;
    });
    EXPECT_EQ(write(), (V{32, 36}));
    EXPECT_EQ(form_->comboBox5->currentText(), "TID/WG34");
    // Version 58 is 3 * 16 + 10 and is shown as "3.10".
    EXPECT_EQ(form_->label21->text(), "3.10");
    EXPECT_FALSE(form_->GroupcomboBox->isHidden());
    EXPECT_TRUE(form_->GroupcomboBox->isEnabled());
    // The Wiegand handler reset both offsets to 0.
    EXPECT_EQ(withoutCrc(framesOf("Set_Output").at(0)).at(10), 0x00);
}

TEST_F(ParameterWriteTest, PageValuesAreConvertedAsTheReaderExpects) {
    startAndConnect();
    // The delay is multiplied by 1000 and cut to an integer: 0.0015 gives 1.5 and is sent as 1.
    form_->comboBox7->setEditText("0.0015");
    form_->comboBox2->setCurrentText("EPC");
    // Must come before the two offsets, because changing the Wiegand choice resets them to 0.
    form_->comboBox5->setCurrentText("TID/WG34");
    form_->comboBox3->setEditText("2");
    form_->comboBox1->setEditText("5");
    // checkBox5 adds Set_Gen2 to the write and checkBox4 adds Set_472_WG; without them neither
    // frame would exist to look at below.
    form_->checkBox5->setChecked(true);
    form_->comboBox19->setEditText("x");
    form_->checkBox4->setChecked(true);
    EXPECT_EQ(write(), V{36});
    EXPECT_EQ(withoutCrc(framesOf("Set_Delay").at(0)).back(), 0x01);
    const Bytes output = withoutCrc(framesOf("Set_Output").at(0));
    // 0x40 for "EPC" plus 7 for "TID/WG34"; the offset in the next byte is 2 * 8 + 5 = 21.
    EXPECT_EQ(output.at(9), 0x47);
    EXPECT_EQ(output.at(10), 21);
    // 256KHz (code 9), M4, S0, Short, 12.5, Q7, and 1 for the repeat count that is no number.
    EXPECT_EQ(withoutCrc(framesOf("Set_Gen2").at(0)),
              (Bytes{0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x0C, 0xFF, 0x25, 0x01, 9, 2, 0, 0, 1, 7, 1}));
    // This frame opens with 0xF8 0xFA, the reverse of the other commands.
    EXPECT_EQ(withoutCrc(framesOf("Set_472_WG").at(0)),
              (Bytes{0xF8, 0xFA, 0x00, 0x0B, 0x00, 0x0B, 's', 'e', 't', 0, 0, 1, 0x01, 0x2C, 3}));
}

// In each case exactly one side is Europe, the reader's or the page's, since the lock has to hold
// in both directions.
struct LockCase {
    const char* name;
    uint8_t readerRegion;
    const char* pageRegion;
};

class RegionLockTest : public ParameterWriteTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(RegionLockTest, EuropeChangeWithoutUnlockIsRefusedBeforeAnythingIsWritten) {
    sim::ReaderScenario scenario = taiwanReader();
    scenario.parameterRecord[4] = GetParam().readerRegion;
    startAndConnect(scenario);
    form_->AreacomboBox->setCurrentText(GetParam().pageRegion);
    EXPECT_EQ(write(), V{33});
    EXPECT_EQ(commands(), kIdentify);
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_EQ(form_->lock, 0u);  // the reader is left stopped: Start must restart it
}

INSTANTIATE_TEST_SUITE_P(Directions, RegionLockTest,
                         ::testing::Values(LockCase{"FromEurope", 0, "Taiwan"},
                                           LockCase{"ToEurope", 5, "Europe"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParameterWriteTest, UnlockAreaLetsTheEuropeChangeThrough) {
    sim::ReaderScenario scenario = taiwanReader();
    scenario.parameterRecord[4] = 0;
    startAndConnect(scenario);
    form_->checkBox2->setChecked(true);
    // Message 35 instead of 33 shows that the lock let the change through to the ordinary
    // question; answering No ends the test there.
    EXPECT_EQ(write({Answer::No}), V{35});
}

TEST_F(ParameterWriteTest, ChangeAnsweredNoWritesNothing) {
    startAndConnect();
    form_->GroupcomboBox->setCurrentText("B");
    EXPECT_EQ(write({Answer::No}), V{35});
    EXPECT_EQ(commands(), kIdentify);
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_EQ(form_->lock, 0u);
}

// A closed question gives no answer of its own. The flag left at true would then pass for a Yes,
// so an earlier answer must not survive into the next question.
TEST_F(ParameterWriteTest, ChangeQuestionClosedWithoutAnAnswerWritesNothingEvenAfterAnEarlierYes) {
    startAndConnect();
    form_->f4->check_temp_value = true;  // what an earlier question answered Yes leaves
    form_->GroupcomboBox->setCurrentText("B");
    EXPECT_EQ(write({Answer::Close}), V{35});
    EXPECT_EQ(commands(), kIdentify);
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_FALSE(form_->timer1->isActive());
    EXPECT_EQ(form_->lock, 0u);
}

TEST_F(ParameterWriteTest, ReaderWithoutGroupAlwaysAsks) {
    sim::ReaderScenario scenario = taiwanReader();
    // No group on the page can equal 255, so the question comes even though nothing was changed
    // there.
    scenario.parameterRecord[9] = 255;
    scenario.parameterRecord[4] = 20;  // no group and region above 14 still connects
    startAndConnect(scenario);
    EXPECT_EQ(write({Answer::No}), V{35});
}

TEST_F(ParameterWriteTest, ChangeAnsweredYesWritesEverythingAndStartsAMatching) {
    startAndConnect();
    form_->GroupcomboBox->setCurrentText("B");
    write({Answer::Yes});
    // The matching goes on after write() has returned, so its closing message has to be awaited
    // before the messages are compared.
    ASSERT_TRUE(driver_.waitForMessage(39));
    // The supervision may end before the workflow's start has been waited for.
    EXPECT_EQ(answeredMessages(), (V{35, 39}));
    awaitInventory();
    // Group B has 10 frequencies where A has 12, starting at 920250, and Set_Match comes after all
    // the settings and before the reporting restarts.
    const Names expected =
        withFrequencies({"release", "Read_ID", "Read_Version", "Read_Parameter", "Set_Power",
                         "Set_Sensitivity", "Set_Delay"},
                        10, {"Set_Group_Area", "Set_Output", "Set_Match", "Inventory"});
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(withoutCrc(framesOf("Set_Group_Area").at(0)).at(9), 0x01);
    EXPECT_EQ(withoutCrc(framesOf("Set_Freq").at(0)), setFreqFrame(0, 920250));
    EXPECT_TRUE(driver_.waitUntil([&] { return form_->isEnabled(); }));
    EXPECT_TRUE(form_->serialPort1->isOpen());
}

TEST_F(ParameterWriteTest, RegionRefusedByTheReaderEndsWithMessage33AndThePortOpen) {
    startAndConnect();
    // A refusal is a valid reply, so the line is still usable and the port stays open. A bad CRC
    // on the same command ends with message 29 and a closed port instead.
    reader().setFault("Set_Group_Area", sim::ReplyFault{sim::ReplyFault::Kind::Refuse});
    EXPECT_EQ(write(), V{33});
    EXPECT_EQ(commands().back(), "Set_Group_Area");
    EXPECT_EQ(framesOf("Set_Freq").size(), 12u);  // sent before the refusal, kept
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_EQ(form_->lock, 0u);
    EXPECT_EQ(form_->j_value, 1u);
}

TEST_F(ParameterWriteTest, PlanFrequencyOutOfBoundsStopsTheWriteWithMessage34) {
    startAndConnect();
    // Entries are checked one by one as they are sent: 922250 lies within the bounds and goes out,
    // 929000 exceeds 928000 and stops the write, and 923000 is never reached.
    writeAreaBin({"F5Freq=920000~928000", "F5A(922250)(929000)(923000)"});
    EXPECT_EQ(write(), V{34});
    EXPECT_EQ(framesOf("Set_Freq").size(), 1u);
    EXPECT_EQ(commands().back(), "Set_Freq");
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_EQ(form_->lock, 0u);
}

TEST_F(ParameterWriteTest, PlanBeforeItsBoundsIsRefused) {
    startAndConnect();
    // The file is read from top to bottom, so the plan meets no bounds yet and not even its first
    // entry is sent.
    writeAreaBin({"F5A(922250)", "F5Freq=920000~928000"});
    EXPECT_EQ(write(), V{34});
    EXPECT_TRUE(framesOf("Set_Freq").empty());
}

TEST_F(ParameterWriteTest, PlanLongerThanTheReadersTableIsRefusedAtEntry87) {
    startAndConnect();
    std::string plan = "F5A";
    // The highest value is 920000 + 50 * 89 = 924450, well within the bounds, so only the address
    // can stop this plan. Entry 86 has address 3 * 85 = 255; entry 87 would need 258, which does
    // not fit one byte.
    for (int k = 0; k < 90; ++k) plan += "(" + std::to_string(920000 + 50 * k) + ")";
    writeAreaBin({"F5Freq=920000~928000", plan});
    EXPECT_EQ(write(), V{34});
    const auto freqs = framesOf("Set_Freq");
    ASSERT_EQ(freqs.size(), 86u);
    EXPECT_EQ(freqs.back().at(10), 255);  // the last address that fits one byte
}

TEST_F(ParameterWriteTest, MissingAreaBinSendsNoFrequencyAndGoesOn) {
    startAndConnect();
    // A missing plan file is no error: the write skips the frequencies, still sends region and
    // output, and ends with message 36.
    std::filesystem::remove(dir_.path() / "area.bin");
    EXPECT_EQ(write(), V{36});
    EXPECT_TRUE(framesOf("Set_Freq").empty());
    EXPECT_EQ(framesOf("Set_Group_Area").size(), 1u);
}

// The member spoil is a plain function pointer, so the lambdas given for it cannot capture
// anything; what they need comes through the form.
struct BadTextCase {
    const char* name;
    void (*spoil)(MyForm&);
};

class UnsendableTextTest : public ParameterWriteTest,
                           public ::testing::WithParamInterface<BadTextCase> {};

// The text is spoiled after connecting and before the press. All texts have to be checked ahead of
// the first Set_ command, or the reader would be left with half of the new settings.
TEST_P(UnsendableTextTest, EndsWithMessage37BeforeAnySettingIsSent) {
    startAndConnect();
    GetParam().spoil(*form_);
    EXPECT_EQ(write(), V{37});
    EXPECT_TRUE(nothingWritten());
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_TRUE(form_->isEnabled());
}

// A delay of 70 becomes 70000 after the conversion, more than the 65535 that two bytes hold.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnsendableTextTest,
    ::testing::Values(
        BadTextCase{"DelayNotANumber", [](MyForm& f) { f.comboBox7->setEditText("abc"); }},
        BadTextCase{"DelayBeyondSixteenBits", [](MyForm& f) { f.comboBox7->setEditText("70"); }},
        BadTextCase{"NegativeDelay", [](MyForm& f) { f.comboBox7->setEditText("-1"); }},
        BadTextCase{"ByteOffsetNotANumber", [](MyForm& f) { f.comboBox3->setEditText("x"); }},
        BadTextCase{"BitOffsetEmpty", [](MyForm& f) { f.comboBox1->setEditText(""); }},
        // A parameter set can bring offsets no list offers; Set_Output would cut them.
        BadTextCase{"ByteOffsetBeyondSetOutputsByte",
                    [](MyForm& f) { f.comboBox3->setEditText("300"); }},
        BadTextCase{"NegativeBitOffset", [](MyForm& f) { f.comboBox1->setEditText("-1"); }},
        BadTextCase{"RepeatTimeBeyondSetGen2sByte",
                    [](MyForm& f) {
                        // The repeat count is looked at for Set_Gen2, so its box must be ticked. A
                        // text that is no number is sent as 1, but a number above 255 is refused.
                        f.checkBox5->setChecked(true);
                        f.comboBox19->setEditText("300");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParameterWriteTest, EmptyGroupListEndsWithMessage37AfterTheConfirmation) {
    startAndConnect();
    // With no group to show, the page differs from the reader's group, so the question comes
    // first; the Yes then runs into the missing value, and message 37 follows 35.
    form_->GroupcomboBox->clear();
    EXPECT_EQ(write({Answer::Yes}), (V{35, 37}));
    EXPECT_TRUE(nothingWritten());
    EXPECT_FALSE(form_->serialPort1->isOpen());
}

TEST_F(ParameterWriteTest, PageWithoutARegionWritesNoRegionUnasked) {
    startAndConnect();
    // An absent region must count as a change and be asked about; even after a Yes nothing may be
    // sent for it.
    form_->AreacomboBox->setCurrentIndex(-1);  // as with a region list that area.ini never filled
    EXPECT_EQ(write({Answer::Yes}), (V{35, 37}));
    EXPECT_TRUE(nothingWritten());
    EXPECT_FALSE(form_->serialPort1->isOpen());
}

// The parameter is the name of the command whose reply is spoiled; it also serves as the test's
// name.
class WriteCommandFailureTest : public ParameterWriteTest,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(WriteCommandFailureTest, FailedCommandEndsWithMessage29AndThePortClosed) {
    startAndConnect();
    // Both boxes are ticked so that the two optional commands are sent as well; otherwise their
    // faults would never strike and the write would end normally.
    form_->checkBox4->setChecked(true);
    form_->checkBox5->setChecked(true);
    reader().setFault(GetParam(), sim::ReplyFault{sim::ReplyFault::Kind::BadCrc});
    EXPECT_EQ(write(), V{29});
    // The spoiled command has to be the last one sent: nothing follows a failure, not even
    // Inventory.
    EXPECT_EQ(commands().back(), GetParam());
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
}

INSTANTIATE_TEST_SUITE_P(EachCommand, WriteCommandFailureTest,
                         ::testing::Values("Read_ID", "Read_Version", "Read_Parameter", "Set_Power",
                                           "Set_Delay", "Set_Gen2", "Set_Freq", "Set_Group_Area",
                                           "Set_Output", "Set_472_WG"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(ParameterWriteTest, PortNotOpenShowsMessage22) {
    // Only the window is started here, without connecting, so the write must stop before a single
    // frame.
    start(taiwanReader());
    EXPECT_EQ(write(), V{22});
    EXPECT_EQ(reader().frameCount(), 0u);
    EXPECT_TRUE(form_->isEnabled());
}

TEST_F(ParameterWriteTest, ReaderThatNeverFallsSilentEndsWithMessage9) {
    startAndConnect();
    // The stop handshake waits for the reader to fall silent, which now never happens, so the
    // write ends before any setting.
    reader().setNeverSilent(true);
    EXPECT_EQ(write(), V{9});
    EXPECT_FALSE(form_->serialPort1->isOpen());
}

TEST_F(ParameterWriteTest, UnsupportedReaderEndsWithMessage57) {
    startAndConnect();
    // The version changes only after connecting, so it is the write's own check that finds it,
    // right after Read_Version and before the parameters are read.
    reader().configure([](sim::ReaderScenario& s) { s.version = 20; });
    EXPECT_EQ(write(), V{57});
    EXPECT_EQ(commands().back(), "Read_Version");
    EXPECT_FALSE(form_->serialPort1->isOpen());
}

}  // namespace
}  // namespace quellmark::test

namespace quellmark::test {
namespace {

TEST_F(ParameterWriteTest, LineLostPartWayEndsWithTheCatchAllMessageThePortsWordsAndTheRedLight) {
    startAndConnect();
    // The reader's side goes away after the stop handshake's frames and two queries.
    reader().configure([](sim::ReaderScenario& s) { s.hangUpAfterFrames = 4; });
    // A line that goes away ends with message 37, unlike a damaged reply on a working line, which
    // gives 29.
    EXPECT_EQ(write(), V{37});
    // The message as today, the port's own words beneath it.
    const QStringList lines = driver_.shown().back().text.split(QLatin1Char('\n'));
    // The port's text comes last and names the device path, so only the last line is searched.
    EXPECT_TRUE(lines.back().contains(QString::fromStdString(sim_->path())))
        << driver_.shown().back().text.toStdString();
    EXPECT_TRUE(redLight());
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_EQ(form_->j_value, 1u);
    EXPECT_TRUE(nothingWritten());
}

}  // namespace
}  // namespace quellmark::test
