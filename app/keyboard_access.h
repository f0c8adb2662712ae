#pragma once

// What the window offers the keyboard and assistive tools beyond its designed texts: shortcuts
// that press a button as the mouse would, and the texts that name and describe a control. No
// control's text changes: every text stays as the side files give it.

#include <QAbstractButton>
#include <QKeySequence>
#include <QString>

#include <cstdint>

namespace keyboard_access {

// A label's text as the name of the control beside it, without the spaces around it and the
// colon that ends it: "  標籤讀取計數:" -> "標籤讀取計數", "←Choose firmware file\n\n" ->
// "←Choose firmware file".
QString nameFromLabel(const QString& text);

// A tooltip that names the shortcut: "連線 (Ctrl+K)"; the text alone when keys is empty.
QString withShortcut(const QString& text, const QKeySequence& keys);

// `keys` presses `button` while the button could be clicked: shown (its page in front) and
// enabled in an active window. The button's clicked signal runs, and so exactly the handler the
// mouse reaches. Window thread only.
void addButtonShortcut(QAbstractButton* button, const QKeySequence& keys);

// What button9 (optimise for the environment) does first, in language `language` (1 English;
// 0 and 2 Traditional Chinese): it writes the page's settings before it matches.
QString optimiseButtonPurpose(uint32_t language);

}  // namespace keyboard_access
