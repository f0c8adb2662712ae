// SPDX-License-Identifier: Apache-2.0
// Writing the settings page back into the reader.

#include "app/configuration/form_support.h"
#include "app/configuration/write_steps.h"
#include "app/my_form.h"
#include "app/workflow_run.h"
#include "reader/write_settings.h"

namespace {

// Worker.
void writeParameters(SerialPort& port, WorkflowRun& run, const std::string& areaIni) {
    MyForm& f = run.form();
    configuration::PageWriteEvents events(run, areaIni);
    const auto written = reader::writeSettings(port, areaIni, events);
    if (!written) {
        const reader::Failure& failure = written.failure();
        if (run.endedByClosing(failure)) return;
        if (failure.kind == reader::FailureKind::Declined) {
            // Nothing was sent: the window is usable again, the workflow's flags stay.
            run.handOver([&f] {
                f.lock = 0;
                f.setEnabled(true);
                f.f5->close();
                MyForm::setTextColour(f.button3, Qt::black);
            });
            return;
        }
        configuration::endFailedWrite(run, failure, messages::kWriteFailed);
        return;
    }
    if (written->changeConfirmed) {
        // The reader matches itself to its new region now; the supervision takes the ending.
        f.Match_Thread_Safe(port);
        return;
    }
    f.displaymesgbox(messages::kParametersWritten, 0, {});
    run.normalEnding();
}

}  // namespace

void MyForm::button3_Click() {
    auto run = WorkflowRun::open(*this, button3, 1);
    openingEndsTagLoop(1);
    if (!serialPort1->isOpen()) {
        displaymesgbox(messages::kPortNotOpen, 0, {});
        run->normalEnding();
        return;
    }
    displaymesgbox2(messages::kWritingParameters);
    run->start(
        [areaIni = configuration::areaIniBytes(*this)](SerialPort& port, WorkflowRun& started) {
            writeParameters(port, started, areaIni);
        });
}
