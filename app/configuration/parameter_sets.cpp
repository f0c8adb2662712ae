// SPDX-License-Identifier: Apache-2.0
// Saving and loading parameter sets, and the factory set. Nothing here talks to the reader.

#include "app/configuration/form_support.h"
#include "app/my_form.h"
#include "configuration/parameter_codec.h"
#include "data/extra_messages.h"
#include "data/parameter_set.h"
#include "data/side_file.h"
#include "reader/messages.h"

using configuration::setComboText;

namespace {

const QString kParameterSetFilter = QStringLiteral("ini files (*.ini)");
// Saving and loading share one remembered folder.
const QString kParameterSetKind = QStringLiteral("parameterSets");

std::filesystem::path toPath(const QString& chosen) {
    return std::filesystem::path(chosen.toStdString());
}

// Applies a loaded set to the page in field order through the controls, so their handlers
// run as for a choice the operator makes; a field left out leaves its control as it is.
void applyParameterSet(MyForm& form, const parameter_set::LoadedValues& loaded) {
    const auto applyText = [](QComboBox* box, const std::optional<std::string>& text) {
        if (text) setComboText(box, QString::fromStdString(*text));
    };
    if (loaded.power) {
        form.PowerBar->setValue(*loaded.power);
        form.Powerlabel->setText(QString::number(*loaded.power));
    }
    if (loaded.sensitivity) {
        form.DbBar->setValue(*loaded.sensitivity);
        form.Dblabel->setText(
            QString::fromStdString(configuration::sensitivityText(*loaded.sensitivity)));
    }
    applyText(form.AreacomboBox, loaded.region);
    applyText(form.GroupcomboBox, loaded.group);
    applyText(form.comboBox7, loaded.interval);
    applyText(form.comboBox5, loaded.wiegand);
    applyText(form.comboBox2, loaded.rs485);
    applyText(form.comboBox3, loaded.byteOffset);
    applyText(form.comboBox1, loaded.bitOffset);
}

}  // namespace

void MyForm::button7_Click() {
    const QString chosen = chooseFile({FileDialogRequest::Kind::Save,
                                       messageText(messages::kSaveSettingsTitle),
                                       {},
                                       kParameterSetFilter,
                                       kParameterSetKind,
                                       QStringLiteral("ini")});
    if (chosen.isEmpty()) return;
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
    const QString chosen = chooseFile({FileDialogRequest::Kind::Open,
                                       messageText(messages::kLoadSettingsTitle),
                                       {},
                                       kParameterSetFilter,
                                       kParameterSetKind,
                                       {}});
    if (chosen.isEmpty()) return;
    const auto loaded = parameter_set::load(toPath(chosen), parameter_set::Source::Custom);
    if (!loaded) return;
    applyParameterSet(*this, *loaded);
}

void MyForm::button2_Click() {
    const auto loaded = parameter_set::load(sideFilePath(std::string{side_file::kFactorySet}),
                                            parameter_set::Source::Factory);
    if (!loaded) return;
    applyParameterSet(*this, *loaded);
}
