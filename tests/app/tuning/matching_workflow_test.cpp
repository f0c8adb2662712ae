/*
 * Runs the matching workflow behind button9 and button13 against a simulated reader and checks the
 * exact commands, messages and final state. After a Yes at message 38 the reader is identified,
 * then the page decides: radioButton1 sends the channel list as one single_Match, radioButton2
 * writes one frequency, and otherwise the plan of the chosen area is written. The last two end in
 * Set_Match, whose end is supervised after the button's handler has returned, so those tests wait
 * for message 39 before they compare. Failures differ in whether they close the port and turn on
 * the red light.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/configuration/form_support.h"
#include "data/frequency_plan.h"
#include "tests/support/workflow_fixture.h"

namespace quellmark::test {
namespace {

using V = std::vector<int>;
using Names = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The last two bytes are the checksum; leaving them out lets the tests spell out the rest of a
// frame by hand. The frame must have at least two bytes.
Bytes withoutCrc(const Bytes& frame) {
    return {frame.begin(), frame.end() - 2};
}

// The commands a run sends after the Yes and before the chosen kind of matching makes a
// difference. A run that stops at bad input in single match has sent exactly these.
const Names kIdentify{"release", "Read_ID", "Read_Version", "Read_Parameter"};

// head is taken by value, so a constant such as kIdentify can be extended without being changed.
Names concat(Names head, const Names& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The engineering controls revealed, a reader connected, the answers given.
class MatchingTest : public WorkflowTest {
protected:
    // radioButton1 is one of the engineering controls, so the five clicks on label11 must come
    // before a test chooses a kind of matching.
    void startAndConnect(const sim::ReaderScenario& scenario = {}) {
        start(scenario);
        for (int k = 0; k < 5; ++k) form_->label11_Click();
        ASSERT_FALSE(form_->radioButton1->isHidden());
        connectAndClear();
    }
    // The answers are queued before the press, because the question appears while the press is
    // still being handled. The default single Yes is for message 38. The result may lack message
    // 39 when the supervision is still running.
    V press(QPushButton* button, std::initializer_list<Answer> answers = {Answer::Yes}) {
        driver_.clear();
        reader().clearFrames();
        driver_.answer(answers);
        driver_.press(button);
        return answeredMessages();
    }
    // Goes through the edit field and button14, so the add rules apply. A test that needs an entry
    // these rules refuse has to call addItem itself.
    void addChannel(const QString& text) {
        form_->comboBox4->setEditText(text);
        form_->button14->click();
    }
    QStringList channels() const {
        QStringList items;
        for (int k = 0; k < form_->comboBox4->count(); ++k) items << form_->comboBox4->itemText(k);
        return items;
    }
    // This box carries no message number and so does not show up in the result of press(); it is
    // recognised by its kind, text and title.
    bool wrongFrequencyShown() const {
        for (const auto& d : driver_.shown()) {
            if (d.kind == ShownDialog::Kind::StandardNote && d.text == "輸入頻率錯誤" &&
                d.title == "注意") {
                return true;
            }
        }
        return false;
    }
    // During a matching the window is disabled and the text of button9 is dark red. Both must be
    // back to normal, so checking one alone would miss a half-finished clean-up.
    bool ended() const {
        return form_->isEnabled() &&
               form_->button9->palette().color(QPalette::ButtonText) == QColor(Qt::black);
    }
    // Replaces the area file with the given words, each scrambled on its own and followed by a
    // line feed, so that a test can supply its own frequency plan.
    void writeAreaBin(const std::vector<std::string>& plainWords) {
        std::ofstream out(dir_.path() / "area.bin", std::ios::binary | std::ios::trunc);
        for (const auto& word : plainWords) out << frequency_plan::scrambleWord(word) << "\n";
    }
};

TEST_F(MatchingTest, NoAtMessage38SendsNothingButTheTagLoopWasToldToStop) {
    startAndConnect();
    form_->j = 0;  // as while the tag loop runs
    EXPECT_EQ(press(form_->button9, {Answer::No}), V{38});
    EXPECT_EQ(commands(), Names{});
    // j was set to 0 above, so a 1 here shows that the stop was requested although the user then
    // declined.
    EXPECT_EQ(form_->j, 1u);
    EXPECT_EQ(form_->i, 1u);
    EXPECT_TRUE(ended());
    EXPECT_TRUE(form_->serialPort1->isOpen());
}

// The port is checked before the question: message 22 comes instead of 38, not after it.
TEST_F(MatchingTest, ClosedPortShowsMessage22AndAsksNothing) {
    start();
    EXPECT_EQ(press(form_->button9), V{22});
    EXPECT_EQ(commands(), Names{});
    EXPECT_TRUE(ended());
}

TEST_F(MatchingTest, SingleMatchWithChannels1And5And10Sends000409AndWaits120Seconds) {
    startAndConnect();
    form_->radioButton1->setChecked(true);
    for (const char* text : {"1", "5", "10"}) addChannel(text);
    EXPECT_EQ(press(form_->button9), (V{38, 39}));
    // Inventory is the last command of the run. Waiting for it keeps the comparison of the command
    // list from running too early.
    ASSERT_TRUE(reader().waitForCommand("Inventory", kSimWaitTimeout));
    EXPECT_EQ(commands(), concat(kIdentify, {"single_Match", "Inventory"}));
    // After the nine leading bytes comes the number of channels, 03, then each channel less one:
    // 1, 5 and 10 become 00, 04 and 09.
    EXPECT_EQ(withoutCrc(framesOf("single_Match").at(0)),
              (Bytes{0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x0A, 0xFF, 0x21, 0x01, 0x03, 0x00, 0x04, 0x09,
                     0x01}));
    EXPECT_EQ(lastReadTimeout(), std::chrono::milliseconds(120000));
    // Message 39 without the elapsed time.
    EXPECT_FALSE(driver_.shown().back().text.contains("時間"));
    // A successful match empties the list and the edit field; a refused one keeps the entries.
    EXPECT_EQ(form_->comboBox4->count(), 0);
    EXPECT_EQ(form_->comboBox4->currentText(), "");
    EXPECT_TRUE(ended());
    EXPECT_EQ(form_->j_value, 1u);
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_FALSE(form_->timer1->isActive());
}

// An empty list is noticed only after the reader has been identified, so those four commands are
// sent but single_Match is not. The failure closes the port.
TEST_F(MatchingTest, SingleMatchWithAnEmptyListFailsWith29AndClosesThePort) {
    startAndConnect();
    form_->radioButton1->setChecked(true);
    EXPECT_EQ(press(form_->button9), (V{38, 29}));
    EXPECT_EQ(commands(), kIdentify);
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_TRUE(ended());
}

// The add button refuses such entries; the list itself may still hold one.
TEST_F(MatchingTest, SingleMatchWithAnEntryThatIsNotANumberShowsTheStandardBox) {
    startAndConnect();
    form_->radioButton1->setChecked(true);
    addChannel("4");
    // addItem bypasses button14. The valid 4 before it shows that the whole list is checked before
    // anything is sent: one bad entry stops the match.
    form_->comboBox4->addItem("abc");
    EXPECT_EQ(press(form_->button9), V{38});
    EXPECT_TRUE(wrongFrequencyShown());
    EXPECT_EQ(commands(), kIdentify);
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_TRUE(ended());
}

TEST_F(MatchingTest, SingleMatchRefusedByTheReaderFailsWith29) {
    startAndConnect();
    reader().setFault("single_Match", sim::ReplyFault{sim::ReplyFault::Kind::Refuse});
    form_->radioButton1->setChecked(true);
    addChannel("7");
    EXPECT_EQ(press(form_->button9), (V{38, 29}));
    EXPECT_EQ(reader().countOf("Inventory"), 0u);
    EXPECT_FALSE(form_->serialPort1->isOpen());
    // The channel is still listed after the refusal, so the match can be repeated without typing
    // it again.
    EXPECT_EQ(channels(), QStringList{"7"});
}

// The cases share one form and build on each other, so their order matters: after is the whole
// list once that entry and the ones before it have been tried.
TEST_F(MatchingTest, ChannelListFollowsTheAddRulesAndClears) {
    start();
    struct Case {
        QString text;
        QStringList after;
    };
    // Duplicates are compared as text: a second "3" is ignored, but "3.0" is taken as a new entry.
    // Entries keep the order in which they were added, so 1 comes last.
    const std::vector<Case> cases{{"0.5", {}},
                                  {"abc", {}},
                                  {"3", {"3"}},
                                  {"3", {"3"}},
                                  {"3.0", {"3", "3.0"}},
                                  {"", {"3", "3.0"}},
                                  {"1", {"3", "3.0", "1"}}};
    for (const auto& c : cases) {
        addChannel(c.text);
        EXPECT_EQ(channels(), c.after) << c.text.toStdString();
    }
    form_->button15->click();
    EXPECT_EQ(channels(), QStringList{});
    EXPECT_EQ(form_->comboBox4->currentText(), "");
}

// Channels 1 to 37 fill the list; number 38 is dropped, and the last item, at index 36, is still
// "37".
TEST_F(MatchingTest, TheThirtyEighthChannelIsIgnored) {
    start();
    for (int k = 1; k <= 38; ++k) addChannel(QString::number(k));
    EXPECT_EQ(form_->comboBox4->count(), 37);
    EXPECT_EQ(form_->comboBox4->itemText(36), "37");
}

// power is the byte expected in Set_Power while PowerBar stands at 20. int{c.model} makes the
// stream print a number, since a uint8_t would be written as a character.
struct PowerCase {
    uint8_t model;
    uint8_t power;
    friend void PrintTo(const PowerCase& c, std::ostream* os) { *os << "model " << int{c.model}; }
};

class Button13PowerTest : public MatchingTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(Button13PowerTest, SendsThePowerOfTheModel) {
    sim::ReaderScenario scenario;
    scenario.model = GetParam().model;
    startAndConnect(scenario);
    form_->PowerBar->setValue(20);
    // The result is not used, because message 39 may or may not have arrived when press() returns.
    // The list is read again after the wait.
    press(form_->button13);
    ASSERT_TRUE(driver_.waitForMessage(39));
    // The supervision may end before the workflow's start has been waited for.
    EXPECT_EQ(answeredMessages(), (V{38, 39}));
    EXPECT_EQ(withoutCrc(framesOf("Set_Power").at(0)),
              (Bytes{0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x01, 0x01, GetParam().power}));
}

// With the bar at 20, models 13 and 11 are sent 31 regardless of it, while model 19 gets the bar's
// 20.
INSTANTIATE_TEST_SUITE_P(Models, Button13PowerTest,
                         ::testing::Values(PowerCase{13, 31}, PowerCase{11, 31},
                                           PowerCase{19, 20}));

// The counterpart to Button13PowerTest: for the same model 13, button9 sends the bar's value 20
// where button13 sends 31.
TEST_F(MatchingTest, Button9SendsThePowerBarValueToAModel13Reader) {
    sim::ReaderScenario scenario;
    scenario.model = 13;
    startAndConnect(scenario);
    form_->PowerBar->setValue(20);
    press(form_->button9);
    ASSERT_TRUE(driver_.waitForMessage(39));
    EXPECT_EQ(withoutCrc(framesOf("Set_Power").at(0)).back(), 20);
}

// Exactly one Set_Freq stands between Set_Delay and Set_Group_Area, so the area's plan is not
// written in this mode. The rest of the sequence is the same as for a full matching.
TEST_F(MatchingTest, SingleFrequencySendsOnlyThatFrequencyAtAddress0AndStartsTheMatching) {
    startAndConnect();
    form_->radioButton2->setChecked(true);
    form_->textBox3->setPlainText("902750");
    press(form_->button9);
    // The wait for Set_Match is 420 seconds, against 120 for single_Match.
    EXPECT_EQ(lastReadTimeout(), std::chrono::milliseconds(420000));
    ASSERT_TRUE(driver_.waitForMessage(39));
    // The supervision may end before the workflow's start has been waited for.
    EXPECT_EQ(answeredMessages(), (V{38, 39}));
    ASSERT_TRUE(reader().waitForCommand("Inventory", kSimWaitTimeout));
    EXPECT_EQ(commands(),
              concat(kIdentify, {"Set_Power", "Set_Sensitivity", "Set_Delay", "Set_Freq",
                                 "Set_Group_Area", "Set_Output", "Set_Match", "Inventory"}));
    // 902750 = 0x0DC65E
    EXPECT_EQ(withoutCrc(framesOf("Set_Freq").at(0)),
              (Bytes{0xFA, 0xF8, 0x00, 0x13, 0x00, 0x0A, 0xFF, 0x1F, 0x01, 0xF9, 0x00, 0x0D, 0xC6,
                     0x5E}));
    // Message 39 can be seen before the window has been enabled again, so the final state is
    // polled instead of checked once.
    EXPECT_TRUE(driver_.waitUntil([&] { return ended(); }));
    EXPECT_TRUE(form_->serialPort1->isOpen());
}

class WrongSingleFrequencyTest : public MatchingTest,
                                 public ::testing::WithParamInterface<const char*> {};

// The text must be a whole number that fits the three bytes of Set_Freq. A wrong one is reported
// in the standard box, without a numbered message after 38.
TEST_P(WrongSingleFrequencyTest, ShowsTheStandardBoxAndClosesThePort) {
    startAndConnect();
    form_->radioButton2->setChecked(true);
    form_->textBox3->setPlainText(GetParam());
    EXPECT_EQ(press(form_->button9), V{38});
    EXPECT_TRUE(wrongFrequencyShown());
    // The frequency is checked only when its turn comes, so power, sensitivity and delay have
    // already been written to the reader by then.
    EXPECT_EQ(commands(), concat(kIdentify, {"Set_Power", "Set_Sensitivity", "Set_Delay"}));
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_TRUE(ended());
    EXPECT_EQ(form_->j_value, 1u);
}

// Not a number, empty, not whole, beyond 32 bits (2^32 + 902750 must not become 902750),
// beyond the three bytes Set_Freq sends (2^24 + 902750 would too), negative.
INSTANTIATE_TEST_SUITE_P(Texts, WrongSingleFrequencyTest,
                         ::testing::Values("abc", "", "902.75", "4295870046", "17679966", "-1"));

// Region and group in the reader's record equal those on the page, so nothing would need changing.
// The plan must be written all the same.
TEST_F(MatchingTest, FullMatchingWritesThePlanAndMatchesEvenWithoutAChange) {
    sim::ReaderScenario scenario;
    scenario.parameterRecord[4] = 5;  // Taiwan, group A, as the page shows
    scenario.parameterRecord[9] = 0;
    startAndConnect(scenario);
    press(form_->button9);
    ASSERT_TRUE(driver_.waitForMessage(39));
    // The supervision may end before the workflow's start has been waited for.
    EXPECT_EQ(answeredMessages(), (V{38, 39}));
    ASSERT_TRUE(reader().waitForCommand("Inventory", kSimWaitTimeout));
    const Names names = commands();
    const auto freqs = std::count(names.begin(), names.end(), "Set_Freq");
    EXPECT_GT(freqs, 1);
    // The length of the plan is not fixed here. As many Set_Freq as were counted are put in one
    // run after Set_Delay, so the comparison proves their place and that no other command comes
    // between them.
    Names expected = concat(kIdentify, {"Set_Power", "Set_Sensitivity", "Set_Delay"});
    expected.insert(expected.end(), static_cast<size_t>(freqs), "Set_Freq");
    EXPECT_EQ(names, concat(expected, {"Set_Group_Area", "Set_Output", "Set_Match", "Inventory"}));
    EXPECT_EQ(answeredMessages(), (V{38, 39}));
}

TEST_F(MatchingTest, Button13KeepsButton9DarkRedUntilTheMatchingEnds) {
    sim::ReaderScenario scenario;
    // A matching of 300 ms leaves time to look at the window while the reader is still busy. That
    // is why press() is expected to return with message 38 alone.
    scenario.matchDuration = std::chrono::milliseconds(300);
    startAndConnect(scenario);
    EXPECT_EQ(press(form_->button13), V{38});
    // The handler has handed over to the supervision: the window waits for the reader.
    EXPECT_EQ(form_->button9->palette().color(QPalette::ButtonText), QColor(Qt::darkRed));
    EXPECT_FALSE(form_->isEnabled());
    ASSERT_TRUE(driver_.waitForMessage(39));
    EXPECT_TRUE(driver_.waitUntil([&] { return ended(); }));
}

// The silence is demanded before identification, so Read_ID is never sent. Here the failure is
// message 9 and closes the port, whereas the match value readout shows message 1 and keeps it
// open.
TEST_F(MatchingTest, ReaderThatWillNotFallSilentEndsWithMessage9AndClosesThePort) {
    startAndConnect();
    reader().setNeverSilent(true);
    EXPECT_EQ(press(form_->button9), (V{38, 9}));
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_TRUE(ended());
    EXPECT_EQ(reader().countOf("Read_ID"), 0u);
}

// For this reader Set_Area_29 and Set_Output_29 take the place of Set_Group_Area and Set_Output,
// and no Set_Freq is sent. Message 31 appears between the question and the end.
TEST_F(MatchingTest, OldStyleReaderGetsRegionAndOutputOfItsOwnKindThenMatches) {
    sim::ReaderScenario scenario;
    scenario.model = 3;
    scenario.version = 41;
    scenario.parameterRecord[6] = 255;
    startAndConnect(scenario);
    press(form_->button9);
    ASSERT_TRUE(driver_.waitForMessage(39));
    // The supervision may end before the workflow's start has been waited for.
    EXPECT_EQ(answeredMessages(), (V{38, 31, 39}));
    ASSERT_TRUE(reader().waitForCommand("Inventory", kSimWaitTimeout));
    EXPECT_EQ(commands(),
              concat(kIdentify, {"Set_Power", "Set_Sensitivity", "Set_Delay", "Set_Area_29",
                                 "Set_Output_29", "Set_Match", "Inventory"}));
    // Set_Output_29 with "WG34": 0xFF
    EXPECT_EQ(withoutCrc(framesOf("Set_Output_29").at(0)),
              (Bytes{0xFA, 0xF8, 0x00, 0x12, 0x00, 0x08, 0xFF, 0x20, 0x01, 0xFF, 0xFF}));
}

TEST_F(MatchingTest, PlanFrequencyOutOfBoundsStopsWithMessage34AndMatchesNothing) {
    startAndConnect();
    // The words written below begin with F5 and F5A, which belong to Taiwan and group A. With
    // another selection on the page they would not be used and the test would prove nothing.
    ASSERT_EQ(form_->AreacomboBox->currentText(), "Taiwan");
    ASSERT_EQ(form_->GroupcomboBox->currentText(), "A");
    // The bounds are 920000 to 928000. 922250 lies within them and is sent, 929000 is too high and
    // stops the run, and 923000 is never reached.
    writeAreaBin({"F5Freq=920000~928000", "F5A(922250)(929000)(923000)"});
    EXPECT_EQ(press(form_->button9), (V{38, 34}));
    // Bounds are checked frequency by frequency while writing, not for the whole plan beforehand,
    // so one Set_Freq has already gone out.
    EXPECT_EQ(framesOf("Set_Freq").size(), 1u);
    EXPECT_EQ(commands().back(), "Set_Freq");
    EXPECT_EQ(reader().countOf("Set_Match"), 0u);
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_FALSE(redLight());
    EXPECT_TRUE(ended());
}

// A command the reader refuses in single frequency mode, the messages that must follow, and
// whether the port stays open afterwards.
struct SingleFrequencyFailure {
    const char* name;
    const char* command;
    V messages;
    bool portOpen;
    friend void PrintTo(const SingleFrequencyFailure& c, std::ostream* os) { *os << c.name; }
};

class SingleFrequencyFailureTest : public MatchingTest,
                                   public ::testing::WithParamInterface<SingleFrequencyFailure> {};

TEST_P(SingleFrequencyFailureTest, EndsWithItsMessageAndPortWithoutMatching) {
    startAndConnect();
    reader().setFault(GetParam().command, sim::ReplyFault{sim::ReplyFault::Kind::Refuse});
    form_->radioButton2->setChecked(true);
    form_->textBox3->setPlainText("902750");
    EXPECT_EQ(press(form_->button9), GetParam().messages);
    // The refused command must be the last one sent: the run neither goes on to later steps nor
    // starts Inventory.
    EXPECT_EQ(commands().back(), GetParam().command);
    EXPECT_EQ(reader().countOf("Set_Match"), 0u);
    EXPECT_EQ(form_->serialPort1->isOpen(), GetParam().portOpen);
    // The red light and the port go together in these cases: it is on exactly when the failure
    // closed the port.
    EXPECT_EQ(redLight(), !GetParam().portOpen);
    EXPECT_FALSE(wrongFrequencyShown());
    EXPECT_TRUE(ended());
    EXPECT_EQ(form_->j_value, 1u);
}

// A refused region ends with message 33 and leaves the port open, while a refused frequency or
// output ends with 29 and closes it.
INSTANTIATE_TEST_SUITE_P(
    Commands, SingleFrequencyFailureTest,
    ::testing::Values(SingleFrequencyFailure{"SetFreqRefused", "Set_Freq", V{38, 29}, false},
                      SingleFrequencyFailure{"RegionRefused", "Set_Group_Area", V{38, 33}, true},
                      SingleFrequencyFailure{"SetOutputRefused", "Set_Output", V{38, 29}, false}),
    [](const ::testing::TestParamInfo<SingleFrequencyFailure>& info) { return info.param.name; });

// scenario changes the simulated reader before it is started, page changes the form after the
// connection. Either may be left empty when a case needs only the other.
struct FailureCase {
    const char* name;
    std::function<void(sim::ReaderScenario&)> scenario;
    std::function<void(MyForm&)> page;
    V messages;
    bool portOpen;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class MatchingFailureTest : public MatchingTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MatchingFailureTest, EndsWithItsMessageAndPort) {
    sim::ReaderScenario scenario;
    // Calling an empty std::function throws std::bad_function_call, so both hooks are tested
    // before use.
    if (GetParam().scenario) GetParam().scenario(scenario);
    startAndConnect(scenario);
    if (GetParam().page) GetParam().page(*form_);
    EXPECT_EQ(press(form_->button9), GetParam().messages);
    EXPECT_EQ(form_->serialPort1->isOpen(), GetParam().portOpen);
    EXPECT_EQ(redLight(), !GetParam().portOpen);
    EXPECT_TRUE(ended());
    // Whatever the cause, the reader must not have been told to start matching, and timer1 must
    // not be left running.
    EXPECT_EQ(reader().countOf("Set_Match"), 0u);
    EXPECT_FALSE(form_->timer1->isActive());
}

using Fault = sim::ReplyFault;

// Missing and refused answers both end in message 29 with the port closed. Message 33 has two
// sources: the reader refuses Set_Group_Area, or the page asks for Europe while it is locked; both
// keep the port open. A delay that is not a number gives message 40 and closes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchingFailureTest,
    ::testing::Values(
        FailureCase{
            "ReadParameterUnanswered",
            [](sim::ReaderScenario& s) { s.faults["Read_Parameter"] = {Fault::Kind::NoReply}; },
            {},
            V{38, 29},
            false},
        FailureCase{"SetPowerRefused",
                    [](sim::ReaderScenario& s) { s.faults["Set_Power"] = {Fault::Kind::Refuse}; },
                    {},
                    V{38, 29},
                    false},
        FailureCase{"UnsupportedVersion",
                    [](sim::ReaderScenario& s) {
                        // Version 40 of model 3 stops with message 57, while version 41 of the
                        // same model is matched with the commands for old readers.
                        s.model = 3;
                        s.version = 40;
                    },
                    {},
                    V{38, 57},
                    false},
        FailureCase{
            "RegionRefusedByTheReader",
            [](sim::ReaderScenario& s) { s.faults["Set_Group_Area"] = {Fault::Kind::Refuse}; },
            {},
            V{38, 33},
            true},
        FailureCase{"EuropeLockedWithoutUnlockArea",
                    {},
                    [](MyForm& f) { configuration::setComboText(f.AreacomboBox, "Europe"); },
                    V{38, 33},
                    true},
        FailureCase{"DelayNotANumber",
                    {},
                    [](MyForm& f) { f.comboBox7->setEditText("x"); },
                    V{38, 40},
                    false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quellmark::test
