#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a dialog stands so that it covers nothing the user is watching (the update's bar and
// its stop button while the blocks go out). Pure; any thread.
namespace message_placement {

// Room kept between the dialog and what it must not cover.
inline constexpr int kGap = 12;

// The top-left corner (of the window frame) of a dialog whose contents are `dialog` large: below
// `watched`, else above it, else to its right or left, inside the main window's `window` (frame
// geometry) when it fits there, else anywhere on the screen's free area `available`. When it
// fits nowhere beside it, the place inside `available` that covers the least of `watched`.
// The frame is allowed for as window_fit::kFrameAllowance.
QPoint beside(QSize dialog, QRect watched, QRect window, QRect available);

}  // namespace message_placement
