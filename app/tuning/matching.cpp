// SPDX-License-Identifier: Apache-2.0
// Environment matching: write the settings page (or only what the chosen mode needs), then
// have the reader match itself, on the port's worker. Full and single-frequency matching hand
// over to the match supervision; single-match mode waits for the reader's answer itself.

#include "reader/matching.h"
#include "app/configuration/form_support.h"
#include "app/configuration/write_steps.h"
#include "app/my_form.h"
#include "app/workflow_run.h"
#include "configuration/page_rules.h"
#include "tuning/matching_rules.h"

namespace {

std::vector<std::string> channelEntries(const QComboBox* box) {
    std::vector<std::string> entries;
    entries.reserve(static_cast<size_t>(box->count()));
    for (int k = 0; k < box->count(); ++k) entries.push_back(box->itemText(k).toStdString());
    return entries;
}

// The mode's own failures: the standard box, red light, port closed, then the normal ending.
void wrongFrequencyEnding(WorkflowRun& run, const std::string& portReason) {
    MyForm& f = run.form();
    run.showMessage(messages::kNone, portReason);
    f.showStandardNote(QStringLiteral("輸入頻率錯誤"), QStringLiteral("注意"));
    run.handOver([&f] { configuration::showRedLight(f); });
    f.serialPort1->close();
    run.normalEnding();
}

// Window thread: what the chosen mode sends besides the page.
reader::MatchRequest matchRequest(MyForm& f) {
    reader::MatchRequest request;
    if (f.radioButton1->isChecked()) {
        request.mode = reader::MatchMode::SingleChannel;
        request.channels = tuning::channelBytes(channelEntries(f.comboBox4));
    } else if (f.radioButton2->isChecked()) {
        request.mode = reader::MatchMode::SingleFrequency;
        request.singleFrequency = tuning::singleFrequency(f.textBox3->toPlainText().toStdString());
    }
    return request;
}

// Worker.
void runMatching(SerialPort& port, WorkflowRun& run, const std::string& areaIni,
                 const reader::MatchRequest& request, int pagePower, bool singleMatchButton) {
    MyForm& f = run.form();
    configuration::PageWriteEvents events(
        run, areaIni,
        [pagePower, singleMatchButton](reader::WriteSettings& values,
                                       const reader::Identity& reader) {
            values.power = tuning::matchingPower(pagePower, reader.model, singleMatchButton);
        });
    // No change confirmation: the matching follows whether or not region and group change.
    const auto started = reader::startMatching(port, areaIni, request, events);
    if (!started) {
        const reader::Failure& failure = started.failure();
        if (run.endedByClosing(failure)) return;
        if (failure.kind == reader::FailureKind::WrongFrequency) {
            wrongFrequencyEnding(run, failure.portReason);
            return;
        }
        configuration::endFailedWrite(run, failure, messages::kMatchingFailed);
        return;
    }
    if (request.mode == reader::MatchMode::SingleChannel) {
        run.handOver([&f] {
            f.comboBox4->clear();
            f.comboBox4->setEditText(QString());
            f.j_value = 1;
            f.setEnabled(true);
            f.f5->close();
            MyForm::setTextColour(f.button9, Qt::black);
        });
        f.displaymesgbox(messages::kMatchingFinished, 0, {});
        return;
    }
    f.Match_Thread_Safe(port);
}

void startMatching(MyForm& f, bool singleMatchButton) {
    auto run = WorkflowRun::open(f, f.button9, 1);
    if (f.j == 0) {
        f.j = 1;
        f.i = 1;
    }
    if (!f.serialPort1->isOpen()) {
        f.displaymesgbox(messages::kPortNotOpen, 0, {});
        run->normalEnding();
        return;
    }
    f.displaymesgbox1(messages::kAskStartMatching);
    if (!f.f4->check_temp_value) {
        f.setEnabled(true);
        f.f5->close();
        MyForm::setTextColour(f.button9, Qt::black);
        return;
    }
    f.displaymesgbox2(messages::kSettingUp);
    run->start([areaIni = configuration::areaIniBytes(f), request = matchRequest(f),
                pagePower = f.PowerBar->value(),
                singleMatchButton](SerialPort& port, WorkflowRun& started) {
        runMatching(port, started, areaIni, request, pagePower, singleMatchButton);
    });
}

}  // namespace

void MyForm::button9_Click() {
    startMatching(*this, false);
}

void MyForm::button13_Click() {
    startMatching(*this, true);
}

void MyForm::button14_Click() {
    const QString text = comboBox4->currentText();
    if (tuning::channelAccepted(channelEntries(comboBox4), text.toStdString())) {
        comboBox4->addItem(text);
    }
}

void MyForm::button15_Click() {
    comboBox4->clear();
    comboBox4->setEditText(QString());
}
