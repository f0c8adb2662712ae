#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Pure rules of the language switch. No state; any thread.
namespace language {

// The three items of comboBox6, in language order.
inline const QString kItems[3] = {QStringLiteral("指定語言"), QStringLiteral("English"),
                                  QStringLiteral("繁體中文")};

// "指定語言" -> 0, "English" -> 1, "繁體中文" -> 2; any other text -> none.
std::optional<uint32_t> forText(const QString& text);

// The value of the window's --lang option: "0", "1" or "2", or the names "en" (1, English) and
// "zh" (2, Traditional Chinese); anything else -> none.
std::optional<uint32_t> forOption(const QString& value);
// What --lang takes, for its help and its usage error.
inline const QString kOptionValues = QStringLiteral("0, 1, 2, en (English) or zh (繁體中文)");

// Where the settings file keeps the chosen language, and how: "0", "1" or "2".
inline const QString kSettingKey = QStringLiteral("window/language");
QString settingValue(uint32_t language);
// The kept language of a settings value; none for anything but "0", "1" or "2" (an unknown
// number, a damaged or empty value).
std::optional<uint32_t> fromSetting(const QString& value);

// The catalogue of Qt's own texts (file dialogs, standard buttons) for a language: English for
// language 1, Traditional Chinese for 0, 2 and anything else.
QString qtCatalogue(uint32_t language);

// The tag-page boxes whose label (43, 44, 45) replaces a built-in hint.
enum class HintBox { Epc, Tid, CardNumber };

// Whether `text` is exactly one of the box's two built-in hints (Chinese or English).
bool isBuiltInHint(HintBox box, const QString& text);

}  // namespace language
