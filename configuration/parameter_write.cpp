// SPDX-License-Identifier: Apache-2.0
// Writing the settings page back into the reader.

#include "app/my_form.h"
#include "configuration/form_support.h"
#include "configuration/page_rules.h"
#include "configuration/write_steps.h"

using configuration::ReaderKind;

// The write runs as a chain: identify the reader, check the region and group rules, compute the
// page values, then send them in steps, each of which is skipped once an earlier one has failed.
// Because the values are computed before the first Set_ call, a delay, offset or region that
// cannot be sent throws while the reader still has its old settings.
void MyForm::button3_Click() {
    lock = 1;
    j_value = 0;
    f5 = std::make_unique<MyForm4>();
    setTextColour(button3, Qt::darkRed);
    serialPort1->setReadTimeout(configuration::kWorkflowReadTimeout);
    if (j == 0) {
        j = 1;
        i = 1;
    }
    // Built before the try block so that the catch block can use it too.
    configuration::WriteEndings endings(*this, button3);

    try {
        if (!serialPort1->isOpen()) {
            displaymesgbox(22, 0, {});
            endings.normal();
            return;
        }
        displaymesgbox2(30);

        const auto reader = configuration::identifyForWrite(*this);
        if (reader.result.failed()) return endings.take(reader.result);
        // Both flags are false for SupportedNeither. Model 3 at version 45, for example, gets only
        // writeBasics and writeReportOptions below.
        const bool newStyle = reader.kind == ReaderKind::NewStyle;
        const bool oldStyle = reader.kind == ReaderKind::OldStyle;

        const std::string pageRegion = AreacomboBox->currentText().toStdString();
        const std::string pageGroup = GroupcomboBox->currentText().toStdString();
        // strtmp1 was just filled by identifyForWrite, so this compares the region in the reader
        // with the one on the page.
        if (configuration::regionChangeLocked(strtmp1.toStdString(), pageRegion,
                                              checkBox2->isChecked())) {
            return endings.take({configuration::WriteEnding::Stopped, 33});
        }

        bool confirmed = false;
        if (configuration::changeNeedsConfirmation(strtmp1.toStdString(), strtmp2.toStdString(),
                                                   pageRegion, pageGroup, oldStyle)) {
            displaymesgbox1(35);
            // Without check_temp_value the write ends before any setting is sent. Unlike
            // endings.normal(), this path does not set j_value to 1 or blank Countlabel.
            if (!f4->check_temp_value) {
                lock = 0;
                setEnabled(true);
                f5->close();
                setTextColour(button3, Qt::black);
                return;
            }
            confirmed = true;
            f5->close();
            // The endings close whatever f5 points to when they run, so they will close this new
            // window and not the one closed above.
            f5 = std::make_unique<MyForm4>();
            displaymesgbox2(58);
        }

        const auto values = configuration::computeWriteValues(*this, reader.kind, reader.areaIni);
        auto step = configuration::writeBasics(*this, values);
        if (!step.failed() && newStyle) step = configuration::writeFrequencyPlan(*this, values);
        if (!step.failed() && newStyle)
            step = configuration::writeGroupAreaAndOutput(*this, values);
        if (!step.failed() && oldStyle) step = configuration::writeOldStyleArea(*this, values);
        if (!step.failed()) step = configuration::writeReportOptions(*this);
        if (step.failed()) return endings.take(step);

        configuration::applyTagPageRule(*this);
        Loadbutton->setEnabled(true);

        // A confirmed change goes on in startMatchSupervision(), so neither Inventory nor
        // endings.normal() runs here.
        if (confirmed) {
            startMatchSupervision();
            return;
        }
        // identifyForWrite stopped the reader, and Inventory sets it reporting again.
        rfid::write::Inventory(*serialPort1);
        displaymesgbox(36, 0, {});
        endings.normal();
    } catch (const std::exception&) {
        // UnsendableValue arrives here as well. When writeReportOptions throws it, the settings
        // sent before that step stay in the reader.
        endings.failure(37);
    }
}
