/*
 * Cuts text into groups, lines or words in one forward pass. The results are views, not copies, so
 * the caller's text must outlive them. The three splitters are independent and keep no state.
 */
#include "data/text_groups.h"

namespace text_groups {
namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<std::string_view> groupsOf(std::string_view text) {
    std::vector<std::string_view> groups;
    std::size_t start = 0;
    bool open = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '(') {
            open = true;
            // A second "(" only moves the start, so "(a(b)" gives "b"; "()" gives an empty group.
            start = at + 1;
        } else if (text[at] == ')' && open) {
            groups.push_back(text.substr(start, at - start));
            open = false;
        }
    }
    return groups;
}

std::vector<std::string_view> linesOf(std::string_view text, std::size_t maxBytes) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without an LF, end is npos and substr() takes all that is left.
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Cut after the CR is gone, so the CR does not use up maxBytes. Empty lines are kept:
        // "a\n\nb" gives three.
        lines.push_back(line.substr(0, maxBytes));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isWhiteSpace(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !isWhiteSpace(text[at])) ++at;
        // Trailing white space leaves at equal to start here, which would otherwise add an empty
        // word.
        if (at > start) words.push_back(text.substr(start, at - start));
    }
    return words;
}

}  // namespace text_groups
