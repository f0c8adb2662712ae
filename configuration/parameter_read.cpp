// SPDX-License-Identifier: Apache-2.0
// Reading the reader's parameters into the settings page.

#include "app/my_form.h"
#include "configuration/form_support.h"
#include "configuration/parameter_codec.h"
#include "configuration/reader_kind.h"

using configuration::ReaderKind;
using configuration::setComboText;

namespace {

const QStringList kNewStyleWiegand{"EPC/WG26", "EPC/WG34", "EPC/WG66",  "TID/WG26",
                                   "TID/WG34", "TID/WG66", "Not output"};
const QStringList kOldStyleWiegand{"WG26", "WG34"};

// A reply value that does not fit its control ends the read on the silent path.
class ValueDoesNotFit : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

void setBarValue(QScrollBar* bar, uint32_t value) {
    const auto v = static_cast<int64_t>(static_cast<int32_t>(value));
    if (v < bar->minimum() || v > bar->maximum()) {
        throw ValueDoesNotFit(bar->objectName().toStdString() + ": value out of range");
    }
    bar->setValue(static_cast<int>(v));
}

void setIndex(QComboBox* box, uint32_t index) {
    if (index >= static_cast<uint32_t>(box->count())) {
        throw ValueDoesNotFit(box->objectName().toStdString() + ": index beyond the items");
    }
    box->setCurrentIndex(static_cast<int>(index));
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

void MyForm::Loadbutton_Click() {
    lock = 0;
    j_value = 0;
    f5 = std::make_unique<MyForm4>();
    setTextColour(Loadbutton, Qt::darkRed);
    serialPort1->setReadTimeout(configuration::kWorkflowReadTimeout);
    if (j == 0) {
        j = 1;
        i = 1;
    }
    n = 1;

    const auto normalEnding = [this] {
        j_value = 1;
        n = 0;
        Countlabel->setText(QStringLiteral(" "));
        setEnabled(true);
        f5->close();
        setTextColour(Loadbutton, Qt::black);
    };
    const auto failureEnding = [this, &normalEnding](int message) {
        if (message != 0) displaymesgbox(message, 0, {});
        configuration::showRedLight(*this);
        serialPort1->close();
        normalEnding();
    };

    try {
        if (!serialPort1->isOpen()) {
            configuration::showRedLight(*this);
            displaymesgbox(22, 0, {});
            normalEnding();
            return;
        }
        displaymesgbox2(24);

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
        label16->setText(text(configuration::readerName(model)));
        label21->setText(text(configuration::versionHexText(version)));
        const ReaderKind kind = configuration::readerKind(model, version);
        if (!configuration::isSupported(kind)) return failureEnding(57);

        std::array<uint32_t, 30> record{};
        rfid::write::Read_Parameter(*serialPort1, status, record);
        if (status != 1) return failureEnding(29);

        setBarValue(PowerBar, record[0]);
        Powerlabel->setText(QString::number(record[0]));
        const int32_t sensitivity = configuration::sensitivityBarValue(record[1]);
        setBarValue(DbBar, static_cast<uint32_t>(sensitivity));
        Dblabel->setText(text(configuration::sensitivityText(sensitivity)));
        setComboText(comboBox7, text(configuration::delayText(record[2], record[3])));

        const bool newStyle = kind == ReaderKind::NewStyle;
        const bool oldStyle = kind == ReaderKind::OldStyle;
        const QList<QWidget*> offsetControls{label13,   label6,    label34, label33,
                                             comboBox3, comboBox1, button6};
        if (newStyle) {
            const auto offset = configuration::splitOffset(record[6]);
            setComboText(comboBox3, QString::number(offset.byteOffset));
            setComboText(comboBox1, QString::number(offset.bitOffset));
            configuration::replaceItems(comboBox5, kNewStyleWiegand);
            for (QWidget* w : offsetControls) w->setVisible(true);
            // An old-style read hid the group box; a new-style reader has groups again.
            GroupcomboBox->setVisible(true);
            GroupcomboBox->setEnabled(true);
        } else if (oldStyle) {
            configuration::replaceItems(comboBox5, kOldStyleWiegand);
            setComboText(comboBox3, QStringLiteral("0"));
            setComboText(comboBox1, QStringLiteral("1"));
            for (QWidget* w : offsetControls) w->setVisible(false);
            GroupcomboBox->setVisible(false);
        }

        setComboText(AreacomboBox, configuration::regionNameForCode(
                                       configuration::areaIniBytes(*this), record[4]));

        if (newStyle) {
            if (auto rs485 = configuration::rs485Text(record[5]))
                setComboText(comboBox2, text(*rs485));
            if (auto wiegand = configuration::wiegandText(record[5])) {
                setComboText(comboBox5, text(*wiegand));
            }
        } else if (oldStyle) {
            if (auto wiegand = configuration::oldStyleWiegandText(record[5])) {
                setComboText(comboBox5, text(*wiegand));
            }
        }

        setComboText(GroupcomboBox, text(configuration::groupLetter(record[8])));
        configuration::applyOffsetListRule(*this);
        configuration::applyTagPageRule(*this);

        if (checkBox4->isChecked()) {
            words.fill(0);
            rfid::write::Read_472_WG(*serialPort1, status, words);
            if (status != 1) return failureEnding(29);
            checkBox1->setChecked(words[0] == 1);
            setIndex(comboBox10, words[1]);
            setIndex(comboBox11, words[2]);
            setComboText(comboBox9, QString::number(words[5]));
            setComboText(comboBox12, QString::number(words[3] * 256 + words[4]));
        }
        if (checkBox5->isChecked()) {
            words.fill(0);
            rfid::write::Read_Gen2(*serialPort1, status, words);
            if (status != 1) return failureEnding(29);
            if (auto index = configuration::linkFreqIndex(words[0])) {
                comboBox13->setCurrentIndex(*index);
            }
            setIndex(comboBox14, words[1]);
            setIndex(comboBox15, words[2]);
            setIndex(comboBox16, words[3]);
            setIndex(comboBox17, words[4]);
            setIndex(comboBox18, words[5]);
            setComboText(comboBox19, QString::number(words[6]));
        }

        displaymesgbox(28, 0, {});
        if (oldStyle) {
            comboBox3->setEnabled(false);
            comboBox1->setEnabled(false);
            comboBox2->setEnabled(false);
            GroupcomboBox->setEnabled(false);
        } else if (newStyle) {
            comboBox3->setEnabled(true);
            comboBox1->setEnabled(true);
            comboBox2->setEnabled(true);
        }
        normalEnding();
    } catch (const std::exception&) {
        failureEnding(0);
    }
}
