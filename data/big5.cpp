#include "data/big5.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace big5 {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Owns one iconv descriptor. Copying is off because two owners would close it twice.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            // Copied first, since building the message can change errno. The destructor does not
            // run after this throw, so iconv_close never gets the failed descriptor.
            const int errorNumber = errno;
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " +
                                     to + ": " + std::strerror(errorNumber));
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much of `in` as it can, appending to `out`. Returns the number of input bytes
    // consumed; stops at the first byte the table refuses (or an incomplete sequence at the end).
    std::size_t convertRun(std::string_view in, std::string& out) {
        // Back to the initial state: the same descriptor serves run after run, and the one before
        // may have ended in an error.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            // E2BIG only means that the buffer is full: its bytes are already appended and the
            // next round goes on from inPtr. Another error leaves inPtr at the refused byte, so
            // inLeft counts what was not consumed.
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
                break;
            }
        }
        return in.size() - inLeft;
    }

private:
    iconv_t cd_;
};

// Length of the UTF-8 sequence at the start of `text` that one "?" stands for: the whole
// sequence when it is well formed, else its longest well-formed beginning (at least one byte).
std::size_t utf8SequenceLength(std::string_view text) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // The narrower second-byte ranges keep out overlong forms (E0, F0), surrogates (ED) and
        // code points above U+10FFFF (F4).
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    std::size_t at = 1;
    for (; at < length && at < text.size(); ++at) {
        const auto b = static_cast<unsigned char>(text[at]);
        // E4 B8 41 stops at the 41 and gives 2, so the "A" behind the broken sequence is still
        // converted.
        if (b < (at == 1 ? low : 0x80) || b > (at == 1 ? high : 0xBF)) break;
    }
    return at;
}

bool isLeadByte(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
bool isTrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
}

}  // namespace

std::string toUtf8(std::string_view big5Bytes) {
    Converter converter("UTF-8", "CP950");
    std::string out;
    out.reserve(big5Bytes.size() * 3 / 2);
    while (!big5Bytes.empty()) {
        big5Bytes.remove_prefix(converter.convertRun(big5Bytes, out));
        if (!big5Bytes.empty()) {
            out += kReplacementUtf8;
            big5Bytes.remove_prefix(1);
        }
    }
    return out;
}

bool fromUtf8Exactly(std::string_view utf8Text, std::string& big5Bytes) {
    Converter converter("CP950", "UTF-8");
    // Cleared before the input is read, so utf8Text must not be a view of big5Bytes.
    big5Bytes.clear();
    big5Bytes.reserve(utf8Text.size());
    bool exact = true;
    while (!utf8Text.empty()) {
        utf8Text.remove_prefix(converter.convertRun(utf8Text, big5Bytes));
        if (!utf8Text.empty()) {
            exact = false;
            big5Bytes += '?';
            utf8Text.remove_prefix(utf8SequenceLength(utf8Text));
        }
    }
    return exact;
}

std::string fromUtf8(std::string_view utf8Text) {
    std::string out;
    fromUtf8Exactly(utf8Text, out);
    return out;
}

// Scans from the start because a byte from 0xA1 to 0xFE can be lead or trail, which cannot be told
// at the cut itself. With A4 A4 A4 E5 and maxBytes 3, the second character would end at 4, so the
// result is 2.
std::size_t cutLength(std::string_view text, std::size_t maxBytes) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 1;
        if (at + 1 < text.size() && isLeadByte(static_cast<unsigned char>(text[at])) &&
            isTrailByte(static_cast<unsigned char>(text[at + 1]))) {
            length = 2;
        }
        if (at + length > maxBytes) break;
        at += length;
    }
    return at;
}

}  // namespace big5
