// SPDX-License-Identifier: Apache-2.0
// Reading the reader's stored match values into textBox2. Window thread; blocks the window
// while its commands run.

#include "app/my_form.h"
#include "configuration/form_support.h"
#include "tuning/match_values.h"

void MyForm::button11_Click() {
    setTextColour(button11, Qt::darkRed);
    // textBox2 keeps its text and the port is left as it is. The light follows the port: a
    // readout tried with the port closed must not show "connected".
    const auto endWith = [this](int message) {
        displaymesgbox(message, 0, {});
        setTextColour(button11, Qt::black);
        if (serialPort1->isOpen()) {
            configuration::showGreenLight(*this);
        } else {
            configuration::showRedLight(*this);
        }
    };

    try {
        lock = 0;
        j = 1;
        int32_t status = 0;
        rfid::write::Reader_stop(*serialPort1, status);
        if (status != 1) return endWith(1);
        std::array<uint32_t, 30> words{};
        rfid::write::Read_Version(*serialPort1, status, words);
        if (status != 1) return endWith(1);
        std::array<uint32_t, 30> record{};
        rfid::write::Read_Parameter(*serialPort1, status, record);
        if (status != 1) return endWith(1);

        const size_t blocks = match_values::blocksForRegion(record[4]);
        std::vector<uint8_t> bytes;
        bytes.reserve(blocks * match_values::kBlockBytes);
        constexpr size_t kDataWord = 6;
        for (size_t k = 0; k < blocks; ++k) {
            std::array<uint32_t, match_values::kBlockBytes + 9> reply{};
            rfid::write::Read_Reader_data(*serialPort1, status, match_values::blockAddress(k),
                                          match_values::kBlockBytes, reply);
            if (status != 1) return endWith(9);
            for (size_t w = 0; w < match_values::kBlockBytes; ++w) {
                bytes.push_back(static_cast<uint8_t>(reply[kDataWord + w]));
            }
        }
        textBox2->setPlainText(QString::fromStdString(match_values::readoutText(bytes)));
        setTextColour(button11, Qt::black);
    } catch (const std::exception&) {
        endWith(1);
    }
}
