// Writing the settings page back into the reader.

#include "app/my_form.h"
#include "configuration/form_support.h"
#include "configuration/page_rules.h"
#include "configuration/parameter_codec.h"
#include "configuration/reader_kind.h"
#include "data/area_ini.h"
#include "data/big5.h"
#include "data/frequency_plan.h"
#include "data/side_file.h"

using configuration::Combo8State;
using configuration::ReaderKind;
using configuration::setComboText;

namespace {

const QStringList kNewStyleWiegand{"EPC/WG26", "EPC/WG34", "EPC/WG66",  "TID/WG26",
                                   "TID/WG34", "TID/WG66", "Not output"};
const QStringList kOldStyleWiegand{"WG26", "WG34"};

// A page value that cannot be sent; ends the write on its catch-all path (message 37).
class UnsendableValue : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

template <typename T>
T required(std::optional<T> value, const char* what) {
    if (!value) throw UnsendableValue(what);
    return *value;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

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

    const auto normalEnding = [this] {
        j_value = 1;
        Countlabel->setText(QStringLiteral(" "));
        setEnabled(true);
        f5->close();
        setTextColour(button3, Qt::black);
    };
    const auto failureEnding = [this, &normalEnding](int message) {
        displaymesgbox(message, 0, {});
        configuration::showRedLight(*this);
        serialPort1->close();
        normalEnding();
    };
    // The endings that leave the reader stopped: Start must send Inventory again.
    const auto stoppedEnding = [this, &normalEnding](int message) {
        lock = 0;
        displaymesgbox(message, 0, {});
        normalEnding();
    };

    try {
        if (!serialPort1->isOpen()) {
            displaymesgbox(22, 0, {});
            normalEnding();
            return;
        }
        displaymesgbox2(30);

        int32_t status = 0;
        std::array<uint32_t, 30> words{};
        rfid::write::Reader_stop(*serialPort1, status);
        if (status != 1) return failureEnding(9);
        rfid::write::Read_ID(*serialPort1, status, words);
        if (status != 1) return failureEnding(29);
        RS485ID = words[0];
        words.fill(0);
        rfid::write::Read_Version(*serialPort1, status, words);
        if (status != 1) return failureEnding(29);
        const uint32_t model = words[0];
        const uint32_t version = words[1];
        const ReaderKind kind = configuration::readerKind(model, version);
        if (!configuration::isSupported(kind)) return failureEnding(57);
        const bool newStyle = kind == ReaderKind::NewStyle;
        const bool oldStyle = kind == ReaderKind::OldStyle;

        const QList<QWidget*> offsetControls{label13,   label6,    label34, label33,
                                             comboBox3, comboBox1, button6};
        if (oldStyle) {
            comboBox3->setEnabled(false);
            comboBox1->setEnabled(false);
            comboBox2->setEnabled(false);
            GroupcomboBox->setEnabled(false);
            setComboText(comboBox2, QStringLiteral("EPC+TID"));
            setComboText(GroupcomboBox, QStringLiteral("A"));
            const QString shown = comboBox5->currentText();
            configuration::replaceItems(comboBox5, kOldStyleWiegand);
            if (kNewStyleWiegand.contains(shown)) {
                displaymesgbox(31, 0, {});
                setComboText(comboBox5, QStringLiteral("WG34"));
            }
            label16->setText(QStringLiteral("R310A"));
            label21->setText(QStringLiteral("2.9"));
            for (QWidget* w : offsetControls) w->setVisible(false);
            GroupcomboBox->setVisible(false);
        } else if (newStyle) {
            comboBox3->setEnabled(true);
            comboBox1->setEnabled(true);
            comboBox2->setEnabled(true);
            const QString shown = comboBox5->currentText();
            configuration::replaceItems(comboBox5, kNewStyleWiegand);
            if (kOldStyleWiegand.contains(shown)) {
                displaymesgbox(32, 0, {});
                setComboText(comboBox5, QStringLiteral("TID/WG34"));
            }
            label16->setText(QString::fromStdString(configuration::readerName(model)));
            label21->setText(QString::fromStdString(configuration::versionDecimalText(version)));
            for (QWidget* w : offsetControls) w->setVisible(true);
            // An old-style reader hid the group box; a new-style reader has groups again.
            GroupcomboBox->setVisible(true);
            GroupcomboBox->setEnabled(true);
        }

        std::array<uint32_t, 30> record{};
        rfid::write::Read_Parameter(*serialPort1, status, record);
        if (status != 1) return failureEnding(29);
        const std::string areaIni = configuration::areaIniBytes(*this);
        if (auto name = configuration::builtInRegionName(static_cast<int32_t>(record[4]))) {
            strtmp1 = QString::fromStdString(*name);
        } else {
            strtmp1 = QString::fromStdString(big5::toUtf8(
                area_ini::regionTextForCode(areaIni, record[4], area_ini::kWriteWordTable)));
        }
        strtmp2 = QString::fromStdString(configuration::groupForComparison(record[8]));

        const QString pageRegion = AreacomboBox->currentText();
        const QString pageGroup = GroupcomboBox->currentText();
        if (configuration::regionChangeLocked(utf8(strtmp1), utf8(pageRegion),
                                              checkBox2->isChecked())) {
            return stoppedEnding(33);
        }

        bool confirmed = false;
        if (configuration::changeNeedsConfirmation(utf8(strtmp1), utf8(strtmp2), utf8(pageRegion),
                                                   utf8(pageGroup), oldStyle)) {
            displaymesgbox1(35);
            if (!f4->check_temp_value) {
                lock = 0;
                setEnabled(true);
                f5->close();
                setTextColour(button3, Qt::black);
                return;
            }
            confirmed = true;
            f5->close();
            f5 = std::make_unique<MyForm4>();
            displaymesgbox2(58);
        }

        const int32_t power = PowerBar->value();
        const int32_t sensitivity = configuration::sensitivityByte(DbBar->value());
        const int32_t delay =
            required(configuration::delayMilliseconds(utf8(comboBox7->currentText())), "delay");
        if (newStyle) {
            Byte_1 = static_cast<uint32_t>(
                required(configuration::parseInt32(utf8(comboBox3->currentText())), "byte"));
            Bit_1 = static_cast<uint32_t>(
                required(configuration::parseInt32(utf8(comboBox1->currentText())), "bit"));
            Outputvalue2 = Byte_1 * 8 + Bit_1;
        } else if (oldStyle) {
            Outputvalue2 = 1;
        }
        const auto regionCode = configuration::regionCode(
            utf8(pageRegion), static_cast<int32_t>(area_ini::regionCodeForName(
                                  areaIni, big5::fromUtf8(utf8(pageRegion)))));
        const int32_t groupIndex =
            required(configuration::groupIndex(utf8(GroupcomboBox->currentText())), "group");
        const QString rs485 = comboBox2->currentText();
        if (rs485 == QStringLiteral("Not output")) comboBox8->setEnabled(true);
        const auto wiegand = configuration::wiegandCode(utf8(comboBox5->currentText()));
        if (wiegand.comboBox8 != Combo8State::Unchanged) {
            comboBox8->setEnabled(wiegand.comboBox8 == Combo8State::Enabled);
        }
        const int32_t outputCode = configuration::rs485Code(utf8(rs485)) + wiegand.code;

        rfid::write::Set_Power(*serialPort1, power, status);
        if (status != 1) return failureEnding(29);
        rfid::write::Set_Sensitivity(*serialPort1, sensitivity, status);
        if (status != 1) return failureEnding(29);
        rfid::write::Set_Delay(*serialPort1, delay, status);
        if (status != 1) return failureEnding(29);

        if (checkBox5->isChecked()) {
            rfid::write::Set_Gen2(
                *serialPort1, configuration::linkFreqCode(comboBox13->currentIndex()),
                comboBox14->currentIndex(), comboBox15->currentIndex(), comboBox16->currentIndex(),
                comboBox17->currentIndex(), comboBox18->currentIndex(),
                configuration::repeatTime(utf8(comboBox19->currentText())), status);
            if (status != 1) return failureEnding(29);
        }

        if (newStyle) {
            const std::string areaBin =
                side_file::readBytes(sideFilePath(std::string{side_file::kAreaBin})).value_or("");
            const std::string groupText = utf8(GroupcomboBox->currentText());
            const auto plan = frequency_plan::readPlan(areaBin, static_cast<uint32_t>(regionCode),
                                                       groupText.front());
            int32_t address = 0;
            for (size_t k = 0; k < plan.size(); ++k) {
                const auto& entry = plan[k];
                // The table's one-byte addresses end at entry 86; a longer plan would wrap
                // round and overwrite its own first frequencies.
                if (entry.frequency > entry.upperBound || entry.frequency < entry.lowerBound ||
                    k >= frequency_plan::kReaderTableEntries) {
                    return stoppedEnding(34);
                }
                rfid::write::Set_Freq(*serialPort1, address, static_cast<int32_t>(entry.frequency),
                                      status);
                if (status != 1) return failureEnding(29);
                address += 3;
            }

            rfid::write::Set_Group_Area(*serialPort1, groupIndex, regionCode, status);
            if (status == 2) {
                lock = 0;
                f5->close();
                displaymesgbox(33, 0, {});
                j_value = 1;
                Countlabel->setText(QStringLiteral(" "));
                setEnabled(true);
                setTextColour(button3, Qt::black);
                return;
            }
            if (status != 1) return failureEnding(29);
            rfid::write::Set_Output(*serialPort1, outputCode, static_cast<int32_t>(Outputvalue2),
                                    status);
            if (status != 1) return failureEnding(29);
        } else if (oldStyle) {
            rfid::write::Set_Area_29(*serialPort1, regionCode, status);
            if (status != 1) return failureEnding(29);
            rfid::write::Set_Output_29(*serialPort1, wiegand.code, status);
            if (status != 1) return failureEnding(29);
        }

        if (checkBox4->isChecked()) {
            const int32_t cardTime =
                required(configuration::parseInt32(utf8(comboBox9->currentText())), "card_time");
            const int32_t sendTime =
                required(configuration::parseInt32(utf8(comboBox12->currentText())), "send_time");
            rfid::write::Set_472_WG(*serialPort1, checkBox1->isChecked() ? 1 : 0,
                                    comboBox10->currentIndex(), comboBox11->currentIndex(),
                                    cardTime, sendTime, status);
            if (status != 1) return failureEnding(29);
        }

        configuration::applyTagPageRule(*this);
        Loadbutton->setEnabled(true);

        if (confirmed) {
            startMatchSupervision();
            return;
        }
        rfid::write::Inventory(*serialPort1);
        displaymesgbox(36, 0, {});
        normalEnding();
    } catch (const std::exception&) {
        failureEnding(37);
    }
}
