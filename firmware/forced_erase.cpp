// SPDX-License-Identifier: Apache-2.0
// The forced erase: the reader's program memory erased with an image's erase arguments,
// without sending the image. Runs on the window's thread.

#include <QFile>

#include <array>
#include <cstdint>
#include <exception>

#include "app/my_form.h"
#include "data/extra_messages.h"
#include "firmware/firmware_image.h"
#include "firmware/firmware_timeouts.h"

namespace {

constexpr int32_t kCommandFailed = 1;
constexpr int32_t kBadCrc = 18;
constexpr int32_t kNoImage = 21;
constexpr int32_t kDone = 1;

}  // namespace

void MyForm::button10_Click() {
    // A transfer under way owns the port until one of its endings gives button5 back.
    if (!button5->isEnabled()) return;

    const QString shown = textBox1->toPlainText();
    if (shown.isEmpty()) {
        Setbutton1();
        displaymesgbox(kNoImage, 0, QString());
        return;
    }
    // Refused before the port is touched: the erase arguments must come from a whole image.
    const firmware::ImageFile file =
        firmware::readImageFile(std::filesystem::path(QFile::encodeName(shown).toStdString()));
    if (file.status == firmware::ImageFileStatus::Unreadable) {
        displaymesgbox(messages::kFirmwareImageUnreadable, 0, QString());
        return;
    }
    if (file.status != firmware::ImageFileStatus::Ok) {
        displaymesgbox(messages::kFirmwareImageWrongSize, 0, QString());
        return;
    }

    try {
        SerialPort& port = *serialPort1;
        port.close();
        port.setPortName(COMPortcomboBox->currentText().toStdString());
        port.setBaudRate(static_cast<int32_t>(baudrate_temp));
        port.open();
        port.setReadTimeout(firmware::kTransferTimeout);
        if (j == 0) {
            j = 1;
            i = 0;
        }

        int32_t status = 0;
        rfid::write::Reader_stop(port, status);
        if (status != kDone) {
            displaymesgbox(kCommandFailed, 0, QString());
            return;
        }
        if (!firmware::crcMatches(file.bytes)) {
            displaymesgbox(kBadCrc, 0, QString());
            Setbutton1();
            Setbutton();
            return;
        }
        const auto args = firmware::readHeader(file.bytes).eraseArguments;
        rfid::write::Update_erase(port, status, args[0], args[1], args[2], args[3]);
        if (status != kDone) {
            displaymesgbox(kCommandFailed, 0, QString());
            return;
        }
        showStandardNote(QStringLiteral("清除資料完成"), QStringLiteral("注意"));
        Setbutton();
    } catch (const std::exception&) {
        displaymesgbox(kCommandFailed, 0, QString());
    }
}
