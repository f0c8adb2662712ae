// SPDX-License-Identifier: Apache-2.0
// Switching the window's language (comboBox6).

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

#include "app/language.h"
#include "app/my_form.h"
#include "data/big5.h"
#include "data/side_file.h"

// textvalue has to be set first, because both the Qt catalogue and the labels are chosen from it.
// Text that is no item leaves it unchanged, and the current language is applied again.
void MyForm::comboBox6_SelectedIndexChanged_1() {
    if (const auto chosen = language::forText(comboBox6->currentText())) {
        textvalue = *chosen;
        if (languageChoicesKept_) {
            // The temporary QSettings is destroyed at the end of this statement, which writes the
            // value out.
            openSettings()->setValue(language::kSettingKey, language::settingValue(*chosen));
        }
    }
    followLanguageInQtTexts();
    const auto bytes = side_file::readBytes(sideFilePath(std::string(side_file::kAreaIni)));
    // Without the label file the window's labels stay as they are, though Qt's own texts have
    // already switched.
    if (!bytes) {
        return;
    }
    applyLabels(area_ini::readLabels(*bytes, textvalue), LabelMode::Switch);
}

std::unique_ptr<QSettings> MyForm::openSettings() const {
    if (options_.settingsFile.isEmpty()) {
        return std::make_unique<QSettings>(QStringLiteral("Quellmark"),
                                           QStringLiteral("quellmark"));
    }
    return std::make_unique<QSettings>(options_.settingsFile, QSettings::IniFormat);
}

std::optional<uint32_t> MyForm::keptLanguage() const {
    // A missing key reads as an empty string and so gives none, which does not compare equal to 0
    // below.
    const auto kept =
        language::fromSetting(openSettings()->value(language::kSettingKey).toString());
    // Language 0 is where every start begins anyway.
    if (kept == 0u) return std::nullopt;
    return kept;
}

void MyForm::followLanguageInQtTexts() {
    const QString catalogue = language::qtCatalogue(textvalue);
    // The object name records which catalogue is loaded. Going from language 0 to 2 gives
    // "qtbase_zh_TW" both times, so nothing is reloaded.
    if (qtTranslator_ && qtTranslator_->objectName() == catalogue) return;
    auto translator = std::make_unique<QTranslator>();
    translator->setObjectName(catalogue);
    // On failure the earlier translator stays installed and owned, and the next call tries again.
    if (!translator->load(catalogue, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    // The previous catalogue leaves the application as it is destroyed.
    qtTranslator_ = std::move(translator);
}

void MyForm::comboBox6_Enter() {
    key_str_temp = comboBox6->currentText();
}

void MyForm::comboBox6_Leave() {
    // Half-typed text such as "Englis" matches no item, so the text saved on entry returns.
    if (!language::forText(comboBox6->currentText())) {
        comboBox6->setEditText(key_str_temp);
    }
}

void MyForm::replaceHint(int label, const QString& text, LabelMode mode) {
    const auto hintBox = label == 43   ? language::HintBox::Epc
                         : label == 44 ? language::HintBox::Tid
                                       : language::HintBox::CardNumber;
    const QString shown = label == 43   ? EPCtextBox->toPlainText()
                          : label == 44 ? TIDtextBox->text()
                                        : textBox8->text();
    const auto setBox = [&](const QString& value) {
        if (label == 43) {
            EPCtextBox->setPlainText(value);
        } else if (label == 44) {
            TIDtextBox->setText(value);
        } else {
            textBox8->setText(value);
        }
    };
    // At start-up an empty box stays empty; one with any text takes the label.
    if (mode == LabelMode::Startup) {
        if (!shown.isEmpty()) {
            setBox(text);
        }
        return;
    }
    // On a switch only an untouched hint is translated. Any other content, even an empty box,
    // clears the count and all three boxes, and `text` is not shown: tag data in the EPC box under
    // label 43 also empties the TID box.
    if (language::isBuiltInHint(hintBox, shown)) {
        setBox(text);
        return;
    }
    Countlabel->clear();
    EPCtextBox->clear();
    TIDtextBox->clear();
    textBox8->clear();
}
