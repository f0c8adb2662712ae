// SPDX-License-Identifier: Apache-2.0
// Connecting: open the port, silence and identify the reader, report its state.

#include <iostream>

#include "app/configuration/form_support.h"
#include "app/message_text.h"
#include "app/my_form.h"
#include "app/port_box_watch.h"
#include "app/workflow_run.h"
#include "configuration/reader_kind.h"
#include "data/side_file.h"
#include "reader/identify.h"

namespace {

// The connect asks nothing.
class ConnectEvents : public reader::WorkflowEvents {
public:
    // Answers no to any question identify raises, so the connect does not wait for the operator.
    bool ask(int /*message*/) override { return false; }
};

// Worker: everything after the port was named.
void connectToReader(SerialPort& port, WorkflowRun& run) {
    MyForm& form = run.form();
    ConnectEvents events;
    const auto identified =
        reader::identify(port, reader::IdentifyFor::Connect, messages::kReaderSilent, events);
    if (!identified) {
        const reader::Failure& failure = identified.failure();
        // A failure that comes from closing gets no message here; any other failure ends as a
        // silent reader, with the port's own reason passed along.
        if (run.endedByClosing(failure)) return;
        run.failureEnding(messages::kReaderSilent, failure.portReason);
        return;
    }
    const reader::Identity& reader = identified.value();
    // A reader that reported no address leaves the one already in use.
    form.RS485ID = reader.address.value_or(form.RS485ID);

    // An unreadable area file closes the port but does not end the connect: the model check still
    // runs, and connectState below is told whether the port is open.
    if (!side_file::hasFirstLine(form.sideFilePath(std::string{side_file::kAreaBin}))) {
        form.displaymesgbox(messages::kAreaBinUnreadable, 0, {});
        port.close();
    }
    if (!side_file::hasFirstLine(form.sideFilePath(std::string{side_file::kAreaIni}))) {
        form.showStandardNote(QStringLiteral("area.ini file lose"), QStringLiteral("warning"));
        port.close();
    }
    if (!configuration::connectionAllowed(reader.model, reader.version)) {
        form.displaymesgbox(messages::kReaderNotSupported, 0, {});
        port.close();
        // This ending leaves j_value at 0 and comboBox8 as it was.
        run.handOver([&form] {
            MyForm::setTextColour(form.Connectionbutton, Qt::black);
            form.setEnabled(true);
            form.f5->close();
        });
        return;
    }
    // A status or record that was not read counts as a default-built one, so the connect still
    // ends with a light and a message.
    const reader::StatusWords status = reader.status.value_or(reader::StatusWords{});
    const reader::ParameterRecord record = reader.record.value_or(reader::ParameterRecord{});
    const auto state = configuration::connectState(status.word0, status.word1, record.region,
                                                   record.group, port.isOpen());
    // The lambda refers to the local state, so handOver has to run it before this function goes
    // on.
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

void MyForm::lineLostWhileIdle(const std::string& reason) {
    std::cerr << "quellmark: " << reason << '\n';
    // Widgets may be touched on the window thread only, so the light is changed there.
    runOnWindowThread([this] { configuration::showRedLight(*this); });
    displaymesgbox(messages::kCommandFailed, 1, message_text::portReasonExtra(reason));
}

void MyForm::COMPortcomboBox_MouseClick() {
    // Clearing the box loses its text, so it is read first. If the remembered port is no longer
    // listed, findText gives -1 and no port is selected, instead of the first one in the new list.
    // portBoxWatch is told last, when items and choice are both in place.
    const QString remembered = COMPortcomboBox->currentText();
    COMPortcomboBox->clear();
    COMPortcomboBox->addItems(availablePortNames());
    COMPortcomboBox->setCurrentIndex(COMPortcomboBox->findText(remembered));
    portBoxWatch->boxFilled();
}

void MyForm::Connectionbutton_Click() {
    // The run's options are set before the first check, because the ending without a chosen port
    // already goes through this run.
    auto run = WorkflowRun::open(*this, Connectionbutton, 0);
    run->keepCountAtNormalEnding();
    run->keepPortOpenAtFailure();
    run->atNormalEnding(
        [this] { configuration::setComboText(comboBox8, QStringLiteral("WG 5:5")); });
    if (COMPortcomboBox->currentText().isEmpty()) {
        // With no port at all, choosing one cannot help: say what can.
        if (COMPortcomboBox->count() == 0) {
            displaymesgbox(messages::kNoPortChosen, 1,
                           QLatin1Char('\n') + message_text::noPortListedAdvice(textvalue));
        } else {
            displaymesgbox(messages::kNoPortChosen, 0, {});
        }
        run->normalEnding();
        return;
    }
    // Ends the tag loop; closing also ends the read it waits in.
    if (j == 0) {
        j = 1;
        serialPort1->close();
    }
    displaymesgbox2(messages::kConnecting);
    // Name and rate are read here, on the window thread, and captured by value: the worker must
    // not read the controls, and these locals are gone once the handler returns.
    const std::string portName = COMPortcomboBox->currentText().toStdString();
    const auto baud = static_cast<int32_t>(baudrate_temp);
    run->start([portName, baud](SerialPort& port, WorkflowRun& started) {
        // The port is closed before its name and rate change, so whatever line was open before is
        // given up and identify starts from the newly chosen settings.
        port.close();
        port.setPortName(portName);
        port.setBaudRate(baud);
        connectToReader(port, started);
    });
}
