#pragma once

// Receipt text on a terminal: what a receipt holds came from outside (a job's batch, an
// operator's name, a reader's answers), so in human output it is shown, never obeyed.

#include <string>
#include <string_view>

namespace records {

// Every control character escaped: ESC as "\e", tab, line feed and carriage return as "\t",
// "\n", "\r", the other C0 controls and DEL as "\x00".."\x1f", "\x7f", the C1 controls
// (U+0080..U+009F) as "\u0080".."\u009f", bytes that are not UTF-8 as "\xHH"; a backslash is
// doubled so an escape cannot be forged. The result holds no control character at all.
std::string shownAsText(std::string_view text);

// A text of several lines (settings, match values), each line shown as text after `indent`;
// the line ends ("\n" or "\r\n") stay line ends, and the last line ends with one. Indented,
// no line of the text can pass for a line of the program's own.
std::string shownAsLines(std::string_view text, std::string_view indent = {});

}  // namespace records
