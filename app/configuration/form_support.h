#pragma once

// Control operations shared by the configuration workflows. Window thread only.

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <span>
#include <string_view>

#include <string>

class MyForm;

namespace configuration {

// Sets a combo box's text the way a user's choice would: a text equal to an item selects it
// (running the box's selection handler when the selection changes); an editable box shows any
// other text with no item selected; a drop-down list ignores it.
void setComboText(QComboBox* box, const QString& text);

// Replaces a combo box's items without selecting one and without running its handler; an
// editable box keeps the text it shows.
void replaceItems(QComboBox* box, const QStringList& items);

// The decimal numbers 0 .. count - 1 as items.
QStringList numberItems(int count);
// A list of choices as a combo box's items (kNewStyleWiegandChoices, ...).
QStringList choiceItems(std::span<const std::string_view> choices);

// The link status light: red is the red picture, green the label's own background.
void showRedLight(MyForm& form);
void showGreenLight(MyForm& form);
bool isRedLight(const MyForm& form);

// The tags page follows comboBox2's RS485 choice.
void applyTagPageRule(MyForm& form);

// Rebuilds comboBox3's and comboBox1's items for comboBox5's Wiegand choice, keeping their
// texts, and enables comboBox8 as the choice allows. Nothing for other choices.
void applyOffsetListRule(MyForm& form);

// area.ini's bytes as stored (Big5); empty when the file is missing.
std::string areaIniBytes(const MyForm& form);

}  // namespace configuration
