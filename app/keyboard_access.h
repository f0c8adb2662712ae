#pragma once

// What the window offers the keyboard and assistive tools beyond its designed texts: shortcuts
// that press a button as the mouse would, and the texts that name and describe a control. No
// control's text changes: every text stays as the side files give it.

#include <QAbstractButton>
#include <QColor>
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

// `text` with an Alt mnemonic ('&') before its first letter A to Z that `taken` lacks (the start
// of a word first, then any), that letter added to `taken`; an '&' of the text itself is
// doubled, so that it still shows. No free letter: the text with its '&' doubled only.
// "Read parameters", taken "R" -> "Read &parameters".
QString withMnemonic(const QString& text, QString& taken);

// What a text with a mnemonic shows: "Read &parameters" -> "Read parameters", "A&&B" -> "A&B".
QString withoutMnemonic(const QString& text);

// The contrast ratio of two colours as WCAG defines it, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// The colour of the focus ring: at least 3:1 against the window's grounds.
QColor focusRingColour();

// Once per application: the focus ring that follows the keyboard focus into every window, and
// the accessible interfaces that give combo boxes their names and the bars their shown values.
void installApplicationWide();

// The name a screen reader hears for the tag count: the label, then the count shown.
QString countName(const QString& label, const QString& shownCount);

// What the window says of itself where the label table has no text: English in language 1,
// Traditional Chinese in languages 0 and 2 (the start-up language is Chinese).
QString inLanguage(uint32_t language, const char* english, const char* chinese);

// What button9 (optimise for the environment) does first, in language `language` (1 English;
// 0 and 2 Traditional Chinese): it writes the page's settings before it matches.
QString optimiseButtonPurpose(uint32_t language);

}  // namespace keyboard_access
