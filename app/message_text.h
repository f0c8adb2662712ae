#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <string>

// Pure text and geometry rules of the message dialogs. No state; any thread.
namespace message_text {

enum class DialogKind { Ok, YesNo, Progress };

// The text a message dialog shows for one message-table entry (already converted): split at
// the first comma into head + ten spaces, a line break and the tail (the Yes/No and progress
// dialogs leave out the break when the tail is empty), then the extra text when `append`,
// then eight spaces.
QString compose(const QString& entry, DialogKind kind, bool append = false,
                const QString& extra = QString());

// The extra text of message 39 after `seconds` of matching: eight spaces, a line break and
// "時間:00:MM:SS" (the hour field is always 00; minutes are not capped).
QString elapsedTimeExtra(int32_t seconds);

// The extra text that puts a port's own words beneath a message: a line break and the words.
QString portReasonExtra(const std::string& reason);

// The line added beneath message 2 when no port is listed at all: what to do about it, in
// language `language` (1 English; 0 and 2 Traditional Chinese).
QString noPortListedAdvice(uint32_t language);

// The text's top in its dialog: the buttons' places below count from the dialog's top.
inline constexpr int kTextTop = 20;
// Room kept between a dialog and the screen's edges, and between the text and its buttons.
inline constexpr int kScreenMargin = 24;
inline constexpr int kTextButtonGap = 8;

// The widest a dialog's text may be laid out on a screen whose free area is `availableWidth`
// wide: the dialog (text + 50) stays inside it with kScreenMargin on each side. A longer line
// wraps at word boundaries.
int maximumTextWidth(int availableWidth);

// Where the buttons go and how large the window is, from the size of the sized text label
// (integer divisions). An invalid window size means "size to the content". A text taller than
// the buttons' places allow for (wrapped onto more lines) moves them below it.
struct DialogLayout {
    QPoint firstButton;
    QPoint secondButton;
    QSize window;
};
DialogLayout layoutFor(DialogKind kind, QSize label);

}  // namespace message_text
