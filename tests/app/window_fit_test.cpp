/*
 * Checks where the window goes on screens of several sizes: a side that fits with its frame is
 * centred, and one that does not starts at the screen's edge and shrinks.
 */
#include "app/window_fit.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacement, FitsThePageOrTakesTheScreenAndScrolls) {
    const QSize page{920, 620};
    struct Case {
        const char* screen;
        QRect available;
        QRect placed;
    };
    // The frame takes 16 by 48 units, so 640 x 512 leaves 624 x 464; 10 x 10 is held at 1 x 1.
    const Case cases[] = {
        // Centred as QRect::center() places it.
        {"1280 x 1024 at scale 1", {0, 0, 1280, 1024}, {179, 201, 920, 620}},
        {"a second screen to the right", {1280, 0, 1920, 1080}, {1779, 229, 920, 620}},
        // 1280 x 1024 at scale 2 offers 640 x 512 of the window's units.
        {"1280 x 1024 at scale 2", {0, 0, 640, 512}, {0, 0, 624, 464}},
        {"too narrow only", {0, 30, 800, 1000}, {0, 219, 784, 620}},
        {"too low only", {0, 0, 1280, 600}, {179, 0, 920, 552}},
        {"exactly the page with its frame", {0, 0, 936, 668}, {7, 23, 920, 620}},
        {"smaller than the frame", {0, 0, 10, 10}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_fit::placement(page, c.available), c.placed) << c.screen;
    }
}

}  // namespace
