// SPDX-License-Identifier: Apache-2.0
// Build-time maker of the delivered side files from their human-editable sources:
//   make_side_files area-ini SOURCE.txt OUT   UTF-8 area.ini source -> Big5, checked
//   make_side_files text SOURCE.txt OUT       UTF-8 text -> Big5 with CR LF line ends (ini.ini)
//   make_side_files plans SOURCE.txt OUT      readable frequency plans -> scrambled area.bin
//   make_side_files firmware SOURCE.txt OUT   a firmware image's header -> the demo's .bin image
// Any text Big5 cannot hold, or anything the readers would cut, fails the build instead of
// shipping a file that silently differs from its source.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/area_ini.h"
#include "data/big5.h"
#include "data/frequency_plan.h"
#include "data/side_file.h"
#include "data/text_groups.h"
#include "firmware/firmware_image.h"

namespace {

// Being a std::exception, it is caught in main together with what the standard library throws, and
// its text becomes the message of the failed build step.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string readSource(const std::string& path) {
    auto bytes = side_file::readBytes(path);
    if (!bytes) throw Failure("cannot read " + path);
    return *bytes;
}

// Binary mode keeps the "\r\n" put in by the makers from being translated. The stream is checked
// after close(), because a full disk may not show until the buffer is flushed.
void writeOutput(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw Failure("cannot write " + path);
}

std::string lineContext(std::size_t lineNumber) {
    return "line " + std::to_string(lineNumber) + ": ";
}

// Has to run before lengths are checked, since the limits count Big5 bytes: a Chinese character
// with three bytes in UTF-8 has two in Big5.
std::string toBig5Exactly(std::string_view utf8, std::size_t lineNumber) {
    std::string big5Bytes;
    if (!big5::fromUtf8Exactly(utf8, big5Bytes)) {
        throw Failure(lineContext(lineNumber) + "holds a character Big5 cannot encode");
    }
    return big5Bytes;
}

// Limits of the group texts on each kind of line, as the readers apply them.
std::size_t groupLimit(std::string_view line) {
    if (line.starts_with("I00")) return area_ini::kMaxRegionNameBytes;
    if (line.starts_with("L0")) return area_ini::kMaxLabelBytes;
    if (line.starts_with("M0")) return area_ini::kMaxMessageBytes;
    return std::string_view::npos;
}

// A label or message line may carry the number of its first group between prefix and "(", for
// the reader of the source; it must be the number the file's order gives that group.
void checkWrittenNumber(std::string_view line, std::map<std::string, std::size_t>& counts,
                        std::size_t groups, std::size_t lineNumber) {
    if (!line.starts_with("L0") && !line.starts_with("M0")) return;
    if (line.size() < 3) return;
    // Each three-character prefix has its own running count, starting at 0. If the first "L00"
    // line holds 10 groups, a number written on the next "L00" line must be 10. A line without a
    // number is counted all the same.
    std::size_t& count = counts[std::string(line.substr(0, 3))];
    const std::string_view rest = line.substr(3);
    const std::size_t start = rest.find_first_not_of(' ');
    const std::size_t end = rest.find_first_not_of("0123456789", start);
    // Nothing but spaces after the prefix gives npos, and a first other character that is no digit
    // gives end == start; in both cases no number was written.
    if (start != std::string_view::npos && end != start) {
        const std::size_t written = std::stoul(std::string(rest.substr(start, end - start)));
        if (written != count) {
            throw Failure(lineContext(lineNumber) + "says " + std::to_string(written) +
                          " but its first group is number " + std::to_string(count));
        }
    }
    count += groups;
}

// The readers drop entries beyond their tables; the delivered file must fit them whole.
void checkTableSizes(const std::map<std::string, std::size_t>& counts, std::size_t regions) {
    if (regions > area_ini::kMaxRegions) {
        throw Failure(std::to_string(regions) + " region entries, more than " +
                      std::to_string(area_ini::kMaxRegions));
    }
    // checkWrittenNumber puts only L and M prefixes into the map, so one that is not L belongs to
    // messages. The limit applies to each prefix by itself.
    for (const auto& [prefix, count] : counts) {
        const std::size_t limit =
            prefix.starts_with("L") ? area_ini::kMaxLabels : area_ini::kMessagesPerLanguage;
        if (count > limit) {
            throw Failure(prefix + " lines hold " + std::to_string(count) + " entries, more than " +
                          std::to_string(limit));
        }
    }
}

// Converts the lines in source order. Those with other prefixes are kept too, with only their
// encoding and length checked. The counts are complete after the last line, so the table sizes are
// judged at the end.
std::string makeAreaIni(const std::string& source) {
    std::string out;
    std::size_t lineNumber = 0;
    std::map<std::string, std::size_t> counts;
    std::size_t regions = 0;
    for (std::string_view line : text_groups::linesOf(source, std::string_view::npos)) {
        ++lineNumber;
        const std::string bytes = toBig5Exactly(line, lineNumber);
        checkWrittenNumber(bytes, counts, text_groups::groupsOf(bytes).size(), lineNumber);
        if (bytes.size() > area_ini::kMaxLineBytes) {
            throw Failure(lineContext(lineNumber) + "longer than " +
                          std::to_string(area_ini::kMaxLineBytes) + " bytes in Big5");
        }
        const std::size_t limit = groupLimit(bytes);
        for (std::string_view group : text_groups::groupsOf(bytes)) {
            // In a region entry the name ends at the first comma, and this limit covers the name
            // alone; without a comma the whole group counts as the name. The check that follows
            // measures the whole entry.
            const std::string_view text =
                bytes.starts_with("I00") ? group.substr(0, group.find(',')) : group;
            if (limit != std::string_view::npos && text.size() > limit) {
                throw Failure(lineContext(lineNumber) + "a text longer than " +
                              std::to_string(limit) + " bytes in Big5");
            }
            // The parameter read translates a code through the whole entry, count included.
            if (bytes.starts_with("I00") && group.size() > area_ini::kReadWordTable.textBytes) {
                throw Failure(lineContext(lineNumber) + "a region entry longer than " +
                              std::to_string(area_ini::kReadWordTable.textBytes) + " bytes");
            }
        }
        // The region lookups split lines into words at white space and read only the words
        // that begin with the prefix: a region line must be one word.
        if (bytes.starts_with("I000") || bytes.starts_with("I001")) {
            if (text_groups::wordsOf(bytes).size() != 1) {
                throw Failure(lineContext(lineNumber) + "a region line holds white space");
            }
            // I000 and I001 lines add to one total, which checkTableSizes holds against
            // kMaxRegions.
            regions += text_groups::groupsOf(bytes).size();
        }
        out += bytes;
        out += "\r\n";
    }
    checkTableSizes(counts, regions);
    return out;
}

std::string makeText(const std::string& source) {
    std::string out;
    std::size_t lineNumber = 0;
    for (std::string_view line : text_groups::linesOf(source, std::string_view::npos)) {
        out += toBig5Exactly(line, ++lineNumber);
        out += "\r\n";
    }
    return out;
}

std::uint32_t parseKilohertz(const std::string& token, std::size_t lineNumber) {
    // The digit test has to come before stoul, which accepts a sign and stops without complaint at
    // a letter: "9027x0" would become 9027. The length bound keeps the number well within 32 bits.
    if (token.empty() || token.size() > frequency_plan::kBoundTextBytes ||
        token.find_first_not_of("0123456789") != std::string::npos) {
        throw Failure(lineContext(lineNumber) + "\"" + token +
                      "\" is not a frequency of at most six digits in kHz");
    }
    return static_cast<std::uint32_t>(std::stoul(token));
}

// "902750" or a range "902750..927250/500" (both ends included).
void addFrequencies(const std::string& token, std::size_t lineNumber,
                    std::vector<std::uint32_t>& frequencies) {
    const std::size_t dots = token.find("..");
    if (dots == std::string::npos) {
        frequencies.push_back(parseKilohertz(token, lineNumber));
        return;
    }
    const std::size_t slash = token.find('/', dots);
    if (slash == std::string::npos) throw Failure(lineContext(lineNumber) + "range needs /step");
    const std::uint32_t first = parseKilohertz(token.substr(0, dots), lineNumber);
    // In "902750..927250/500" the dots stand at 6 and the slash at 14, so the upper end is the 14
    // - 6 - 2 = 6 characters from position 8.
    const std::uint32_t last = parseKilohertz(token.substr(dots + 2, slash - dots - 2), lineNumber);
    const std::uint32_t step = parseKilohertz(token.substr(slash + 1), lineNumber);
    // The order of the tests counts: a step of zero must be caught before the division, and last <
    // first before the unsigned difference wraps round. In the example (927250 - 902750) / 500 is
    // 49 steps, which gives 50 frequencies.
    if (step == 0 || last < first || (last - first) % step != 0) {
        throw Failure(lineContext(lineNumber) + "range " + token + " does not end on a step");
    }
    // Bounds and step have at most six digits, so f + step cannot overflow and the loop ends.
    for (std::uint32_t f = first; f <= last; f += step) frequencies.push_back(f);
}

// Source lines:  region CODE NAME LOWER UPPER   then   plan LETTER FREQUENCY...
// "#" starts a comment line. Every frequency must lie inside its region's bounds.
std::string makePlans(const std::string& source) {
    std::string out;
    std::size_t lineNumber = 0;
    // A region line sets the code and bounds for the plan lines after it, up to the next region
    // line, so the order of the source matters. Each result is scrambled as a word of its own and
    // ended with a plain newline.
    bool haveRegion = false;
    std::uint32_t code = 0;
    std::uint32_t lower = 0;
    std::uint32_t upper = 0;
    for (std::string_view line : text_groups::linesOf(source, std::string_view::npos)) {
        ++lineNumber;
        std::istringstream tokens{std::string(line)};
        std::string kind;
        if (!(tokens >> kind) || kind.starts_with("#")) continue;
        if (kind == "region") {
            std::string name;
            std::string lowText;
            std::string highText;
            if (!(tokens >> code >> name >> lowText >> highText) || code > 15) {
                throw Failure(lineContext(lineNumber) +
                              "expected: region CODE(0-15) NAME LOWER UPPER");
            }
            lower = parseKilohertz(lowText, lineNumber);
            upper = parseKilohertz(highText, lineNumber);
            if (lowText.size() != 6 || highText.size() != 6 || lower > upper) {
                throw Failure(lineContext(lineNumber) + "bounds must be six digits, lower first");
            }
            haveRegion = true;
            // The braces make a string of two characters. Parentheses would pick the constructor
            // that repeats a character, with 'F' taken as a count of 70.
            out += frequency_plan::scrambleWord(
                std::string{'F', frequency_plan::regionCharacter(code)} + "Freq=" + lowText + "~" +
                highText);
            out += '\n';
        } else if (kind == "plan") {
            std::string letter;
            if (!haveRegion || !(tokens >> letter) || letter.size() != 1 || letter[0] < 'A' ||
                letter[0] > 'Z') {
                throw Failure(lineContext(lineNumber) + "expected: plan LETTER ... after a region");
            }
            std::vector<std::uint32_t> frequencies;
            std::string token;
            while (tokens >> token) addFrequencies(token, lineNumber, frequencies);
            // Ranges count with their expanded entries, so the limit is checked after
            // addFrequencies: "902750..927250/500" takes 50 places, not one.
            if (frequencies.empty() || frequencies.size() > frequency_plan::kReaderTableEntries) {
                throw Failure(lineContext(lineNumber) + "a plan holds 1 to " +
                              std::to_string(frequency_plan::kReaderTableEntries) + " frequencies");
            }
            // The word grows to F, the region character and the plan letter, followed by one
            // bracketed number per frequency, as in "(902750)(903250)". Source order and repeats
            // are kept.
            std::string word{'F', frequency_plan::regionCharacter(code), letter[0]};
            for (std::uint32_t f : frequencies) {
                if (f < lower || f > upper) {
                    throw Failure(lineContext(lineNumber) + std::to_string(f) +
                                  " kHz lies outside the region's bounds");
                }
                word += "(" + std::to_string(f) + ")";
            }
            out += frequency_plan::scrambleWord(word);
            out += '\n';
        } else {
            throw Failure(lineContext(lineNumber) + "unknown line kind \"" + kind + "\"");
        }
    }
    return out;
}

std::uint8_t parseByte(const std::string& token, int base, std::size_t lineNumber) {
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        // `used` tells how far stoul read. In base 16, "1G" stops after one of two characters and
        // is refused below, and "100" is 256, which is past 0xFF.
        value = std::stoul(token, &used, base);
    } catch (const std::exception&) {
        // Zero makes the length comparison below fail, which turns stoul's exception into a
        // message with the line number. An empty token has size 0 as well, hence the separate
        // empty() test.
        used = 0;
    }
    if (token.empty() || used != token.size() || value > 0xFF) {
        throw Failure(lineContext(lineNumber) + "\"" + token + "\" is not a byte");
    }
    return static_cast<std::uint8_t>(value);
}

// Source lines:  erase HH HH HH HH   model N   version N   data COUNT   ("#" starts a comment),
// each once. The image: the four erase arguments, model, version, one unused byte, COUNT data
// bytes of a pattern that differs from block to block, and the CRC over all of it, high first.
std::string makeFirmware(const std::string& source) {
    // Starts as zeros up to the data, so a header byte that no line sets stays 0. The source lines
    // may come in any order, since each writes to a fixed place.
    std::vector<std::uint8_t> image(firmware::kDataOffset, 0);
    std::size_t dataBytes = 0;
    std::set<std::string> given;
    std::size_t lineNumber = 0;
    for (std::string_view line : text_groups::linesOf(source, std::string_view::npos)) {
        ++lineNumber;
        std::istringstream tokens{std::string(line)};
        std::string kind;
        if (!(tokens >> kind) || kind.starts_with("#")) continue;
        std::vector<std::string> values;
        for (std::string value; tokens >> value;) values.push_back(value);
        const std::size_t wanted = kind == "erase" ? 4 : 1;
        // insert() reports false for a kind seen before, so a repeated line fails here. An unknown
        // kind with one value gets past this test and is refused at the end of the chain below.
        if (values.size() != wanted || !given.insert(kind).second) {
            throw Failure(lineContext(lineNumber) + "expected once each: erase HH HH HH HH, " +
                          "model N, version N, data COUNT");
        }
        if (kind == "erase") {
            for (std::size_t k = 0; k < 4; ++k) image[k] = parseByte(values[k], 16, lineNumber);
        } else if (kind == "model") {
            image[4] = parseByte(values[0], 10, lineNumber);
        } else if (kind == "version") {
            image[5] = parseByte(values[0], 10, lineNumber);
        } else if (kind == "data" &&
                   values[0].find_first_not_of("0123456789") == std::string::npos &&
                   values[0].size() <= 6) {
            // No more than six digits get here, so stoul cannot overflow; the true bound is the
            // image size checked after the loop.
            dataBytes = std::stoul(values[0]);
        } else {
            throw Failure(lineContext(lineNumber) + "unknown line \"" + std::string(line) + "\"");
        }
    }
    const std::size_t size = firmware::kDataOffset + dataBytes + 2;
    // Unknown and repeated kinds have already failed, so four entries mean that each of the four
    // lines was given. The size is judged before the data is built.
    if (given.size() != 4 || firmware::checkImageSize(size) != firmware::ImageFileStatus::Ok) {
        throw Failure("an image needs all four lines and " +
                      std::to_string(firmware::kMinImageSize) + " to " +
                      std::to_string(firmware::kMaxImageSize) + " bytes in all");
    }
    for (std::size_t k = 0; k < dataBytes; ++k) {
        // 31 * 256 is a multiple of 256, so k * 31 alone would repeat every 256 bytes; adding the
        // block number shifts the values from one block to the next. The data begins 7, 38, 69.
        image.push_back(static_cast<std::uint8_t>(k * 31 + k / firmware::kBlockSize + 7));
    }
    image.resize(size);
    // computedCrc gets the image at its final length, with the last two bytes still zero. A CRC of
    // 0x1234 is then stored as 0x12, 0x34.
    const std::uint16_t crc = firmware::computedCrc(image);
    image[size - 2] = static_cast<std::uint8_t>(crc >> 8);
    image[size - 1] = static_cast<std::uint8_t>(crc & 0xFF);
    return {image.begin(), image.end()};
}

}  // namespace

// Exit code 2 stands for a wrong call and 1 for a failure while reading, converting or writing; a
// build takes either as an error.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " area-ini|text|plans|firmware SOURCE OUTPUT\n";
        return 2;
    }
    const std::string mode = argv[1];
    try {
        const std::string source = readSource(argv[2]);
        std::string output;
        if (mode == "area-ini") {
            output = makeAreaIni(source);
        } else if (mode == "text") {
            output = makeText(source);
        } else if (mode == "plans") {
            output = makePlans(source);
        } else if (mode == "firmware") {
            output = makeFirmware(source);
        } else {
            std::cerr << "unknown mode " << mode << "\n";
            return 2;
        }
        // Reached only when the whole source was converted, so a faulty source leaves an earlier
        // output file as it was.
        writeOutput(argv[3], output);
    } catch (const std::exception& error) {
        std::cerr << argv[2] << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
