// SPDX-License-Identifier: Apache-2.0
// The forced erase: the reader's program memory erased with an image's erase arguments,
// without sending the image, on the port's worker.

#include <QFile>

#include <cstdint>
#include <vector>

#include "app/my_form.h"
#include "app/workflow_run.h"
#include "firmware/firmware_image.h"
#include "reader/firmware_transfer.h"

namespace {

// Worker: the erase on the port named in the window, and what the window shows of it.
void erase(SerialPort& port, WorkflowRun& run, const std::vector<uint8_t>& image) {
    MyForm& f = run.form();
    const auto erased = reader::eraseFirmware(port, image);
    if (erased) {
        f.showStandardNote(QStringLiteral("清除資料完成"), QStringLiteral("注意"));
        f.Setbutton();
        run.endWithoutDialog();
        return;
    }
    const reader::Failure& failure = erased.failure();
    if (run.endedByClosing(failure)) return;
    if (failure.kind == reader::FailureKind::Command &&
        failure.message == messages::kImageCrcWrong) {
        f.displaymesgbox(messages::kImageCrcWrong, 0, QString());
        f.Setbutton1();
        f.Setbutton();
    } else {
        run.showMessage(messages::kCommandFailed, failure.portReason);
    }
    run.endWithoutDialog();
}

}  // namespace

void MyForm::button10_Click() {
    // A transfer under way owns the port until one of its endings gives button5 back.
    if (!button5->isEnabled()) return;

    const QString shown = textBox1->toPlainText();
    if (shown.isEmpty()) {
        Setbutton1();
        displaymesgbox(messages::kNoImageChosen, 0, QString());
        return;
    }
    // Refused before the port is touched: the erase arguments must come from a whole image.
    firmware::ImageFile file =
        firmware::readImageFile(std::filesystem::path(QFile::encodeName(shown).toStdString()));
    if (file.status == firmware::ImageFileStatus::Unreadable) {
        displaymesgbox(messages::kFirmwareImageUnreadable, 0, QString());
        return;
    }
    if (file.status != firmware::ImageFileStatus::Ok) {
        displaymesgbox(messages::kFirmwareImageWrongSize, 0, QString());
        return;
    }
    openingEndsTagLoop(0);
    auto run = WorkflowRun::withoutDialog(*this);
    run->start(
        [image = std::move(file.bytes), portName = COMPortcomboBox->currentText().toStdString(),
         baud = static_cast<int32_t>(baudrate_temp)](SerialPort& port, WorkflowRun& started) {
            port.close();
            port.setPortName(portName);
            port.setBaudRate(baud);
            erase(port, started, image);
        });
}
