/*
 * Maps text from the combo box, the command line and the settings file to a language number from 0
 * to 2, and that number back to a settings value or a Qt catalogue name. Matching is exact, with
 * no trimming or case folding, and unmatched text gives nullopt, so the fallback is the caller's
 * choice.
 */
#include "app/language.h"

namespace language {

std::optional<uint32_t> forText(const QString& text) {
    for (uint32_t k = 0; k < 3; ++k) {
        if (text == kItems[k]) {
            return k;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> forOption(const QString& value) {
    struct Spelling {
        const char* text;
        uint32_t language;
    };
    static constexpr Spelling kSpellings[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"en", 1}, {"zh", 2}};
    for (const Spelling& spelling : kSpellings) {
        if (value == QLatin1String(spelling.text)) return spelling.language;
    }
    return std::nullopt;
}

bool isBuiltInHint(HintBox box, const QString& text) {
    switch (box) {
        case HintBox::Epc:
            return text == QStringLiteral("請將RS485設定改EPC輸出") ||
                   text == QStringLiteral(
                               "Please return to set page and select EPC output in RS485 options.");
        case HintBox::Tid:
            return text == QStringLiteral("請將RS485設定改TID輸出") ||
                   text == QStringLiteral(
                               "Please return to set page and select TID output in RS485 options.");
        case HintBox::CardNumber:
            return text == QStringLiteral("請將RS485設定改EPC/TID輸出") ||
                   text == QStringLiteral(
                               "Please return to set page and select EPC/TID output in "
                               "RS485 options.");
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return false;
}

QString settingValue(uint32_t language) {
    return QString::number(language);
}

std::optional<uint32_t> fromSetting(const QString& value) {
    // Comparing with settingValue's own output keeps reading and writing in one format: "01" gives
    // none, where a numeric parse would accept it as 1.
    for (uint32_t k = 0; k < 3; ++k) {
        if (value == settingValue(k)) return k;
    }
    return std::nullopt;
}

QString qtCatalogue(uint32_t language) {
    return language == 1 ? QStringLiteral("qtbase_en") : QStringLiteral("qtbase_zh_TW");
}

}  // namespace language
