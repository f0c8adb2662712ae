/*
 * Connects the window to a simulated reader and checks the numbered messages that come up, whether
 * the port stays open, the light, and what the window lets the user do next. A test describes the
 * reader in a scenario, hands it to start(), and then connect() or a press of the button runs the
 * workflow; the simulator's record shows which commands were sent. The scenario must be complete
 * before start(). The driver's record of dialogs adds up, so it is cleared before a further press
 * whose messages are to be read alone.
 */
#include <gtest/gtest.h>

#include "tests/support/workflow_fixture.h"

namespace quellmark::test {
namespace {

using V = std::vector<int>;
using Names = std::vector<std::string>;

class ConnectionTest : public WorkflowTest {};

// One reader and set of side files, followed by what the window must show for them. The first
// group of fields goes into the scenario; `messages` and the fields after it are expectations.
struct ConnectCase {
    const char* name;
    uint8_t model;
    uint8_t version;
    std::array<uint8_t, 2> status;
    uint8_t region;
    uint8_t group;
    std::vector<SideFile> files;
    V messages;
    bool portOpen;
    bool green;
    bool loadbuttonEnabled;
    bool warningBox;
};

class ConnectStateTest : public WorkflowTest, public ::testing::WithParamInterface<ConnectCase> {};

// The region and group bytes go into places 4 and 9 of the parameter record, and the scenario's
// other values stay at their defaults. The window must be enabled again in every case, also where
// the connect ends with the port closed.
TEST_P(ConnectStateTest, ReaderStateDecidesMessageLightAndLoadbutton) {
    const auto& c = GetParam();
    sim::ReaderScenario scenario;
    scenario.model = c.model;
    scenario.version = c.version;
    scenario.statusWords = c.status;
    scenario.parameterRecord[4] = c.region;
    scenario.parameterRecord[9] = c.group;
    start(scenario, c.files);

    EXPECT_EQ(connect(), c.messages);
    EXPECT_EQ(form_->serialPort1->isOpen(), c.portOpen);
    EXPECT_EQ(redLight(), !c.green);
    EXPECT_EQ(form_->Loadbutton->isEnabled(), c.loadbuttonEnabled);
    EXPECT_TRUE(form_->isEnabled());
    // The missing-file warning is a standard note without a message number, so connect() does not
    // return it: the AreaIniMissing row expects only {6} there and the warning here.
    const bool warned = std::any_of(driver_.shown().begin(), driver_.shown().end(), [](auto& d) {
        return d.kind == ShownDialog::Kind::StandardNote && d.text == "area.ini file lose" &&
               d.title == "warning";
    });
    EXPECT_EQ(warned, c.warningBox);
}

// Both shorter sets leave out IniIni too, so a row using one of them differs from kAll by two
// files, not one.
const std::vector<SideFile> kAll{SideFile::TestAreaIni, SideFile::AreaBin, SideFile::IniIni};
const std::vector<SideFile> kNoAreaIni{SideFile::AreaBin};
const std::vector<SideFile> kNoAreaBin{SideFile::TestAreaIni};

// Loadbutton is disabled in just the rows that end in message 7, and the port is closed in just
// the rows that lack a side file. The light follows neither: without area.bin, status {0, 0} gives
// {4, 6} and red, while {255, 255} gives {4, 7} and green with the port closed all the same. The
// two model 3 rows show that version and group matter as well: 41 with 255 gives 7, 45 with 0
// gives 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectStateTest,
    ::testing::Values(
        ConnectCase{
            "OldStyleWithoutGroup", 3, 41, {0, 0}, 2, 255, kAll, {7}, true, true, false, false},
        ConnectCase{"Model170SetUp", 170, 16, {0, 0}, 5, 1, kAll, {5}, true, true, true, false},
        ConnectCase{"NeverSetUp", 19, 48, {255, 255}, 5, 0, kAll, {7}, true, true, false, false},
        ConnectCase{
            "UnknownRegionNoGroup", 19, 48, {0, 0}, 20, 255, kAll, {8}, true, true, true, false},
        ConnectCase{
            "AreaIniMissing", 19, 48, {0, 0}, 20, 255, kNoAreaIni, {6}, false, false, true, true},
        ConnectCase{
            "AreaBinMissing", 19, 48, {0, 0}, 2, 0, kNoAreaBin, {4, 6}, false, false, true, false},
        ConnectCase{"AreaBinMissingUnsetReader",
                    19,
                    48,
                    {255, 255},
                    2,
                    0,
                    kNoAreaBin,
                    {4, 7},
                    false,
                    true,
                    false,
                    false},
        ConnectCase{"Model3OfNeitherKindConnects",
                    3,
                    45,
                    {0, 0},
                    2,
                    0,
                    kAll,
                    {5},
                    true,
                    true,
                    true,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// The order of the commands is part of the check, with the handshake's release counted as the
// first of the five.
TEST_F(ConnectionTest, ConnectSendsTheFiveCommandsAfterTheStopHandshake) {
    start();
    EXPECT_EQ(connect(), V{5});
    EXPECT_EQ(commands(),
              (Names{"release", "Read_ID", "Read_Status", "Read_Version", "Read_Parameter"}));
    // Compared byte for byte, so a change to the framing shows here and not only in the
    // simulator's answers.
    EXPECT_EQ(framesOf("Read_Status").at(0),
              (std::vector<uint8_t>{0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF9,
                                    0xFE, 0x00, 0x02, 0xFA, 0x08}));
    EXPECT_EQ(form_->RS485ID, 1u);
    EXPECT_EQ(form_->j_value, 1u);
    EXPECT_EQ(form_->lock, 0u);
    EXPECT_EQ(form_->comboBox8->currentText(), "WG 5:5");
    // Looks at the last time-out set, whatever value the earlier steps of the connect used.
    EXPECT_EQ(lastReadTimeout(), std::chrono::milliseconds(1000));
    EXPECT_FALSE(redLight());
}

// A refusal differs from a failed command: every reply arrived intact, and the window closes the
// port itself. A damaged reply gives message 9 and leaves the port open.
TEST_F(ConnectionTest, UnsupportedModelIsRefusedAndThePortClosed) {
    sim::ReaderScenario scenario;
    scenario.version = 31;
    start(scenario);
    EXPECT_EQ(connect(), V{57});
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());  // the light is left as it was
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_EQ(form_->j_value, 0u);
}

TEST_F(ConnectionTest, NoPortChosenShowsMessage2AndSendsNothing) {
    start();
    // Index -1 leaves the box without a selection although the simulator's port is still listed,
    // so this is the case of a port not chosen, not of an empty list.
    form_->COMPortcomboBox->setCurrentIndex(-1);
    driver_.clear();
    driver_.press(form_->Connectionbutton);
    EXPECT_EQ(answeredMessages(), V{2});
    // No frame at all shows that the refusal comes before any traffic.
    EXPECT_EQ(reader().frameCount(), 0u);
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_EQ(form_->j_value, 1u);
}

// With no port listed at all, message 2 keeps its text and adds a line of what to do.
TEST_F(ConnectionTest, NoPortListedAddsWhatToDoBeneathMessage2InTheWindowsLanguage) {
    start();
    // `language` is an index into comboBox6, `head` begins the first line of the message, and
    // `named` are words the added line must contain.
    const struct {
        int language;
        const char* head;
        std::vector<const char*> named;
    } cases[] = {
        {0, "M2 head,", {"quellmark --demo", "quellmark-sim", "讀取器"}},
        {1, "E2 head,", {"plug in a reader", "quellmark --demo", "quellmark-sim"}},
        {2, "C2 head,", {"quellmark --demo", "quellmark-sim", "讀取器"}},
    };
    for (const auto& c : cases) {
        form_->comboBox6->setCurrentIndex(c.language);
        // Emptying the list, rather than clearing the selection, is what calls for the added line.
        form_->COMPortcomboBox->clear();
        driver_.clear();
        driver_.press(form_->Connectionbutton);
        ASSERT_EQ(answeredMessages(), V{2});
        const QString text = driver_.shown().back().text;
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Two lines belong to message 2 itself and the third is the advice. ASSERT is needed,
        // since lines[2] is read below.
        ASSERT_EQ(lines.size(), 3) << text.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QString::fromLatin1(c.head))) << text.toStdString();
        for (const char* named : c.named) {
            // Some of the words are Chinese, so they are decoded as UTF-8; Latin-1 would break
            // each character into several.
            EXPECT_TRUE(lines[2].contains(QString::fromUtf8(named))) << text.toStdString();
        }
        EXPECT_EQ(reader().frameCount(), 0u);
        EXPECT_TRUE(form_->isEnabled());
    }
    // A port listed but none chosen: message 2 alone, as before.
    form_->COMPortcomboBox->addItem(QStringLiteral("/dev/ttyUSB7"));
    form_->COMPortcomboBox->setCurrentIndex(-1);
    driver_.clear();
    driver_.press(form_->Connectionbutton);
    ASSERT_EQ(answeredMessages(), V{2});
    // One line break means the message's own two lines, without the advice.
    EXPECT_EQ(driver_.shown().back().text.count(QLatin1Char('\n')), 1);
}

// The handshake waits for the reader to fall silent, and this reader never does, so the number of
// probes is what ends it.
TEST_F(ConnectionTest, ReaderThatNeverFallsSilentFailsWithMessage9AndRedLight) {
    sim::ReaderScenario scenario;
    scenario.neverSilent = true;
    start(scenario);
    EXPECT_EQ(connect(), V{9});
    // Fixes the limit at 3000 probes. The wait gives the simulator time to count those still on
    // their way when connect() returns.
    EXPECT_TRUE(reader().waitFor([](const auto& r) { return r.countOf("probe") == 3000; },
                                 kSimWaitTimeout));
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_TRUE(form_->isEnabled());
}

class ConnectCommandFailureTest : public WorkflowTest,
                                  public ::testing::WithParamInterface<const char*> {};

// The parameter is the command whose reply arrives with a bad CRC. It must also be the last
// command sent: with Read_Status damaged, Read_Version may not follow. The port stays open
// although the light turns red.
TEST_P(ConnectCommandFailureTest, ADamagedReplyFailsTheConnectWithMessage9) {
    sim::ReaderScenario scenario;
    scenario.faults[GetParam()] = sim::ReplyFault{sim::ReplyFault::Kind::BadCrc};
    start(scenario);
    EXPECT_EQ(connect(), V{9});
    EXPECT_TRUE(redLight());
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_EQ(commands().back(), GetParam());
}

// The four commands of the connect that follow the release; their names serve as the keys of
// `faults` and as the test names.
INSTANTIATE_TEST_SUITE_P(EachCommand, ConnectCommandFailureTest,
                         ::testing::Values("Read_ID", "Read_Status", "Read_Version",
                                           "Read_Parameter"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(ConnectionTest, PortThatCannotBeOpenedFailsWithMessage9AndThePortsReasonBeneathIt) {
    start();
    const std::string path = (dir_.path() / "no-such-tty").string();
    form_->COMPortcomboBox->addItem(QString::fromStdString(path));
    // Index 0 is the simulator's port, so the path just added is at 1.
    form_->COMPortcomboBox->setCurrentIndex(1);
    driver_.clear();
    driver_.press(form_->Connectionbutton);
    EXPECT_EQ(answeredMessages(), V{9});
    const QString text = driver_.shown().back().text;
    // Only the part of the entry before its first comma is compared, which leaves the rest of the
    // message text free.
    const QString entry = QString::fromStdString(test_side_files::expectedMessageText(9));
    // The message as always, then on a line of its own the port's words, which name the port.
    EXPECT_TRUE(text.startsWith(entry.left(entry.indexOf(QLatin1Char(','))))) << text.toStdString();
    // The path must be in the last line and missing from the first, so the reason cannot have been
    // run into the message.
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.back().contains(QString::fromStdString(path))) << text.toStdString();
    EXPECT_FALSE(lines.front().contains(QString::fromStdString(path))) << text.toStdString();
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_TRUE(redLight());
    EXPECT_TRUE(form_->isEnabled());
}

// Refusing the value when the box is left keeps it from reaching the port: -5 turns back into 9600
// in both the box and baudrate_temp, and the connect then opens at 9600.
TEST_F(ConnectionTest, BaudRateOfZeroOrLessIsRefusedWhenTypedSoTheConnectStillWorks) {
    start();
    form_->textBox4->setPlainText("-5");
    // Setting the text from code does not move the focus, so the handler for leaving the box is
    // called by hand.
    form_->textBox4_Leave();
    EXPECT_EQ(form_->baudrate_temp, 9600u);
    EXPECT_EQ(form_->textBox4->toPlainText(), "9600");
    EXPECT_EQ(connect(), V{5});
    EXPECT_EQ(form_->serialPort1->baudRate(), 9600);

    // The port is still open at 9600 from the first connect, so the new rate shows that a second
    // connect applies what the box holds now.
    form_->textBox4->setPlainText("115200");
    form_->textBox4_Leave();
    EXPECT_EQ(connect(), V{5});
    EXPECT_EQ(form_->serialPort1->baudRate(), 115200);
}

TEST_F(ConnectionTest, SecondConnectReopensThePortAndConnectsAfresh) {
    start();
    EXPECT_EQ(connect(), V{5});
    // Without this, the front of commands() would be the release of the first connect and would
    // prove nothing about the second.
    reader().clearFrames();
    EXPECT_EQ(connect(), V{5});
    EXPECT_EQ(commands().front(), "release");
    EXPECT_TRUE(form_->serialPort1->isOpen());
}

// Builds its window by hand instead of through start(), because the demo option must be set when
// the form is made. The test never picks a port: the simulator's has to be chosen already.
TEST_F(ConnectionTest, DemoWindowHasItsSimulatorChosenAndConnects) {
    sim_ = std::make_unique<SimulatedReaderOnPty>();
    test_side_files::copySideFiles(dir_.path(), {SideFile::TestAreaIni});
    test_side_files::copySideFiles(dir_.path(), {SideFile::AreaBin});
    MyFormOptions options;
    options.sideFileDir = dir_.path();
    // Keeps the serial ports of the machine running the test out of the list.
    options.skipSystemPorts = true;
    options.demo = true;
    options.extraPortNames = {QString::fromStdString(sim_->path())};
    form_ = driver_.makeForm(std::move(options));
    EXPECT_EQ(form_->COMPortcomboBox->currentText().toStdString(), sim_->path());
    driver_.press(form_->Connectionbutton);
    EXPECT_EQ(answeredMessages(), V{5});
    // Drops message 5 of the connect, so that 28 is the load's answer alone.
    driver_.clear();
    driver_.press(form_->Loadbutton);
    EXPECT_EQ(answeredMessages(), V{28});
}

// One entry after the refresh means that the chosen port was neither dropped nor listed a second
// time.
TEST_F(ConnectionTest, PortListRefreshKeepsTheChosenPort) {
    start();
    form_->COMPortcomboBox->setCurrentIndex(0);
    form_->COMPortcomboBox_MouseClick();
    EXPECT_EQ(form_->COMPortcomboBox->currentText().toStdString(), sim_->path());
    EXPECT_EQ(form_->COMPortcomboBox->count(), 1);
}

// The reader pulled while the window is connected and nothing runs: the window hears of it
// at once, not at the next click, and that click finds the port closed.
TEST_F(ConnectionTest, ALineLostWhileIdleClosesThePortTurnsTheLightRedAndSaysSo) {
    start();
    connectAndClear();
    ASSERT_FALSE(redLight());
    // The condition is never true, so this spends the full 200 ms with no operation running before
    // the line is cut.
    driver_.waitUntil([] { return false; }, std::chrono::milliseconds(200));  // idle a while

    // Cuts the line from the reader's side. Nothing is clicked after this, so the message has to
    // come from the window's own watch on the port.
    sim_->host().stop();
    ASSERT_TRUE(driver_.waitForMessage(1)) << "the loss is not shown";
    // Waited for separately, as the light need not have changed by the time the message is up.
    EXPECT_TRUE(driver_.waitUntil([&] { return redLight(); }));
    EXPECT_FALSE(form_->serialPort1->isOpen());
    // The loss is reported once, not again for each part of the window that notices it.
    ASSERT_EQ(driver_.shown().size(), 1u);
    EXPECT_TRUE(driver_.shown()[0].text.contains(QStringLiteral("was lost")))
        << driver_.shown()[0].text.toStdString();

    // Message 22 is the answer to a closed port; Start_Click gives it before it touches `lock` or
    // `j`, so no loop is begun on the lost line.
    driver_.clear();
    driver_.press(form_->Loadbutton);
    EXPECT_EQ(answeredMessages(), V{22});
    driver_.clear();
    driver_.press(form_->Start);
    EXPECT_EQ(answeredMessages(), V{22});
}

}  // namespace
}  // namespace quellmark::test
