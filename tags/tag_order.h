#pragma once

// Sorting the tag list again after some rows' keys changed, without sorting all of it: between
// two refreshes only the rows read in between change their counts and times.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <vector>

namespace tags {

// `order` holds the rows (indices into positionOf) as sorted by `before` the last time, rows
// added since then at its end; positionOf[row] is the row's place in it. The rows in `changed`
// (each once, in any order) have new keys or are new. Returns the order a stable sort of
// `order` by `before` would give: the unchanged rows are still sorted among themselves, so only
// the changed ones are sorted and merged in, ties keeping the order the rows had.
template <typename Before>
std::vector<int> sortChangedRowsIn(std::span<const int> order, std::span<const int> positionOf,
                                   std::span<const int> changed, Before before) {
    const auto at = [&](int row) { return positionOf[static_cast<std::size_t>(row)]; };
    const auto precedes = [&](int left, int right) {
        if (before(left, right)) return true;
        if (before(right, left)) return false;
        return at(left) < at(right);
    };
    std::vector<char> isChanged(positionOf.size(), 0);
    for (const int row : changed) isChanged[static_cast<std::size_t>(row)] = 1;
    std::vector<int> kept;
    kept.reserve(order.size());
    for (const int row : order) {
        if (!isChanged[static_cast<std::size_t>(row)]) kept.push_back(row);
    }
    std::vector<int> moved(changed.begin(), changed.end());
    std::sort(moved.begin(), moved.end(), precedes);
    std::vector<int> merged;
    merged.reserve(order.size());
    std::merge(kept.begin(), kept.end(), moved.begin(), moved.end(), std::back_inserter(merged),
               precedes);
    return merged;
}

}  // namespace tags
