/*
 * Checks, without a window, how texts become language numbers and how a box's built-in hints are
 * told from real content. Three lookups each accept their own set of spellings: the language box's
 * item texts, the option's values and the stored setting. What they do not know yields an empty
 * optional, so the caller can tell "unknown" from language 0.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "app/language.h"

namespace {

TEST(LanguageForText, KnowsExactlyTheThreeItems) {
    EXPECT_EQ(language::forText(QStringLiteral("指定語言")), 0u);
    EXPECT_EQ(language::forText(QStringLiteral("English")), 1u);
    EXPECT_EQ(language::forText(QStringLiteral("繁體中文")), 2u);
    // Matching is exact: a different case or one trailing space is enough to make a text unknown.
    for (const QString& other : {QStringLiteral("english"), QStringLiteral("English "), QString(),
                                 QStringLiteral("Deutsch")}) {
        EXPECT_FALSE(language::forText(other).has_value()) << other.toStdString();
    }
}

TEST(LanguageForOption, TakesTheNumbersAndTheTwoNamesOnly) {
    // "01" and " 1" are refused although a number parser could read both as 1, so the value must
    // match a listed spelling character for character. The item text "English" is no option value
    // either.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"0", 0u},
        {"1", 1u},
        {"2", 2u},
        {"en", 1u},
        {"zh", 2u},
        {"3", std::nullopt},
        {"", std::nullopt},
        {"EN", std::nullopt},
        {"01", std::nullopt},
        {"fr", std::nullopt},
        {"English", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(language::forOption(QString::fromUtf8(value)), expected) << '"' << value << '"';
    }
}

struct HintCase {
    language::HintBox box;
    QString text;
    bool hint;
};

TEST(BuiltInHint, RecognisesOnlyTheBoxsOwnHintsExactly) {
    using language::HintBox;
    // A hint counts only in its own box, in Chinese or English, and in full: the TID sentence
    // without its final full stop is ordinary text. An empty box holds no hint.
    const HintCase cases[] = {
        {HintBox::Epc, QStringLiteral("請將RS485設定改EPC輸出"), true},
        {HintBox::Epc,
         QStringLiteral("Please return to set page and select EPC output in RS485 options."), true},
        {HintBox::Epc, QStringLiteral("請將RS485設定改TID輸出"), false},
        {HintBox::Epc, QStringLiteral("E200 0011"), false},
        {HintBox::Tid, QStringLiteral("請將RS485設定改TID輸出"), true},
        {HintBox::Tid,
         QStringLiteral("Please return to set page and select TID output in RS485 options."), true},
        {HintBox::Tid,
         QStringLiteral("Please return to set page and select TID output in RS485 options"), false},
        {HintBox::CardNumber, QStringLiteral("請將RS485設定改EPC/TID輸出"), true},
        {HintBox::CardNumber,
         QStringLiteral("Please return to set page and select EPC/TID output in RS485 options."),
         true},
        {HintBox::CardNumber, QStringLiteral("請將RS485設定改EPC輸出"), false},
        {HintBox::CardNumber, QString(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(language::isBuiltInHint(c.box, c.text), c.hint) << c.text.toStdString();
    }
}

}  // namespace

namespace {

TEST(LanguageSetting, KeepsExactlyTheThreeLanguagesAndIgnoresEverythingElse) {
    // 4294967297 is 2^32 + 1, which would pass as language 1 if it were cut to 32 bits. "en" is
    // valid as an option but not as a stored setting.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"0", 0u},
        {"1", 1u},
        {"2", 2u},
        {"3", std::nullopt},
        {"9", std::nullopt},
        {"-1", std::nullopt},
        {"1.0", std::nullopt},
        {"en", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"\x01\x02", std::nullopt},
        {"4294967297", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(language::fromSetting(QString::fromUtf8(value)), expected) << '"' << value << '"';
    }
    // Whatever settingValue() writes, fromSetting() must read back as the same language, or a kept
    // choice would be lost at the next start.
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(language::fromSetting(language::settingValue(k)), k);
    }
}

}  // namespace
