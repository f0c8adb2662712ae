// SPDX-License-Identifier: Apache-2.0
// Connecting: open the port, silence and identify the reader, report its state.

#include "app/my_form.h"
#include "configuration/form_support.h"
#include "configuration/reader_kind.h"
#include "data/side_file.h"

namespace {

struct ReaderState {
    uint32_t status0 = 0;
    uint32_t status1 = 0;
    uint32_t model = 0;
    uint32_t version = 0;
    uint32_t region = 0;
    uint32_t group = 0;
};

}  // namespace

void MyForm::COMPortcomboBox_MouseClick() {
    const QString remembered = COMPortcomboBox->currentText();
    COMPortcomboBox->clear();
    COMPortcomboBox->addItems(availablePortNames());
    COMPortcomboBox->setCurrentIndex(COMPortcomboBox->findText(remembered));
}

void MyForm::Connectionbutton_Click() {
    lock = 0;
    j_value = 0;
    f5 = std::make_unique<MyForm4>();
    serialPort1->setReadTimeout(configuration::kWorkflowReadTimeout);
    setTextColour(Connectionbutton, Qt::darkRed);

    // A failed connect leaves the reader unreachable: the light says so (red, not green).
    const auto connectFailed = [this] {
        displaymesgbox(9, 0, {});
        configuration::showRedLight(*this);
    };
    const auto normalEnding = [this] {
        setEnabled(true);
        f5->close();
        j_value = 1;
        configuration::setComboText(comboBox8, QStringLiteral("WG 5:5"));
        setTextColour(Connectionbutton, Qt::black);
    };

    if (COMPortcomboBox->currentText().isEmpty()) {
        displaymesgbox(2, 0, {});
        normalEnding();
        return;
    }
    if (j == 0) {
        j = 1;
        serialPort1->close();
    }
    displaymesgbox2(3);
    serialPort1->close();
    serialPort1->setPortName(COMPortcomboBox->currentText().toStdString());
    serialPort1->setBaudRate(static_cast<int32_t>(baudrate_temp));

    // Steps up to the reader check; false when a command fails. Port and file errors throw.
    const auto identify = [this](ReaderState& state) {
        int32_t status = 0;
        std::array<uint32_t, 30> words{};
        serialPort1->open();
        if (!serialPort1->isOpen()) return false;

        rfid::write::Reader_stop(*serialPort1, status);
        if (status != 1) return false;
        serialPort1->setReadTimeout(configuration::kWorkflowReadTimeout);

        rfid::write::Read_ID(*serialPort1, status, words);
        if (status != 1) return false;
        RS485ID = words[0];

        words.fill(0);
        rfid::write::Read_Status(*serialPort1, status, words);
        if (status != 1) return false;
        state.status0 = words[0];
        state.status1 = words[1];

        words.fill(0);
        rfid::write::Read_Version(*serialPort1, status, words);
        if (status != 1) return false;
        state.model = words[0];
        state.version = words[1];

        words.fill(0);
        rfid::write::Read_Parameter(*serialPort1, status, words);
        if (status != 1) return false;
        state.region = words[4];
        state.group = words[8];
        return true;
    };

    try {
        ReaderState reader;
        if (!identify(reader)) {
            connectFailed();
            normalEnding();
            return;
        }
        if (!side_file::hasFirstLine(sideFilePath(std::string{side_file::kAreaBin}))) {
            displaymesgbox(4, 0, {});
            serialPort1->close();
        }
        if (!side_file::hasFirstLine(sideFilePath(std::string{side_file::kAreaIni}))) {
            showStandardNote(QStringLiteral("area.ini file lose"), QStringLiteral("warning"));
            serialPort1->close();
        }

        if (!configuration::connectionAllowed(reader.model, reader.version)) {
            displaymesgbox(57, 0, {});
            serialPort1->close();
            setTextColour(Connectionbutton, Qt::black);
            setEnabled(true);
            f5->close();
            return;
        }

        const auto state = configuration::connectState(
            reader.status0, reader.status1, reader.region, reader.group, serialPort1->isOpen());
        if (state.greenLight) {
            configuration::showGreenLight(*this);
        } else {
            configuration::showRedLight(*this);
        }
        displaymesgbox(state.message, 0, {});
        if (state.disableLoadbutton) Loadbutton->setEnabled(false);
    } catch (const std::exception&) {
        connectFailed();
    }
    normalEnding();
}
