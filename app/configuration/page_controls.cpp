// SPDX-License-Identifier: Apache-2.0
// The settings page's own rules: offset lists, groups, tags page, echoes and checked boxes.

#include "app/configuration/form_support.h"
#include "app/my_form.h"
#include "configuration/page_rules.h"
#include "configuration/parameter_codec.h"

using configuration::setComboText;

namespace {

// Remember-and-restore boxes: a text that is none of the items goes back to the one the box
// had when it got the focus. A box without items keeps any text.
void restoreUnlisted(QComboBox* box, const QString& remembered) {
    if (box->count() == 0) return;
    if (box->findText(box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
        return;
    }
    setComboText(box, remembered);
}

}  // namespace

void MyForm::comboBox5_SelectedIndexChanged() {
    if (n != 0) return;
    const auto row = configuration::offsetRow(comboBox5->currentText().toStdString());
    if (!row) return;
    configuration::replaceItems(comboBox3, configuration::numberItems(row->byteOffsetCount));
    setComboText(comboBox3, QStringLiteral("0"));
    comboBox8->setEnabled(row->comboBox8Enabled);
}

void MyForm::comboBox3_SelectedIndexChanged() {
    const auto row = configuration::offsetRow(comboBox5->currentText().toStdString());
    if (!row) return;
    configuration::replaceItems(comboBox1, {});
    setComboText(comboBox1, QStringLiteral("0"));
    if (configuration::bitOffsetCount(*row, comboBox3->currentText().toStdString()) == 1) {
        configuration::replaceItems(comboBox1, configuration::numberItems(1));
        comboBox8->setEnabled(row->comboBox8Enabled);
    } else {
        configuration::replaceItems(comboBox1, configuration::numberItems(8));
    }
}

void MyForm::comboBox2_SelectedIndexChanged() {
    configuration::applyTagPageRule(*this);
}

void MyForm::AreacomboBox_SelectedIndexChanged() {
    const int k = AreacomboBox->currentIndex();
    if (k < 0 || k >= kBandEntries) return;
    configuration::replaceItems(GroupcomboBox, {});
    if (band[static_cast<size_t>(k)] == 0) band[static_cast<size_t>(k)] = 1;
    QStringList letters;
    for (int32_t g = 0; g < band[static_cast<size_t>(k)]; ++g) letters << QChar(65 + g);
    configuration::replaceItems(GroupcomboBox, letters);
    setComboText(GroupcomboBox, QStringLiteral("A"));
}

void MyForm::PowerBar_Scroll() {
    Powerlabel->setText(QString::number(PowerBar->value()));
}

void MyForm::DbBar_Scroll() {
    Dblabel->setText(QString::fromStdString(configuration::sensitivityText(DbBar->value())));
}

void MyForm::comboBox5_Enter() {
    key_str_temp = comboBox5->currentText();
}
void MyForm::comboBox5_Leave() {
    restoreUnlisted(comboBox5, key_str_temp);
}
void MyForm::comboBox3_Enter() {
    key_str_temp = comboBox3->currentText();
}
void MyForm::comboBox3_Leave() {
    restoreUnlisted(comboBox3, key_str_temp);
}
void MyForm::comboBox1_Enter() {
    key_str_temp = comboBox1->currentText();
}
void MyForm::comboBox1_Leave() {
    restoreUnlisted(comboBox1, key_str_temp);
}
void MyForm::comboBox7_Enter() {
    key_str_temp = comboBox7->currentText();
}

void MyForm::comboBox7_Leave() {
    // Only delays that Set_Delay's 16 bits of milliseconds can carry are kept.
    if (!configuration::delayTextAccepted(comboBox7->currentText().toStdString())) {
        setComboText(comboBox7, key_str_temp);
    }
}

void MyForm::textBox4_Leave() {
    // A rate of 0 or less is refused here, so that a connect never meets it.
    const auto choice = configuration::baudRateChoice(textBox4->toPlainText().toStdString());
    baudrate_temp = choice.rate;
    if (choice.replacementText) {
        textBox4->setPlainText(QString::fromStdString(*choice.replacementText));
    }
}
