#pragma once

// What the command-line tests look for in quellmark-cli's output and files.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_side_files.h"

namespace cli_test {

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Message n of the test area.ini as the command line shows it, on one line: the dialog's break
// at the comma reads ", ".
inline std::string message(int n) {
    std::string text = test_side_files::expectedMessageText(n, 1);
    const auto comma = text.find(',');
    if (comma != std::string::npos) text.insert(comma + 1, " ");
    return text;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace cli_test
