#include "tests/support/test_side_files.h"

#include <array>
#include <stdexcept>

namespace test_side_files {
namespace {

// The built-in hints of the tag page's three boxes, as the window recognises them.
constexpr std::array<const char*, 3> kChineseHints{
    "請將RS485設定改EPC輸出", "請將RS485設定改TID輸出", "請將RS485設定改EPC/TID輸出"};
constexpr std::array<const char*, 3> kEnglishHints{
    "Please return to set page and select EPC output in RS485 options.",
    "Please return to set page and select TID output in RS485 options.",
    "Please return to set page and select EPC/TID output in RS485 options."};

const char* hint(int box, int language) {
    return language == 1 ? kEnglishHints[box] : kChineseHints[box];
}

void checkLanguage(int language) {
    if (language < 0 || language >= kLanguages) throw std::out_of_range("no such language");
}

}  // namespace

std::string expectedMessageText(int n, int language) {
    checkLanguage(language);
    if (n < 0 || n >= kMessages) throw std::out_of_range("no such message");
    if (n >= 25 && n <= 27) return hint(n - 25, language);
    const std::string tag = std::string(1, "MEC"[language]) + std::to_string(n);
    return tag + " head," + tag + " tail";
}

std::string expectedLabelText(int k, int language) {
    checkLanguage(language);
    if (k < 0 || k >= kLabels) throw std::out_of_range("no such label");
    if (k >= 43 && k <= 45) return hint(k - 43, language);
    if (k >= 37 && k <= 42) return "";
    return "L" + std::to_string(language) + "-" + std::to_string(k);
}

}  // namespace test_side_files
