/*
 * Changes single controls on the settings page, with no reader connected, and checks what the
 * change does to the other controls. A new list choice acts through the window's own signal
 * handlers, while the Enter, Leave and Scroll handlers are called by the tests themselves. A box
 * test therefore keeps a fixed order: call Enter, type the text, call Leave, then look at what the
 * box shows. Each test starts with a fresh window, so the lists begin with their start-up
 * contents.
 */
#include <gtest/gtest.h>

#include "tests/support/workflow_fixture.h"

namespace quellmark::test {
namespace {

// Returns the items in list order, so a comparison also catches a missing, extra or misplaced
// entry.
QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int k = 0; k < box->count(); ++k) items << box->itemText(k);
    return items;
}

// The argument is a count, not the highest number: numbers(5) gives "0" to "4" and numbers(1)
// gives just "0".
QStringList numbers(int count) {
    QStringList items;
    for (int k = 0; k < count; ++k) items << QString::number(k);
    return items;
}

// Picks an item as a user does (an editable box's setCurrentText only types the text).
void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    // findText returns -1 for an unknown text. The assertion then leaves this helper but not the
    // calling test, which runs on with the old choice.
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
}

// The settings page's own rules need no reader; the window gets the test area.ini.
class PageControlsTest : public WorkflowTest {
protected:
    void SetUp() override { start(); }
};

// The format sets how many byte offsets comboBox3 offers, and the chosen byte offset sets how many
// bit offsets comboBox1 offers. A new format also puts both boxes back to "0".
TEST_F(PageControlsTest, WiegandFormatRebuildsTheOffsetLists) {
    choose(form_->comboBox5, "TID/WG66");
    EXPECT_EQ(itemsOf(form_->comboBox3), numbers(5));
    EXPECT_EQ(form_->comboBox3->currentText(), "0");
    EXPECT_EQ(itemsOf(form_->comboBox1), numbers(8));
    EXPECT_EQ(form_->comboBox1->currentText(), "0");
    EXPECT_FALSE(form_->comboBox8->isEnabled());

    // At the highest byte offset, 4 for WG66 and 9 for WG26, no room is left for a bit shift, so
    // "0" is the single bit offset.
    choose(form_->comboBox3, "4");
    EXPECT_EQ(itemsOf(form_->comboBox1), numbers(1));
    EXPECT_FALSE(form_->comboBox8->isEnabled());

    choose(form_->comboBox5, "EPC/WG26");
    EXPECT_EQ(itemsOf(form_->comboBox3), numbers(10));
    EXPECT_TRUE(form_->comboBox8->isEnabled());
    choose(form_->comboBox3, "9");
    EXPECT_EQ(itemsOf(form_->comboBox1), numbers(1));
    // One step below the highest offset brings all eight bit offsets back, so the short list must
    // be rebuilt and not just cut down.
    choose(form_->comboBox3, "8");
    EXPECT_EQ(itemsOf(form_->comboBox1), numbers(8));
}

// "Not output" has no offsets of its own. The five items of WG66 and the chosen "3" must stay,
// where another format would rebuild the list and reset it to "0".
TEST_F(PageControlsTest, NotOutputLeavesTheOffsetListsAndComboBox8) {
    choose(form_->comboBox5, "EPC/WG66");
    choose(form_->comboBox3, "3");
    choose(form_->comboBox5, "Not output");
    EXPECT_EQ(itemsOf(form_->comboBox3), numbers(5));
    EXPECT_EQ(form_->comboBox3->currentText(), "3");
    EXPECT_FALSE(form_->comboBox8->isEnabled());
}

TEST_F(PageControlsTest, WiegandHandlerIsHeldOffDuringARead) {
    // A nonzero n makes the format handler do nothing. The nine start-up items stay, where the
    // same choice with n at 0 leaves five.
    form_->n = 1;
    choose(form_->comboBox5, "TID/WG66");
    EXPECT_EQ(itemsOf(form_->comboBox3), numbers(9));
    form_->n = 0;
}

TEST_F(PageControlsTest, RegionOffersItsGroupLetters) {
    // Choosing a region must also put the group back to "A". The check is an EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    const auto groupsOf = [this](const QString& region) {
        form_->AreacomboBox->setCurrentText(region);
        EXPECT_EQ(form_->GroupcomboBox->currentText(), "A") << region.toStdString();
        return itemsOf(form_->GroupcomboBox);
    };
    EXPECT_EQ(groupsOf("USA"), (QStringList{"A", "B"}));
    EXPECT_EQ(groupsOf("Europe"), (QStringList{"A"}));
    const int australia = form_->AreacomboBox->findText("Australia");
    // The index is used on band below, and a -1 cast to size_t would become a huge index.
    ASSERT_GE(australia, 0);
    // Must be read before the region is chosen, because the choice itself raises this entry from 0
    // to 1.
    EXPECT_EQ(band[static_cast<size_t>(australia)], 0);
    EXPECT_EQ(groupsOf("Australia"), (QStringList{"A"}));  // no group count: one group
    EXPECT_EQ(band[static_cast<size_t>(australia)], 1);
}

// Enter remembers the text and Leave puts it back if the typed text is no item. The match is
// case-sensitive: "tid/wg34" is rejected although the list has "TID/WG34".
TEST_F(PageControlsTest, ListBoxesRestoreATextThatIsNoItem) {
    struct Case {
        QComboBox* box;
        void (MyForm::*enter)();
        void (MyForm::*leave)();
        QString typed;
    };
    const Case cases[] = {
        {form_->comboBox3, &MyForm::comboBox3_Enter, &MyForm::comboBox3_Leave, "12"},
        {form_->comboBox1, &MyForm::comboBox1_Enter, &MyForm::comboBox1_Leave, "9"},
        {form_->comboBox5, &MyForm::comboBox5_Enter, &MyForm::comboBox5_Leave, "tid/wg34"},
    };
    for (const auto& c : cases) {
        const QString before = c.box->currentText();
        (form_.get()->*c.enter)();
        c.box->setEditText(c.typed);
        (form_.get()->*c.leave)();
        EXPECT_EQ(c.box->currentText(), before) << c.box->objectName().toStdString();
    }
    // The counter-check: "5" is an item of comboBox3, so Leave must keep it.
    form_->comboBox3_Enter();
    form_->comboBox3->setEditText("5");
    form_->comboBox3_Leave();
    EXPECT_EQ(form_->comboBox3->currentText(), "5");
}

// With an empty list there is nothing to compare with, so Leave must not restore the old text.
TEST_F(PageControlsTest, BoxWithoutItemsKeepsAnyText) {
    form_->comboBox1->clear();
    form_->comboBox1_Enter();
    form_->comboBox1->setEditText("77");
    form_->comboBox1_Leave();
    EXPECT_EQ(form_->comboBox1->currentText(), "77");
}

// The box holds seconds, and the reader takes milliseconds in two bytes. 65.535 is 65535 ms, the
// largest value that fits; 65.536 is one too many, and "65535" would be that many seconds.
TEST_F(PageControlsTest, DelayBoxKeepsOnlyDelaysTheReaderCanTake) {
    const std::pair<QString, bool> cases[] = {
        {"2.5", true},    {"65.535", true}, {"0", true},    {"65.536", false},
        {"65535", false}, {"-1", false},    {"abc", false}, {"", false},
    };
    for (const auto& [typed, kept] : cases) {
        // Set before Enter, so "0.3" is the text to fall back to in each case, whatever the case
        // before left behind.
        form_->comboBox7->setEditText("0.3");
        form_->comboBox7_Enter();
        form_->comboBox7->setEditText(typed);
        form_->comboBox7_Leave();
        EXPECT_EQ(form_->comboBox7->currentText(), kept ? typed : "0.3") << typed.toStdString();
    }
}

// Bad input falls back to 9600, not to the previous rate: "abc" follows 115200 and still gives
// 9600. The box is rewritten too, so it agrees with baudrate_temp.
TEST_F(PageControlsTest, BaudRateBoxTakesPositiveNumbersOnly) {
    const std::tuple<QString, uint32_t, QString> cases[] = {
        {"115200", 115200, "115200"}, {"abc", 9600, "9600"},     {"0", 9600, "9600"},
        {"-1", 9600, "9600"},         {"19200", 19200, "19200"},
    };
    for (const auto& [typed, rate, shown] : cases) {
        form_->textBox4->setPlainText(typed);
        form_->textBox4_Leave();
        EXPECT_EQ(form_->baudrate_temp, rate) << typed.toStdString();
        EXPECT_EQ(form_->textBox4->toPlainText(), shown);
    }
}

// With RS485 off, the tags page shows messages 25 to 27 in its text boxes in place of tag data,
// and comboBox8 is blank.
TEST_F(PageControlsTest, Rs485ChoiceDecidesTheTagsPage) {
    form_->comboBox2->setCurrentText("Not output");
    EXPECT_FALSE(form_->Start->isEnabled());
    EXPECT_FALSE(form_->Stopbutton->isEnabled());
    EXPECT_FALSE(form_->comboBox8->isEnabled());
    EXPECT_EQ(form_->comboBox8->currentText(), "");
    EXPECT_EQ(form_->EPCtextBox->toPlainText().toStdString(),
              test_side_files::expectedMessageText(25));
    EXPECT_EQ(form_->TIDtextBox->text().toStdString(), test_side_files::expectedMessageText(26));
    EXPECT_EQ(form_->textBox8->text().toStdString(), test_side_files::expectedMessageText(27));

    form_->comboBox2->setCurrentText("TID");
    EXPECT_FALSE(form_->EPCtextBox->isEnabled());
    EXPECT_TRUE(form_->TIDtextBox->isEnabled());
    EXPECT_EQ(form_->TIDtextBox->text(), "");
    EXPECT_TRUE(form_->comboBox8->isEnabled());

    // Back to "Not output" first, because "TID" has enabled comboBox8. Without this step the last
    // check could not tell whether "EPC+TID" enables the box.
    form_->comboBox2->setCurrentText("Not output");
    form_->comboBox2->setCurrentText("EPC+TID");
    EXPECT_TRUE(form_->Start->isEnabled());
    EXPECT_TRUE(form_->Stopbutton->isEnabled());
    EXPECT_EQ(form_->comboBox8->currentText(), "WG 5:5");
    EXPECT_FALSE(form_->comboBox8->isEnabled());  // not re-enabled by EPC+TID
}

TEST_F(PageControlsTest, ScrollBarsEchoTheirValues) {
    form_->PowerBar->setValue(25);
    form_->PowerBar_Scroll();
    EXPECT_EQ(form_->Powerlabel->text(), "25");
    // The bar holds the sensitivity without its sign, and the label adds the minus: 75 shows as
    // "-75".
    form_->DbBar->setValue(75);
    form_->DbBar_Scroll();
    EXPECT_EQ(form_->Dblabel->text(), "-75");
}

}  // namespace
}  // namespace quellmark::test
