// SPDX-License-Identifier: Apache-2.0
// Build-time maker of the test area.ini: the region lines of the delivered source, then labels
// and messages whose texts name their number (see test_side_files.h), in Big5.
//   make_test_area_ini DELIVERED_SOURCE.txt OUT
#include <fstream>
#include <iostream>
#include <string>

#include "data/big5.h"
#include "data/side_file.h"
#include "data/text_groups.h"
#include "tests/support/test_side_files.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " DELIVERED_SOURCE OUT\n";
        return 2;
    }
    const auto source = side_file::readBytes(argv[1]);
    if (!source) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string text = "; Test area.ini: label k and message n name their number.\n";
    for (std::string_view line : text_groups::linesOf(*source, std::string_view::npos)) {
        if (line.starts_with("I000") || line.starts_with("I001")) {
            text += std::string(line) + "\n";
        }
    }
    using namespace test_side_files;
    for (int language = 0; language < kLanguages; ++language) {
        const std::string number = std::to_string(language);
        for (int k = 0; k < kLabels; ++k) {
            text += "L0" + number + " (" + expectedLabelText(k, language) + ")\n";
        }
        for (int n = 0; n < kMessages; ++n) {
            text += "M0" + number + " (" + expectedMessageText(n, language) + ")\n";
        }
    }
    std::string bytes;
    if (!big5::fromUtf8Exactly(text, bytes)) {
        std::cerr << "a test text has no Big5 form\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) {
        std::cerr << "cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
