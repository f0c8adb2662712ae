/*
 * Gives the configuration workflows their common operations on combo boxes, the link light and the
 * tags page. The page rules come from tagPageState and offsetRow as plain values, and the
 * functions here put them on the controls. setComboText lets selection handlers run, while
 * replaceItems holds them back, so callers choose between the two by whether the page should
 * react.
 */
#include "app/configuration/form_support.h"

#include <QSignalBlocker>

#include "app/my_form.h"
#include "configuration/page_rules.h"
#include "configuration/parameter_codec.h"
#include "data/area_ini.h"
#include "data/big5.h"
#include "data/side_file.h"

namespace configuration {

void setComboText(QComboBox* box, const QString& text) {
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        box->setCurrentIndex(index);
        // If the item is already current, setCurrentIndex changes nothing and a text typed over it
        // would stay.
        if (box->isEditable()) box->setEditText(text);
        return;
    }
    if (!box->isEditable()) return;
    {
        // Dropping the selection must not run the handler for index -1. The block ends before the
        // new text is set, so that change is still signalled.
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(-1);
    }
    box->setEditText(text);
}

void replaceItems(QComboBox* box, const QStringList& items) {
    const QString shown = box->currentText();
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(items);
    // Qt selects the first item added to an empty box; undoing that keeps the new list from
    // choosing a value by itself.
    box->setCurrentIndex(-1);
    if (box->isEditable()) box->setEditText(shown);
}

QStringList choiceItems(std::span<const std::string_view> choices) {
    QStringList items;
    for (const std::string_view choice : choices) {
        items.append(QString::fromUtf8(choice.data(), static_cast<qsizetype>(choice.size())));
    }
    return items;
}

QStringList numberItems(int count) {
    QStringList items;
    for (int k = 0; k < count; ++k) items << QString::number(k);
    return items;
}

void showRedLight(MyForm& form) {
    form.pictureBox1->setPixmap(form.redLight);
    form.nameLinkLight();
}

void showGreenLight(MyForm& form) {
    form.pictureBox1->clear();
    form.nameLinkLight();
}

bool isRedLight(const MyForm& form) {
    // The picture itself is the light's state: showGreenLight clears it, so any picture present
    // means red.
    return !form.pictureBox1->pixmap().isNull();
}

void applyTagPageRule(MyForm& form) {
    const TagPageState state = tagPageState(form.comboBox2->currentText().toStdString());
    const auto hint = [&form](int message) {
        return message == 0 ? QString() : form.messageText(message);
    };
    form.EPCtextBox->setPlainText(hint(state.epcHint));
    form.EPCtextBox->setEnabled(state.epcEnabled);
    form.TIDtextBox->setText(hint(state.tidHint));
    form.TIDtextBox->setEnabled(state.tidEnabled);
    form.textBox8->setText(hint(state.cardHint));
    form.textBox8->setEnabled(state.cardEnabled);
    setComboText(form.comboBox8, QString::fromStdString(state.comboBox8Text));
    // An empty value means the rule has no say, and comboBox8 stays enabled or disabled as it was.
    if (state.comboBox8Enabled) form.comboBox8->setEnabled(*state.comboBox8Enabled);
    form.Start->setEnabled(state.buttonsEnabled);
    form.Stopbutton->setEnabled(state.buttonsEnabled);
}

void applyOffsetListRule(MyForm& form) {
    const auto row = offsetRow(form.comboBox5->currentText().toStdString());
    if (!row) return;
    replaceItems(form.comboBox3, numberItems(row->byteOffsetCount));
    // comboBox1 comes second because its count depends on the byte offset comboBox3 shows after
    // its own rebuild.
    replaceItems(form.comboBox1,
                 numberItems(bitOffsetCount(*row, form.comboBox3->currentText().toStdString())));
    form.comboBox8->setEnabled(row->comboBox8Enabled);
}

std::string areaIniBytes(const MyForm& form) {
    return side_file::readBytes(form.sideFilePath(std::string{side_file::kAreaIni})).value_or("");
}

}  // namespace configuration
