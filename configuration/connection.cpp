// Connecting: open the port, silence and identify the reader, report its state.

#include "app/my_form.h"
#include "configuration/form_support.h"
#include "configuration/reader_kind.h"
#include "data/side_file.h"
#include "ui/workflow_run.h"

namespace {

// Message numbers, as displaymesgbox, displaymesgbox2, showMessage and failureEnding take them.
constexpr int kNoPortChosen = 2;
constexpr int kConnecting = 3;
constexpr int kNoAreaBin = 4;
constexpr int kNoConnection = 9;
constexpr int kReaderNotSupported = 57;

// What identify gathers for connectToReader: the status words, the model and version, and the
// region and group from the parameters. After a failed command the later fields are still 0, and
// the caller does not use them.
struct ReaderState {
    uint32_t status0 = 0;
    uint32_t status1 = 0;
    uint32_t model = 0;
    uint32_t version = 0;
    uint32_t region = 0;
    uint32_t group = 0;
};

// Worker: the port opened, the reader silenced and identified; false when a command fails.
// Port and file errors throw.
bool identify(SerialPort& port, MyForm& form, ReaderState& state) {
    int32_t status = 0;
    std::array<uint32_t, 30> words{};
    port.open();
    if (!port.isOpen()) return false;

    // The stop goes out before any query, so that the reader is quiet when the answers are read.
    rfid::write::Reader_stop(port, status);
    if (status != 1) return false;
    // Set once more after the stop command, so the queries run with the workflow's timeout
    // whatever the stop left behind.
    port.setReadTimeout(configuration::kWorkflowReadTimeout);

    rfid::write::Read_ID(port, status, words);
    if (status != 1) return false;
    // Stored on the form at once, so it keeps the new value even when a later query fails.
    form.RS485ID = words[0];

    // The array is reused for each answer; clearing it keeps words of the previous answer from
    // being taken for new ones.
    words.fill(0);
    rfid::write::Read_Status(port, status, words);
    if (status != 1) return false;
    state.status0 = words[0];
    state.status1 = words[1];

    words.fill(0);
    rfid::write::Read_Version(port, status, words);
    if (status != 1) return false;
    state.model = words[0];
    state.version = words[1];

    words.fill(0);
    rfid::write::Read_Parameter(port, status, words);
    if (status != 1) return false;
    // Region and group are words 4 and 8 of the parameter answer.
    state.region = words[4];
    state.group = words[8];
    return true;
}

// Worker: everything after the port was named.
void connectToReader(SerialPort& port, WorkflowRun& run) {
    MyForm& form = run.form();
    ReaderState reader;
    try {
        // A command the reader did not carry out ends here, with the red light and the normal
        // ending. Exceptions take the failure ending instead.
        if (!identify(port, form, reader)) {
            run.showMessage(kNoConnection);
            // Runs on the worker, so widget changes are handed over to the window's thread, as Qt
            // requires.
            run.handOver([&form] { configuration::showRedLight(form); });
            run.normalEnding();
            return;
        }
    } catch (const SerialPortError& error) {
        // A port error passes its own words along; any other exception shows the message number
        // alone.
        run.failureEnding(kNoConnection, error.what());
        return;
    } catch (const std::exception&) {
        run.failureEnding(kNoConnection);
        return;
    }
    // A missing file closes the port but does not return. The checks below still run, so one
    // connect can show several messages.
    if (!side_file::hasFirstLine(form.sideFilePath(std::string{side_file::kAreaBin}))) {
        form.displaymesgbox(kNoAreaBin, 0, {});
        port.close();
    }
    if (!side_file::hasFirstLine(form.sideFilePath(std::string{side_file::kAreaIni}))) {
        form.showStandardNote(QStringLiteral("area.ini file lose"), QStringLiteral("warning"));
        port.close();
    }
    // This branch returns without normalEnding, so the handed-over step itself restores the button
    // colour, enables the form and closes f5.
    if (!configuration::connectionAllowed(reader.model, reader.version)) {
        form.displaymesgbox(kReaderNotSupported, 0, {});
        port.close();
        // This ending leaves j_value at 0 and comboBox8 as it was.
        run.handOver([&form] {
            MyForm::setTextColour(form.Connectionbutton, Qt::black);
            form.setEnabled(true);
            form.f5->close();
        });
        return;
    }
    // The port is asked here, after the checks, so a close made by one of them counts in the state
    // shown.
    const auto state = configuration::connectState(reader.status0, reader.status1, reader.region,
                                                   reader.group, port.isOpen());
    // state is a local captured by reference, so the hand-over has to be finished before this
    // function returns.
    run.handOver([&form, &state] {
        if (state.greenLight) {
            configuration::showGreenLight(form);
        } else {
            configuration::showRedLight(form);
        }
    });
    form.displaymesgbox(state.message, 0, {});
    if (state.disableLoadbutton) run.handOver([&form] { form.Loadbutton->setEnabled(false); });
    run.normalEnding();
}

}  // namespace

// Refills the list at each click, so newly plugged ports appear. The choice is restored by name
// because positions may shift; a port that is gone gives index -1, which selects nothing.
void MyForm::COMPortcomboBox_MouseClick() {
    const QString remembered = COMPortcomboBox->currentText();
    COMPortcomboBox->clear();
    COMPortcomboBox->addItems(availablePortNames());
    COMPortcomboBox->setCurrentIndex(COMPortcomboBox->findText(remembered));
}

void MyForm::Connectionbutton_Click() {
    // The extra step resets comboBox8 to "WG 5:5" at a normal ending, which includes the one
    // without a chosen port.
    auto run = WorkflowRun::open(*this, {.button = Connectionbutton,
                                         .lock = 0,
                                         .blanksCount = false,
                                         .failureClosesPort = false,
                                         .normalEndingExtra = [this] {
                                             configuration::setComboText(comboBox8,
                                                                         QStringLiteral("WG 5:5"));
                                         }});
    if (COMPortcomboBox->currentText().isEmpty()) {
        displaymesgbox(kNoPortChosen, 0, {});
        run->normalEnding();
        return;
    }
    // Ends the tag loop; closing also ends the read it waits in.
    if (j == 0) {
        // Set before the close, so the loop already finds its end mark when the read it waits in
        // returns.
        j = 1;
        serialPort1->close();
    }
    displaymesgbox2(kConnecting);
    // Widget values are read here, on the window's thread, and captured by value, since the worker
    // must not touch widgets and may run after this method has returned.
    const std::string portName = COMPortcomboBox->currentText().toStdString();
    const auto baud = static_cast<int32_t>(baudrate_temp);
    run->start([portName, baud](SerialPort& port, WorkflowRun& started) {
        port.setReadTimeout(configuration::kWorkflowReadTimeout);
        // Closed before the name and rate change, so that the open in identify uses the new ones.
        port.close();
        port.setPortName(portName);
        port.setBaudRate(baud);
        connectToReader(port, started);
    });
}
