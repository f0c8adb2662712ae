/*
 * Turns arbitrary bytes into printable text in one forward pass. shownAsText() handles ASCII bytes
 * itself and asks utf8Sequence() about the rest: a valid sequence is copied whole, or escaped if
 * it is a C1 control, and a byte that starts none is escaped alone. shownAsLines() splits at line
 * feeds first, because shownAsText() would turn them into visible escapes.
 */
#include "records/shown_text.h"

#include <cstdio>

namespace records {
namespace {

std::string hexEscape(const char* form, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, form, value);
    return buffer;
}

// The length of the UTF-8 sequence at `at` and its code point; 0 when it is not one.
std::size_t utf8Sequence(std::string_view text, std::size_t at, char32_t& point) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards would pass U+10FFFF, so no
    // branch takes them.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(k) & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
    const char32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
    // For example, E0 80 80 has well-formed continuation bytes but decodes to 0, below the 0x800
    // that three bytes must reach.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string shownAsText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            switch (c) {
                case 0x1B:
                    shown += "\\e";
                    break;
                case '\t':
                    shown += "\\t";
                    break;
                case '\n':
                    shown += "\\n";
                    break;
                case '\r':
                    shown += "\\r";
                    break;
                case '\\':
                    shown += "\\\\";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        shown += hexEscape("\\x%02x", c);
                    } else {
                        shown += static_cast<char>(c);
                    }
            }
            ++at;
            continue;
        }
        char32_t point = 0;
        const std::size_t length = utf8Sequence(text, at, point);
        if (length == 0) {
            // Only the lead byte is consumed, so a valid character right after it survives: C3 41
            // becomes "\xc3A".
            shown += hexEscape("\\x%02x", c);
            ++at;
        } else if (point <= 0x9F) {
            shown += hexEscape("\\u%04x", static_cast<unsigned>(point));
            at += length;
        } else {
            shown.append(text.substr(at, length));
            at += length;
        }
    }
    return shown;
}

std::string shownAsLines(std::string_view text, std::string_view indent) {
    std::string shown;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only the one carriage return before the line feed belongs to the line end; others in the
        // line are shown as "\r".
        if (line.ends_with('\r')) line.remove_suffix(1);
        shown.append(indent);
        shown += shownAsText(line) + "\n";
        // Steps over the line feed. Empty lines inside the text are kept, while a final line feed
        // adds no extra line.
        start = end + 1;
    }
    return shown;
}

}  // namespace records
