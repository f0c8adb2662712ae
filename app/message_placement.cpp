#include "app/message_placement.h"

#include <algorithm>
#include <array>

#include "app/window_fit.h"

namespace message_placement {
namespace {

// `start` moved so that [start, start + length) lies in [low, high) where it can; from `low`
// when it is longer.
int clampInto(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

QRect clampedInto(QRect rect, const QRect& area) {
    rect.moveTo(clampInto(rect.x(), rect.width(), area.left(), area.left() + area.width()),
                clampInto(rect.y(), rect.height(), area.top(), area.top() + area.height()));
    return rect;
}

qint64 overlap(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : qint64{both.width()} * both.height();
}

}  // namespace

QPoint beside(QSize dialog, QRect watched, QRect window, QRect available) {
    const QSize frame = dialog + window_fit::kFrameAllowance;
    const int w = frame.width();
    const int h = frame.height();
    const QPoint centre = watched.center();
    // Below, above, right, left: each moved along the watched rectangle's side only.
    const std::array<QRect, 4> sides{
        QRect(centre.x() - w / 2, watched.bottom() + 1 + kGap, w, h),
        QRect(centre.x() - w / 2, watched.top() - kGap - h, w, h),
        QRect(watched.right() + 1 + kGap, centre.y() - h / 2, w, h),
        QRect(watched.left() - kGap - w, centre.y() - h / 2, w, h),
    };
    const QRect inWindow = window.intersected(available);
    for (const QRect& area : {inWindow, available}) {
        if (area.isEmpty()) continue;
        for (std::size_t k = 0; k < sides.size(); ++k) {
            QRect placed = sides[k];
            const QRect slid = clampedInto(placed, area);
            // Slide along the side, never across it.
            if (k < 2) {
                placed.moveLeft(slid.left());
            } else {
                placed.moveTop(slid.top());
            }
            if (area.contains(placed) && !placed.intersects(watched)) return placed.topLeft();
        }
    }
    // Nowhere beside it: on the screen, covering as little of it as can be.
    QRect best = clampedInto(sides[0], available);
    for (const QRect& side : sides) {
        const QRect placed = clampedInto(side, available);
        if (overlap(placed, watched) < overlap(best, watched)) best = placed;
    }
    return best.topLeft();
}

}  // namespace message_placement
