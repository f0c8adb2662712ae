#include "app/window_fit.h"

#include <algorithm>

namespace window_fit {

namespace {

struct Span {
    int start;
    int length;
};

// One direction: the page's length centred in the free span, or the whole span when it is short.
Span fit(int page, int allowance, int freeStart, int freeLength) {
    if (page + allowance <= freeLength) {
        // The centre as QRect::center() has it, for a window placed as it always was.
        return {(2 * freeStart + freeLength - 1) / 2 - page / 2, page};
    }
    return {freeStart, std::max(1, freeLength - allowance)};
}

}  // namespace

QRect placement(QSize page, QRect available) {
    const Span across =
        fit(page.width(), kFrameAllowance.width(), available.left(), available.width());
    const Span down =
        fit(page.height(), kFrameAllowance.height(), available.top(), available.height());
    return {across.start, down.start, across.length, down.length};
}

}  // namespace window_fit
