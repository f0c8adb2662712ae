// SPDX-License-Identifier: Apache-2.0
// Environment matching: write the settings page (or only what the chosen mode needs), then
// have the reader match itself. Full and single-frequency matching hand over to the match
// supervision; single-match mode waits for the reader on the window's thread.

#include "app/my_form.h"
#include "configuration/form_support.h"
#include "configuration/page_rules.h"
#include "configuration/write_steps.h"
#include "tuning/matching_rules.h"

using configuration::ReaderKind;
using configuration::WriteEnding;

namespace {

// A channel or single frequency that cannot be sent; reported as a wrong frequency.
class WrongFrequency : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

std::vector<std::string> channelEntries(const QComboBox* box) {
    std::vector<std::string> entries;
    entries.reserve(static_cast<size_t>(box->count()));
    for (int k = 0; k < box->count(); ++k) entries.push_back(box->itemText(k).toStdString());
    return entries;
}

// The mode's own failures: the standard box, red light, port closed, then the normal ending.
void wrongFrequencyEnding(MyForm& f, configuration::WriteEndings& endings) {
    f.showStandardNote(QStringLiteral("輸入頻率錯誤"), QStringLiteral("注意"));
    configuration::showRedLight(f);
    f.serialPort1->close();
    endings.normal();
}

// Window thread; blocks it for the whole wait, up to (entries + 1) x 30 s.
void runSingleMatch(MyForm& f, configuration::WriteEndings& endings) {
    try {
        const auto entries = channelEntries(f.comboBox4);
        f.serialPort1->setReadTimeout(tuning::singleMatchTimeout(entries.size()));
        const auto bytes = tuning::channelBytes(entries);
        if (!bytes) throw WrongFrequency("channel list");
        int32_t status = 0;
        rfid::write::single_Match(*f.serialPort1, bytes->data(),
                                  static_cast<int32_t>(bytes->size()), status);
        if (status != 1) return endings.failure(29);
        rfid::write::Inventory(*f.serialPort1);
        f.comboBox4->clear();
        f.comboBox4->setEditText(QString());
        f.j_value = 1;
        f.setEnabled(true);
        f.f5->close();
        MyForm::setTextColour(f.button9, Qt::black);
        f.displaymesgbox(39, 0, {});
    } catch (const std::exception&) {
        wrongFrequencyEnding(f, endings);
    }
}

// Set_Freq at address 0 with textBox3's frequency in place of the plan, then region and output.
// Returns false when the workflow has ended.
bool writeSingleFrequency(MyForm& f, configuration::WriteEndings& endings,
                          const configuration::WriteValues& values) {
    try {
        const auto frequency = tuning::singleFrequency(f.textBox3->toPlainText().toStdString());
        if (!frequency) throw WrongFrequency("single frequency");
        int32_t status = 0;
        rfid::write::Set_Freq(*f.serialPort1, 0, *frequency, status);
        if (status != 1) {
            endings.failure(29);
            return false;
        }
        const auto step = configuration::writeGroupAreaAndOutput(f, values);
        endings.take(step);
        return !step.failed();
    } catch (const std::exception&) {
        wrongFrequencyEnding(f, endings);
        return false;
    }
}

void runMatching(MyForm& f, bool singleMatchButton) {
    f.lock = 1;
    f.j_value = 0;
    f.f5 = std::make_unique<MyForm4>();
    MyForm::setTextColour(f.button9, Qt::darkRed);
    f.serialPort1->setReadTimeout(configuration::kWorkflowReadTimeout);
    if (f.j == 0) {
        f.j = 1;
        f.i = 1;
    }
    configuration::WriteEndings endings(f, f.button9);

    try {
        if (!f.serialPort1->isOpen()) {
            f.displaymesgbox(22, 0, {});
            endings.normal();
            return;
        }
        f.displaymesgbox1(38);
        if (!f.f4->check_temp_value) {
            f.setEnabled(true);
            f.f5->close();
            MyForm::setTextColour(f.button9, Qt::black);
            return;
        }
        f.displaymesgbox2(58);

        const auto reader = configuration::identifyForWrite(f);
        if (reader.result.failed()) return endings.take(reader.result);
        // No change confirmation: the matching follows whether or not region and group change.
        if (configuration::regionChangeLocked(f.strtmp1.toStdString(),
                                              f.AreacomboBox->currentText().toStdString(),
                                              f.checkBox2->isChecked())) {
            return endings.take({WriteEnding::Stopped, 33});
        }

        auto values = configuration::computeWriteValues(f, reader.kind, reader.areaIni);
        values.power = tuning::matchingPower(f.PowerBar->value(), reader.model, singleMatchButton);

        if (f.radioButton1->isChecked()) return runSingleMatch(f, endings);

        auto step = configuration::writeBasics(f, values);
        if (step.failed()) return endings.take(step);
        if (f.radioButton2->isChecked()) {
            if (!writeSingleFrequency(f, endings, values)) return;
        } else {
            if (reader.kind == ReaderKind::NewStyle) {
                step = configuration::writeFrequencyPlan(f, values);
                if (!step.failed()) step = configuration::writeGroupAreaAndOutput(f, values);
            } else if (reader.kind == ReaderKind::OldStyle) {
                step = configuration::writeOldStyleArea(f, values);
            }
            if (step.failed()) return endings.take(step);
        }
        step = configuration::writeReportOptions(f);
        if (step.failed()) return endings.take(step);

        configuration::applyTagPageRule(f);
        f.Loadbutton->setEnabled(true);
        f.startMatchSupervision();
    } catch (const std::exception&) {
        endings.failure(40);
    }
}

}  // namespace

void MyForm::button9_Click() {
    runMatching(*this, false);
}

void MyForm::button13_Click() {
    runMatching(*this, true);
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
