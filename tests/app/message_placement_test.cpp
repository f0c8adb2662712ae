// SPDX-License-Identifier: Apache-2.0
// Where a dialog stands beside what it must not cover.

#include <gtest/gtest.h>

#include "app/message_placement.h"
#include "app/window_fit.h"

namespace {

using message_placement::beside;

QRect frameAt(QPoint topLeft, QSize dialog) {
    return {topLeft, dialog + window_fit::kFrameAllowance};
}

struct PlacementCase {
    const char* name;
    QSize dialog;
    QRect watched;
    QRect window;
    QRect available;
    // Where it is expected: inside the window, or only on the screen.
    bool inWindow;
};

TEST(DialogBeside, StandsClearOfWhatIsWatchedInsideTheWindowWhereItCan) {
    const PlacementCase cases[] = {
        // Scale 1: the window centred on 1280 x 1024, the bar and the stop button near its top.
        {"room below, in the window",
         {300, 120},
         {405, 310, 400, 150},
         {180, 200, 920, 620},
         {0, 0, 1280, 1024},
         true},
        // Scale 2: the window fills 640 x 512 and the page is scrolled; the bar runs off its
        // right edge.
        {"room above only",
         {240, 80},
         {220, 230, 620, 150},
         {0, 0, 640, 480},
         {0, 0, 640, 512},
         true},
        // A dialog as wide as the window: beside the watched part, wherever on the screen.
        {"too large for the window",
         {600, 100},
         {100, 150, 300, 80},
         {100, 100, 400, 300},
         {0, 0, 1280, 1024},
         false},
        {"the window off to one side",
         {200, 60},
         {1000, 10, 200, 1000},
         {980, 0, 300, 1024},
         {0, 0, 1280, 1024},
         false},
    };
    for (const auto& c : cases) {
        const QRect placed = frameAt(beside(c.dialog, c.watched, c.window, c.available), c.dialog);
        EXPECT_FALSE(placed.intersects(c.watched)) << c.name;
        EXPECT_TRUE(c.available.contains(placed)) << c.name;
        EXPECT_EQ(c.window.contains(placed), c.inWindow) << c.name;
    }
}

TEST(DialogBeside, PrefersBelowThenAboveAndKeepsItsGap) {
    const QSize dialog{200, 60};
    const QRect window{0, 0, 1000, 1000};
    const QRect watched{300, 400, 400, 100};
    const QPoint below = beside(dialog, watched, window, window);
    EXPECT_EQ(below.y(), watched.bottom() + 1 + message_placement::kGap);
    // Centred under it.
    EXPECT_EQ(below.x() + (dialog.width() + window_fit::kFrameAllowance.width()) / 2,
              watched.center().x());
    const QRect low{300, 800, 400, 100};
    const QPoint above = beside(dialog, low, window, window);
    EXPECT_EQ(above.y() + dialog.height() + window_fit::kFrameAllowance.height() +
                  message_placement::kGap,
              low.top());
}

TEST(DialogBeside, SlidesAlongTheSideToStayOnTheScreen) {
    const QSize dialog{300, 60};
    const QRect screen{0, 0, 800, 600};
    // Watched near the right edge: below it, moved left to fit.
    const QRect watched{600, 100, 200, 40};
    const QRect placed = frameAt(beside(dialog, watched, screen, screen), dialog);
    EXPECT_EQ(placed.right(), screen.right());
    EXPECT_GT(placed.top(), watched.bottom());
}

TEST(DialogBeside, WhereNothingFitsItCoversAsLittleAsItCan) {
    // 348 px high with its frame; 200 px free above the band, 180 below: at the top it covers
    // 148 rows of the band, at the bottom 168.
    const QSize dialog{300, 300};
    const QRect screen{0, 0, 800, 600};
    const QRect watched{0, 200, 800, 220};
    const QRect placed = frameAt(beside(dialog, watched, screen, screen), dialog);
    EXPECT_TRUE(screen.contains(placed));
    EXPECT_EQ(placed.top(), 0);
    EXPECT_EQ(placed.intersected(watched).height(), 148);
}

}  // namespace
