// Saving and loading parameter sets, and the factory set. Nothing here talks to the reader.

#include <QDir>

#include "app/my_form.h"
#include "configuration/form_support.h"
#include "configuration/page_rules.h"
#include "data/big5.h"
#include "data/extra_messages.h"
#include "data/parameter_set.h"
#include "data/side_file.h"

using configuration::ParameterField;
using configuration::setComboText;

namespace {

const QString kParameterSetFilter = QStringLiteral("ini files (*.ini)");

std::filesystem::path toPath(const QString& chosen) {
    return std::filesystem::path(chosen.toStdString());
}

// Applies a file's value lines to the page by position; a value that cannot be applied
// (beyond the value buffer, or outside its scroll bar's range) is skipped.
void applyParameterSet(MyForm& form, const std::string& fileBytes, bool factorySet) {
    // The position of a value decides its field, so the order of lines in the file matters.
    const auto values = configuration::parameterSetValues(fileBytes);
    for (size_t k = 0; k < values.size(); ++k) {
        const auto field = configuration::parameterFieldAt(k);
        // The first position without a field ends the loop, so surplus lines at the end of a file
        // are ignored.
        if (!field) break;
        const auto value = configuration::parameterFieldValue(*field, values[k], factorySet);
        // Moves on without shifting anything: k still counts the skipped line, so later values
        // keep their own fields.
        if (!value) continue;
        // The value's text is Big5 and must become UTF-8 before QString::fromStdString, which
        // expects UTF-8.
        const QString text = QString::fromStdString(big5::toUtf8(value->text));
        switch (*field) {
            case ParameterField::Power:
                // The bar takes the number and the label takes the text, so both have to be set
                // here to agree.
                form.PowerBar->setValue(value->number);
                form.Powerlabel->setText(text);
                break;
            case ParameterField::Sensitivity:
                form.DbBar->setValue(value->number);
                form.Dblabel->setText(text);
                break;
            case ParameterField::Region:
                setComboText(form.AreacomboBox, text);
                break;
            case ParameterField::Group:
                setComboText(form.GroupcomboBox, text);
                break;
            case ParameterField::Interval:
                setComboText(form.comboBox7, text);
                break;
            case ParameterField::Wiegand:
                setComboText(form.comboBox5, text);
                break;
            case ParameterField::Rs485:
                setComboText(form.comboBox2, text);
                break;
            case ParameterField::ByteOffset:
                setComboText(form.comboBox3, text);
                break;
            case ParameterField::BitOffset:
                setComboText(form.comboBox1, text);
                break;
        }
    }
}

}  // namespace

void MyForm::button7_Click() {
    const QString chosen = chooseFile(
        {FileDialogRequest::Kind::Save, messageText(41), QDir::homePath(), kParameterSetFilter});
    // An empty path means that no file was chosen, so nothing is written.
    if (chosen.isEmpty()) return;
    // Takes what the controls show at this moment, whether or not it was ever sent to a reader.
    // The two bars are stored as numbers, the other seven fields as UTF-8 text.
    parameter_set::SavedValues values;
    values.power = PowerBar->value();
    values.sensitivity = DbBar->value();
    values.region = AreacomboBox->currentText().toStdString();
    values.group = GroupcomboBox->currentText().toStdString();
    values.interval = comboBox7->currentText().toStdString();
    values.wiegand = comboBox5->currentText().toStdString();
    values.rs485 = comboBox2->currentText().toStdString();
    values.byteOffset = comboBox3->currentText().toStdString();
    values.bitOffset = comboBox1->currentText().toStdString();
    // A set that was not saved must not look saved.
    if (parameter_set::save(toPath(chosen), values) != parameter_set::SaveResult::Saved) {
        displaymesgbox(messages::kParameterSetNotSaved, 0, {});
    }
}

void MyForm::button8_Click() {
    const QString chosen = chooseFile(
        {FileDialogRequest::Kind::Open, messageText(42), QDir::homePath(), kParameterSetFilter});
    if (chosen.isEmpty()) return;
    const auto bytes = side_file::readBytes(toPath(chosen));
    // A file that cannot be read leaves the page as it is, with no message.
    if (!bytes) return;
    // The last argument tells parameterFieldValue that this is a user's file; button2_Click passes
    // true for the factory set. Otherwise both take the same path, and each value that applies
    // overwrites its control at once.
    applyParameterSet(*this, *bytes, false);
}

void MyForm::button2_Click() {
    // The factory set has a fixed side-file name, so no dialog is needed.
    const auto bytes = side_file::readBytes(sideFilePath(std::string{side_file::kFactorySet}));
    if (!bytes) return;
    applyParameterSet(*this, *bytes, true);
}
