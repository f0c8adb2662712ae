/*
 * Presses the Load button against a simulated reader and checks what the page, the port and the
 * light show afterwards. A test describes the reader in a scenario, connects, may then change the
 * reader or give it a fault, and calls read(), which returns the numbers of the messages shown. A
 * read that succeeds gives 28 and leaves the port open. A read that fails after connecting closes
 * the port and turns the light red, in some cases without any message. The parameterised suites
 * run one such check over a table of readers, commands or records.
 */
#include <gtest/gtest.h>

#include "tests/support/workflow_fixture.h"

namespace quellmark::test {
namespace {

using V = std::vector<int>;
using Names = std::vector<std::string>;

QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int k = 0; k < box->count(); ++k) items << box->itemText(k);
    return items;
}

class ParameterReadTest : public WorkflowTest {
protected:
    // The scenario is in place before the window connects, so connecting already meets this
    // reader. A test whose reader should change between connecting and reading calls configure()
    // afterwards.
    void startAndConnect(const sim::ReaderScenario& scenario = {}) {
        start(scenario);
        connectAndClear();
    }
    // Empties the message log and the frame log first, so the result and commands() cover this one
    // press and not the connecting. An empty result means that the read ended without a message.
    V read() {
        driver_.clear();
        reader().clearFrames();
        driver_.press(form_->Loadbutton);
        return answeredMessages();
    }
    // Replaces the ten parameter bytes of a reader that is already connected; model, version and
    // the other settings stay.
    void setRecord(std::array<uint8_t, 10> record) {
        reader().configure([&](sim::ReaderScenario& s) { s.parameterRecord = record; });
    }
};

TEST_F(ParameterReadTest, NewStyleReaderFillsThePage) {
    startAndConnect();  // model 19, version 3.0: 30 dBm, -75 dBm, 500 ms, USA, 0x61, offset 8
    EXPECT_EQ(read(), V{28});
    // The order is part of the check: "release" comes first, and the version is known before the
    // parameters are read. Read_472_WG and Read_Gen2 are absent because their option boxes are not
    // ticked.
    EXPECT_EQ(commands(), (Names{"release", "Read_ID", "Read_Version", "Read_Parameter"}));
    EXPECT_EQ(form_->label16->text(), "R260");
    EXPECT_EQ(form_->label21->text(), "3.0");
    EXPECT_EQ(form_->PowerBar->value(), 30);
    EXPECT_EQ(form_->Powerlabel->text(), "30");
    EXPECT_EQ(form_->DbBar->value(), 75);
    EXPECT_EQ(form_->Dblabel->text(), "-75");
    EXPECT_EQ(form_->comboBox7->currentText(), "0.5");
    EXPECT_EQ(form_->AreacomboBox->currentText(), "USA");
    EXPECT_EQ(itemsOf(form_->GroupcomboBox), (QStringList{"A", "B"}));
    EXPECT_EQ(form_->GroupcomboBox->currentText(), "A");
    EXPECT_EQ(form_->comboBox2->currentText(), "EPC+TID");
    EXPECT_EQ(form_->comboBox5->currentText(), "EPC/WG26");
    // Offset 8 counts bits: 8 / 8 gives byte offset 1, and the remainder 0 is the bit offset.
    EXPECT_EQ(form_->comboBox3->currentText(), "1");
    EXPECT_EQ(form_->comboBox1->currentText(), "0");
    EXPECT_EQ(form_->comboBox3->count(), 10);
    EXPECT_EQ(form_->comboBox1->count(), 8);
    EXPECT_TRUE(form_->comboBox8->isEnabled());
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_FALSE(redLight());
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_EQ(form_->lock, 0u);
    // While n is nonzero the Wiegand format handler does nothing, so a read that left it set would
    // stop the offset lists from following later choices.
    EXPECT_EQ(form_->n, 0u);
    EXPECT_EQ(form_->j_value, 1u);
    EXPECT_EQ(lastReadTimeout(), std::chrono::milliseconds(500));
}

// Calls start() without connecting, so the port is still closed. The frame count shows that the
// press is refused before anything goes out on the line.
TEST_F(ParameterReadTest, PortNotOpenShowsMessage22AndSendsNothing) {
    start();
    EXPECT_EQ(read(), V{22});
    EXPECT_EQ(reader().frameCount(), 0u);
    EXPECT_TRUE(redLight());
    EXPECT_TRUE(form_->isEnabled());
}

TEST_F(ParameterReadTest, OldStyleReaderHidesOffsetAndGroupAndANewStyleReaderShowsThemAgain) {
    sim::ReaderScenario scenario;
    scenario.model = 3;
    // 41 is 0x29, and the label shows its two hex digits with a dot between them: "2.9".
    scenario.version = 41;
    // An old-style reader has its own coding for this byte and a list of just two formats, so 255
    // selects WG34 here.
    scenario.parameterRecord[6] = 255;  // output format: WG34
    startAndConnect(scenario);
    EXPECT_EQ(read(), V{28});
    EXPECT_EQ(form_->label16->text(), "R310A");
    EXPECT_EQ(form_->label21->text(), "2.9");
    EXPECT_EQ(itemsOf(form_->comboBox5), (QStringList{"WG26", "WG34"}));
    EXPECT_EQ(form_->comboBox5->currentText(), "WG34");
    // The widgets have different types, and a braced list in a range-for needs one common type,
    // hence the casts to QWidget*.
    for (QWidget* w :
         {static_cast<QWidget*>(form_->label13), static_cast<QWidget*>(form_->label6),
          static_cast<QWidget*>(form_->comboBox3), static_cast<QWidget*>(form_->comboBox1),
          static_cast<QWidget*>(form_->GroupcomboBox)}) {
        // isHidden() looks at the widget's own flag. isVisible() would also be false for a shown
        // widget whose window is not on screen, so it would prove nothing here.
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    }
    EXPECT_FALSE(form_->comboBox2->isEnabled());
    EXPECT_FALSE(form_->GroupcomboBox->isEnabled());

    // The reader changes under the same connected window, so the second read has to undo what the
    // first one hid, disabled and shortened. Version 48 is 0x30, shown as "3.0".
    reader().configure([](sim::ReaderScenario& s) {
        s.model = 19;
        s.version = 48;
        s.parameterRecord[6] = 0x61;
    });
    EXPECT_EQ(read(), V{28});
    EXPECT_EQ(itemsOf(form_->comboBox5).size(), 7);
    EXPECT_FALSE(form_->GroupcomboBox->isHidden());
    EXPECT_TRUE(form_->GroupcomboBox->isEnabled());
    EXPECT_FALSE(form_->comboBox3->isHidden());
    EXPECT_TRUE(form_->comboBox2->isEnabled());
}

// Model 3 with version 45 counts neither as old style, as 41 does, nor as refused, as 40 is. The
// read succeeds and sets the power, but the controls that depend on the kind of reader keep their
// state.
TEST_F(ParameterReadTest, Model3OfNeitherKindLeavesTheKindDependentControls) {
    sim::ReaderScenario scenario;
    scenario.model = 3;
    scenario.version = 45;
    // On a new-style reader 0x46 means "EPC" and "Not output", so a format byte applied here by
    // mistake would change the boxes.
    scenario.parameterRecord[6] = 0x46;
    startAndConnect(scenario);
    // Taken after connecting and before the read, so the comparison shows the effect of the read
    // alone.
    const QStringList wiegandBefore = itemsOf(form_->comboBox5);
    const QString shownBefore = form_->comboBox5->currentText();
    const QString rs485Before = form_->comboBox2->currentText();
    EXPECT_EQ(read(), V{28});
    // 45 is 0x2D, and the second digit is shown in hex: "2.D", not "2.13".
    EXPECT_EQ(form_->label21->text(), "2.D");
    EXPECT_EQ(itemsOf(form_->comboBox5), wiegandBefore);
    EXPECT_EQ(form_->comboBox5->currentText(), shownBefore);
    EXPECT_EQ(form_->comboBox2->currentText(), rs485Before);
    EXPECT_EQ(form_->PowerBar->value(), 30);
}

struct UnsupportedCase {
    uint8_t model;
    uint8_t version;
    // The text expected in label16, which is the plain model number if the model has no name.
    const char* name;
    const char* version_text;
};

class UnsupportedReadTest : public ParameterReadTest,
                            public ::testing::WithParamInterface<UnsupportedCase> {};

TEST_P(UnsupportedReadTest, ShowsTheIdentityThenRefusesWithMessage57) {
    const auto& c = GetParam();
    // Connects as a supported model, then the reader turns into the refused one.
    startAndConnect();
    reader().configure([&](sim::ReaderScenario& s) {
        s.model = c.model;
        s.version = c.version;
    });
    EXPECT_EQ(read(), V{57});
    // Both labels are filled in before the refusal, so the user can see which reader was turned
    // down.
    EXPECT_EQ(form_->label16->text(), c.name);
    EXPECT_EQ(form_->label21->text(), c.version_text);
    // The refusal rests on model and version alone, so Read_Parameter is not sent.
    EXPECT_EQ(commands().back(), "Read_Version");
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
}

// Version 40 is 0x28, shown as "2.8", one below the 41 that reads as old style. Model 5 has no
// name, so label16 shows "5".
INSTANTIATE_TEST_SUITE_P(Readers, UnsupportedReadTest,
                         ::testing::Values(UnsupportedCase{3, 40, "R310A", "2.8"},
                                           UnsupportedCase{5, 48, "5", "3.0"}));

class ReadCommandFailureTest : public ParameterReadTest,
                               public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(ReadCommandFailureTest, AFailedCommandEndsWithItsMessageAndClosesThePort) {
    const auto [command, message] = GetParam();
    startAndConnect();
    // Both option boxes are ticked so that Read_472_WG and Read_Gen2 are sent at all. Otherwise
    // their faults would never come into play and those two cases would end with 28.
    form_->checkBox4->setChecked(true);
    form_->checkBox5->setChecked(true);
    reader().setFault(command, sim::ReplyFault{sim::ReplyFault::Kind::BadCrc});
    EXPECT_EQ(read(), V{message});
    // The sequence stops at the failed command: with a fault in Read_Version, Read_Parameter must
    // not follow.
    EXPECT_EQ(commands().back(), command);
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_EQ(form_->n, 0u);
}

// The last argument names each case after its command, so a failure report tells which command it
// was. The command names qualify because gtest allows letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EachCommand, ReadCommandFailureTest,
                         ::testing::Values(std::pair{"Read_ID", 29}, std::pair{"Read_Version", 29},
                                           std::pair{"Read_Parameter", 29},
                                           std::pair{"Read_472_WG", 29},
                                           std::pair{"Read_Gen2", 29}),
                         [](const auto& info) { return std::string(info.param.first); });

// A line that does not go quiet has its own message, 9, apart from the 29 of a failed command. The
// port still ends closed.
TEST_F(ParameterReadTest, ReaderThatNeverFallsSilentEndsWithMessage9) {
    startAndConnect();
    reader().setNeverSilent(true);
    EXPECT_EQ(read(), V{9});
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
}

class ValueDoesNotFitTest : public ParameterReadTest,
                            public ::testing::WithParamInterface<std::pair<size_t, uint8_t>> {};

// The record arrives intact, but one value lies outside the range of its scroll bar. No message
// appears, so the closed port and the red light are the signs of the failure; the window must be
// usable again and n back at 0.
TEST_P(ValueDoesNotFitTest, ValueOutsideItsScrollBarEndsSilentlyWithThePortClosed) {
    const auto [index, value] = GetParam();
    startAndConnect();
    // A copy of the running record with one byte changed, so no other value can be the cause of
    // the failure.
    auto record = reader().scenario().parameterRecord;
    record[index] = value;
    setRecord(record);
    EXPECT_EQ(read(), V{});
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_EQ(form_->n, 0u);
}

// Index 0 is the power in dBm: 30 fits its bar and 35 does not. Index 1 is the sensitivity as a
// signed byte: 181 - 256 gives -75, which the bar holds as 75, while 100 stays positive and does
// not fit.
INSTANTIATE_TEST_SUITE_P(Words, ValueDoesNotFitTest,
                         ::testing::Values(std::pair<size_t, uint8_t>{0, 35},
                                           std::pair<size_t, uint8_t>{1, 100}));

TEST_F(ParameterReadTest, OptionIndexBeyondItsListEndsSilently) {
    sim::ReaderScenario scenario;
    // Options are positions counted from 0, so 3 is the last valid one.
    scenario.gen2Options[1] = 4;  // Miller has four items
    startAndConnect(scenario);
    form_->checkBox5->setChecked(true);
    EXPECT_EQ(read(), V{});
    EXPECT_FALSE(form_->serialPort1->isOpen());
}

// The seven Gen2 numbers are list positions for comboBox13 to comboBox19 in that order: 8 selects
// "213KHz", the next 2 selects "M4" and the 4 selects "Q4". In the report options the first three
// are a tick and two positions, and the times appear as numbers.
TEST_F(ParameterReadTest, TickedOptionBoxesReadGen2AndWiegandReportOptions) {
    startAndConnect();  // Gen2 8,2,1,1,2,4,3; report 1,0,1,300 ms,3 s
    form_->checkBox4->setChecked(true);
    form_->checkBox5->setChecked(true);
    EXPECT_EQ(read(), V{28});
    EXPECT_EQ(commands(), (Names{"release", "Read_ID", "Read_Version", "Read_Parameter",
                                 "Read_472_WG", "Read_Gen2"}));
    EXPECT_TRUE(form_->checkBox1->isChecked());
    EXPECT_EQ(form_->comboBox10->currentText(), "EPC");
    EXPECT_EQ(form_->comboBox11->currentText(), "WG34");
    EXPECT_EQ(form_->comboBox12->currentText(), "300");
    EXPECT_EQ(form_->comboBox9->currentText(), "3");
    EXPECT_EQ(form_->comboBox13->currentText(), "213KHz");
    EXPECT_EQ(form_->comboBox14->currentText(), "M4");
    EXPECT_EQ(form_->comboBox15->currentText(), "S1");
    EXPECT_EQ(form_->comboBox16->currentText(), "Long");
    EXPECT_EQ(form_->comboBox17->currentText(), "25");
    EXPECT_EQ(form_->comboBox18->currentText(), "Q4");
    EXPECT_EQ(form_->comboBox19->currentText(), "3");
}

struct RecordCase {
    const char* name;
    // Byte 0 is the power, 1 the sensitivity, 2 and 3 the delay in milliseconds with the high byte
    // first, 4 the region, 6 the output format, 7 the offset in bits and 9 the group.
    std::array<uint8_t, 10> record;
    const char* delay;
    const char* rs485;
    const char* wiegand;
    const char* byteOffset;
    const char* bitOffset;
    // The length of the bit offset list, which depends on the byte offset: 1 at the highest one,
    // otherwise 8 in these cases.
    int bitItems;
    const char* region;
    const char* group;
};

class RecordMappingTest : public ParameterReadTest,
                          public ::testing::WithParamInterface<RecordCase> {};

// The record is part of the scenario before connecting, so its region must also be one that the
// window connects with.
TEST_P(RecordMappingTest, RecordWordsBecomeTheControlsTexts) {
    const auto& c = GetParam();
    sim::ReaderScenario scenario;
    scenario.parameterRecord = c.record;
    startAndConnect(scenario);
    EXPECT_EQ(read(), V{28});
    EXPECT_EQ(form_->comboBox7->currentText(), c.delay);
    EXPECT_EQ(form_->comboBox2->currentText(), c.rs485);
    EXPECT_EQ(form_->comboBox5->currentText(), c.wiegand);
    EXPECT_EQ(form_->comboBox3->currentText(), c.byteOffset);
    EXPECT_EQ(form_->comboBox1->currentText(), c.bitOffset);
    EXPECT_EQ(form_->comboBox1->count(), c.bitItems);
    EXPECT_EQ(form_->AreacomboBox->currentText(), c.region);
    EXPECT_EQ(form_->GroupcomboBox->currentText(), c.group);
}

// Delay 3, 232 is 3 * 256 + 232 = 1000 ms, shown as "1". Offset 75 is 9 * 8 + 3, so byte 9 and bit
// 3; the bit list then has one item, yet the box still shows "3". In the format byte the high hex
// digit picks the RS485 output and the low one the Wiegand format: 0x67 gives "EPC+TID" and
// "TID/WG34". Europe has one group, so group byte 1 shows "A" there but "B" for USA.
INSTANTIATE_TEST_SUITE_P(Records, RecordMappingTest,
                         ::testing::Values(RecordCase{"HighestByteOffset",
                                                      {30, 181, 0, 100, 2, 0, 0x61, 75, 0, 1},
                                                      "0.1",
                                                      "EPC+TID",
                                                      "EPC/WG26",
                                                      "9",
                                                      "3",
                                                      1,
                                                      "USA",
                                                      "B"},
                                           RecordCase{"TidWg34",
                                                      {30, 181, 255, 255, 5, 0, 0x67, 0, 0, 0},
                                                      "65.535",
                                                      "EPC+TID",
                                                      "TID/WG34",
                                                      "0",
                                                      "0",
                                                      8,
                                                      "Taiwan",
                                                      "A"},
                                           RecordCase{"WiegandOff",
                                                      {30, 181, 0, 0, 0, 0, 0x46, 16, 0, 0},
                                                      "0",
                                                      "EPC",
                                                      "Not output",
                                                      "2",
                                                      "0",
                                                      8,
                                                      "Europe",
                                                      "A"},
                                           RecordCase{"GroupBeyondTheRegion",
                                                      {30, 181, 3, 232, 0, 0, 0x61, 0, 0, 1},
                                                      "1",
                                                      "EPC+TID",
                                                      "EPC/WG26",
                                                      "0",
                                                      "0",
                                                      8,
                                                      "Europe",
                                                      "A"},
                                           // Region 20 has no name (the list keeps its choice) and
                                           // no group, so it still connects.
                                           RecordCase{"NoGroupShowsA",
                                                      {30, 181, 0, 0, 20, 0, 0x61, 0, 0, 255},
                                                      "0",
                                                      "EPC+TID",
                                                      "EPC/WG26",
                                                      "0",
                                                      "0",
                                                      8,
                                                      "Taiwan",
                                                      "A"},
                                           RecordCase{"RegionWithoutBuiltInName",
                                                      {30, 181, 0, 1, 12, 0, 0x61, 0, 0, 0},
                                                      "0.001",
                                                      "EPC+TID",
                                                      "EPC/WG26",
                                                      "0",
                                                      "0",
                                                      8,
                                                      "NewZealand",
                                                      "A"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A value that comes from the reader must have the same effect on the tags page as the same choice
// made by hand: both buttons off, and message 25 in the EPC box.
TEST_F(ParameterReadTest, Rs485NotOutputBlanksTheTagsPage) {
    sim::ReaderScenario scenario;
    scenario.parameterRecord[6] = 0x05;  // RS485 not output, EPC/WG34
    startAndConnect(scenario);
    EXPECT_EQ(read(), V{28});
    EXPECT_EQ(form_->comboBox2->currentText(), "Not output");
    EXPECT_FALSE(form_->Start->isEnabled());
    EXPECT_FALSE(form_->Stopbutton->isEnabled());
    EXPECT_FALSE(form_->EPCtextBox->isEnabled());
    EXPECT_EQ(form_->EPCtextBox->toPlainText().toStdString(),
              test_side_files::expectedMessageText(25));
    EXPECT_EQ(form_->comboBox8->currentText(), "");
}

}  // namespace
}  // namespace quellmark::test
