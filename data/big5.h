#pragma once

#include <string>
#include <string_view>

// Big5 (code page 950, glibc's "CP950" table) at the side files' boundary. Everything inside
// the tool is UTF-8; the side files hold Big5 bytes.
namespace big5 {

// Converts Big5 bytes to UTF-8. Owns nothing, keeps no state. Every byte that does not start a
// valid Big5 character (a stray trail byte, a lead byte without a valid trail byte, a lead byte
// cut off at the end) becomes one U+FFFD, and conversion goes on with the next byte, so the rest
// of the text survives. Never throws for bad input; throws std::runtime_error only when the
// C library has no CP950 table at all.
std::string toUtf8(std::string_view big5Bytes);

// Converts UTF-8 to Big5 bytes. Every character that Big5 cannot hold, and every byte that does
// not start a valid UTF-8 sequence, becomes one "?"; the rest converts unchanged. Same thread
// rules and failure as toUtf8.
std::string fromUtf8(std::string_view utf8Text);

// As fromUtf8, but reports whether every character converted: false when any "?" had to stand
// in. The build-time tool uses it so that a delivered side file never holds a stand-in.
bool fromUtf8Exactly(std::string_view utf8Text, std::string& big5Bytes);

// Length of `text` cut to at most `maxBytes` bytes without splitting a double-byte Big5
// character: a lead byte whose trail byte would fall beyond the cut is left out as well.
std::size_t cutLength(std::string_view text, std::size_t maxBytes);

}  // namespace big5
