#pragma once

#include <string_view>
#include <vector>

// The group rule shared by area.ini and area.bin: a group is the text between a "(" and the
// next ")"; a later "(" before the ")" restarts it; text outside groups and a group still open
// at the end are not groups. The views point into `text`.
namespace text_groups {

std::vector<std::string_view> groupsOf(std::string_view text);

// The lines of `text` split at LF, without a CR at their end, each cut to at most maxBytes
// (the rest of a longer line is dropped). A last line without LF counts; nothing after a final
// LF does.
std::vector<std::string_view> linesOf(std::string_view text, std::size_t maxBytes);

// The words of `text`, split at space, tab, CR, LF, vertical tab and form feed.
std::vector<std::string_view> wordsOf(std::string_view text);

}  // namespace text_groups
