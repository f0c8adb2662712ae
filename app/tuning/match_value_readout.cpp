// SPDX-License-Identifier: Apache-2.0
// Reading the reader's stored match values into textBox2, on the port's worker.

#include "reader/match_value_readout.h"
#include "app/configuration/form_support.h"
#include "app/my_form.h"
#include "app/workflow_run.h"
#include "tuning/match_values.h"

namespace {

// Worker. textBox2 keeps its text and the port is left as it is when the readout fails. The
// light follows the port: a readout tried with the port closed must not show "connected".
void readMatchValues(SerialPort& port, WorkflowRun& run) {
    MyForm& f = run.form();
    const auto readout = reader::readMatchValues(port);
    if (!readout) {
        const reader::Failure& failure = readout.failure();
        if (run.endedByClosing(failure)) return;
        run.showMessage(failure.kind == reader::FailureKind::Command ? failure.message
                                                                     : messages::kCommandFailed,
                        failure.portReason);
        const bool open = port.isOpen();
        run.handOver([&f, open] {
            MyForm::setTextColour(f.button11, Qt::black);
            if (open) {
                configuration::showGreenLight(f);
            } else {
                configuration::showRedLight(f);
            }
        });
        run.endWithoutDialog();
        return;
    }
    const QString text = QString::fromStdString(match_values::readoutText(readout->bytes));
    run.handOver([&f, &text] {
        f.textBox2->setPlainText(text);
        MyForm::setTextColour(f.button11, Qt::black);
    });
    run.endWithoutDialog();
}

}  // namespace

void MyForm::button11_Click() {
    setTextColour(button11, Qt::darkRed);
    lock = 0;
    j = 1;
    auto run = WorkflowRun::withoutDialog(*this);
    run->start(&readMatchValues);
}
