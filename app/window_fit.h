#pragma once

#include <QRect>
#include <QSize>

// Where the main window opens. Its controls keep fixed places on a page of a fixed size; on a
// screen too small for that page (a small screen, or a large display scale) the window takes
// what the screen offers and scrolls the page, so that every control can still be reached.
namespace window_fit {

// Room the window system's frame (title bar and borders) takes, allowed for before the frame is
// known.
inline constexpr QSize kFrameAllowance{16, 48};

// The window's geometry on a screen whose free area is `available`: the page's own size,
// centred, when it fits with its frame; otherwise, in each direction where it does not, as much
// as fits, from the area's top or left edge.
QRect placement(QSize page, QRect available);

}  // namespace window_fit
