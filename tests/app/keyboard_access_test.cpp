// SPDX-License-Identifier: Apache-2.0
// The window with the keyboard alone and through Qt's accessibility tree: focus and tab order,
// the bars' keys, shortcuts that press only what the mouse could press, the dialogs' Enter and
// Escape, and a name on every control that takes the focus.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTabBar>
#include <QTest>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/configuration/form_support.h"
#include "app/keyboard_access.h"
#include "app/tags/tag_list_model.h"
#include "app/tuning/match_chart_window.h"
#include "reader/messages.h"
#include "tests/app/ui_test_fixture.h"

namespace quellmark::test {
namespace {

// The trimming repeats until neither a space nor a colon is left at either end: "COM Port: :"
// loses a colon, a space and another colon, and " : " shrinks to nothing. The full-width colon
// counts like the ASCII one and line breaks count as spaces, but an ampersand inside the text
// stays. An empty and a null QString compare equal, so the last two cases accept either.
TEST(NameFromLabel, DropsTheSurroundingSpacesAndTheClosingColon) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  標籤讀取計數:"), QStringLiteral("標籤讀取計數")},
        {QStringLiteral("   Card number:"), QStringLiteral("Card number")},
        {QStringLiteral("頻段："), QStringLiteral("頻段")},
        {QStringLiteral("←選擇韌體更新檔\n\n"), QStringLiteral("←選擇韌體更新檔")},
        {QStringLiteral("RS485:"), QStringLiteral("RS485")},
        {QStringLiteral("COM Port: :"), QStringLiteral("COM Port")},
        {QStringLiteral("dBm"), QStringLiteral("dBm")},
        {QStringLiteral("Byte&Bit"), QStringLiteral("Byte&Bit")},
        {QStringLiteral(" : "), QString()},
        {QString(), QString()},
    };
    for (const auto& [text, name] : cases) {
        EXPECT_EQ(keyboard_access::nameFromLabel(text), name) << text.toStdString();
    }
}

// An empty key sequence gives back the bare text, without a pair of empty brackets, so a control
// that has no shortcut can go through the same call.
TEST(WithShortcut, NamesTheKeysAfterTheText) {
    EXPECT_EQ(
        keyboard_access::withShortcut(QStringLiteral("連線"), QKeySequence(Qt::CTRL | Qt::Key_K)),
        QStringLiteral("連線 (Ctrl+K)"));
    EXPECT_EQ(keyboard_access::withShortcut(QStringLiteral("Write parameters"),
                                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)),
              QStringLiteral("Write parameters (Ctrl+Shift+W)"));
    EXPECT_EQ(keyboard_access::withShortcut(QStringLiteral("開始"), QKeySequence(Qt::Key_F5)),
              QStringLiteral("開始 (F5)"));
    EXPECT_EQ(keyboard_access::withShortcut(QStringLiteral("清除"), QKeySequence()),
              QStringLiteral("清除"));
}

// The window shown and active, as a person at the keyboard has it.
class KeyboardTest : public WindowTest {
protected:
    // ASSERT_TRUE needs a function that returns void, and when it fails it leaves open() alone:
    // the calling test still runs on. The wait matters because Qt hands shortcuts and the focus to
    // the active window.
    void open(bool withAreaIni = true, MyFormOptions options = {}) {
        makeWindow(withAreaIni, std::move(options));
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Five is the exact threshold: four presses leave the engineering controls hidden and the
    // fifth shows them. It works in one direction, since clicks made after they are shown change
    // nothing.
    void showEngineering() {
        for (int k = 0; k < 5; ++k) form->label11_Click();
    }
    // The page is found by ancestry, so a control nested in a group box is found too. A control
    // that is on no page leaves the current page as it is. The events are processed at the end so
    // that the page is really shown before a caller sets the focus on it.
    void showPageOf(QWidget* control) {
        for (int k = 0; k < form->tabControl1->count(); ++k) {
            if (form->tabControl1->widget(k)->isAncestorOf(control)) {
                form->tabControl1->setCurrentIndex(k);
            }
        }
        QApplication::processEvents();
    }
    // The control that has the focus; an editable combo box for its line edit.
    static QWidget* focused() {
        // Gives null when nothing has the focus, which tabCycleFrom takes as the end of the walk.
        QWidget* widget = QApplication::focusWidget();
        if (widget != nullptr && qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr) {
            return widget->parentWidget();
        }
        return widget;
    }
    // The names Tab visits from `first`, until it comes back to it.
    static std::vector<std::string> tabCycleFrom(QWidget* first) {
        // The start is recorded as the first name and the walk stops before recording it again, so
        // an expected list holds each stop once and begins with the starting widget.
        first->setFocus(Qt::TabFocusReason);
        std::vector<std::string> visited;
        // The limit ends the walk when Tab falls into a loop that leaves out the start, such as A,
        // B, C, B, C. The longest expected cycle has 30 names, so 100 steps are ample for a sound
        // order.
        for (int k = 0; k < 100; ++k) {
            QWidget* now = focused();
            if (now == nullptr) break;
            // At k = 0 the focus is on the start by design, so coming back to it counts as the end
            // from the second step on.
            if (k > 0 && now == first) break;
            visited.push_back(now->objectName().toStdString());
            // The key goes to the widget that really has the focus and not to `now`, because for
            // an editable combo box `now` is the box while its line edit receives the keys.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return visited;
    }
    // Keys reach the shortcuts of the active window; offscreen, a dialog that closed leaves
    // none active.
    void activate() {
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Sends the first chord of the sequence alone, so a shortcut of several chords can't be tested
    // with it. It activates the window first, since an earlier dialog may have left none active,
    // and returns after the workflow has ended, so a caller can check the outcome at once.
    void press(const QKeySequence& keys) {
        activate();
        const QKeyCombination combination = keys[0];
        QTest::keyClick(form.get(), combination.key(), combination.keyboardModifiers());
        driver.waitForWorkflowEnd();
    }
};

// The strip goes in front because the walk is started there; the rest is the order in which Tab
// must reach the controls of the page.
std::vector<std::string> pageCycle(std::vector<std::string> controls) {
    // Tab leaves the page for the tab strip (Qt's tab bar, which has no designer name).
    controls.insert(controls.begin(), "qt_tabwidget_tabbar");
    return controls;
}

// The plain cases have to come before the engineering ones, because the engineering controls stay
// shown in this window once they appear. A page that occurs in both groups proves where the extra
// controls join the order: on tabPage3, checkBox2 and checkBox3 come between label11 and button4,
// and button10 comes last.
TEST_F(KeyboardTest, TabVisitsEveryControlOfEachPageInRowOrder) {
    open();
    struct PageCase {
        const char* page;
        bool engineering;
        std::vector<std::string> order;
    };
    const PageCase cases[] = {
        {"tabPage4", false,
         pageCycle({"linkLabel1", "linkLabel2", "comboBox6", "button8", "button7", "button2"})},
        {"tabPage1", false,
         pageCycle({"COMPortcomboBox", "Connectionbutton", "AreacomboBox", "GroupcomboBox",
                    "PowerBar", "DbBar", "comboBox5", "comboBox7", "comboBox3", "comboBox1",
                    "comboBox2", "Loadbutton", "button3", "button9"})},
        {"tabPage2", false,
         pageCycle({"EPCtextBox", "TIDtextBox", "textBox8", "comboBox8", "Start", "Stopbutton"})},
        {"tabPage3", false, pageCycle({"textBox1", "button1", "label11", "button4", "button5"})},
        {"tagListPage", false,
         pageCycle({"tagListClearButton", "tagListExportButton", "tagListTable"})},
        {"tabPage4", true,
         pageCycle({"linkLabel1", "linkLabel2", "comboBox6", "button8", "button7", "button2",
                    "button11", "button12", "button13", "matchChartButton", "radioButton3",
                    "comboBox4", "button14", "button15", "textBox3", "textBox2"})},
        {"tabPage1", true,
         pageCycle(
             {"textBox4",   "COMPortcomboBox", "Connectionbutton", "AreacomboBox", "GroupcomboBox",
              "PowerBar",   "DbBar",           "checkBox4",        "checkBox1",    "comboBox10",
              "comboBox11", "comboBox9",       "comboBox12",       "comboBox5",    "comboBox7",
              "comboBox3",  "comboBox1",       "comboBox2",        "checkBox5",    "comboBox13",
              "comboBox14", "comboBox15",      "comboBox16",       "comboBox17",   "comboBox18",
              "comboBox19", "Loadbutton",      "button3",          "button9"})},
        {"tabPage3", true,
         pageCycle({"textBox1", "button1", "label11", "checkBox2", "checkBox3", "button4",
                    "button5", "button10"})},
    };
    for (const auto& c : cases) {
        // isVisible() is also false while the group's own page is behind another one, so the
        // clicks may be made again for a later case. That does no harm, as further clicks change
        // nothing.
        if (c.engineering && !form->groupBox1->isVisible()) showEngineering();
        form->tabControl1->setCurrentWidget(form->findChild<QWidget*>(QString::fromLatin1(c.page)));
        // Lets the newly chosen page be shown first; Tab passes over widgets that aren't visible.
        QApplication::processEvents();
        EXPECT_EQ(tabCycleFrom(form->tabControl1->tabBar()), c.order)
            << c.page << (c.engineering ? " with the engineering controls" : "");
    }
}

struct BarKey {
    Qt::Key key;
    int value;
};

// Up raises the value and Down lowers it on both bars, while Home goes to the smallest and End to
// the largest value that the keys reach. PowerBar pages by 5 (29 to 24) and stops at 0 and 30.
// DbBar pages by 6 (85 to 79, 49 to 55) and stops at 49 and 85, though its accessible range
// reaches 90. Each list is one running sequence, so a key's expected value depends on the keys
// before it.
TEST_F(KeyboardTest, BarsMoveWithTheArrowAndPageKeysThroughTheirScrollHandlers) {
    open();
    showPageOf(form->PowerBar);
    struct BarCase {
        QScrollBar* bar;
        QLabel* shown;
        // Turns the bar's value into the label's text. DbBar holds positive numbers and its label
        // puts the minus in front, so 79 is shown as "-79".
        std::function<QString(int)> text;
        std::vector<BarKey> keys;
    };
    const BarCase cases[] = {
        {form->PowerBar,
         form->Powerlabel,
         [](int v) { return QString::number(v); },
         {{Qt::Key_Down, 29},
          {Qt::Key_PageDown, 24},
          {Qt::Key_PageUp, 29},
          {Qt::Key_Up, 30},
          {Qt::Key_Up, 30},
          {Qt::Key_PageUp, 30},
          {Qt::Key_Home, 0},
          {Qt::Key_Right, 1},
          {Qt::Key_Left, 0},
          {Qt::Key_End, 30}}},
        {form->DbBar,
         form->Dblabel,
         [](int v) { return QStringLiteral("-%1").arg(v); },
         {{Qt::Key_Up, 85},
          {Qt::Key_PageDown, 79},
          {Qt::Key_Down, 78},
          {Qt::Key_Home, 49},
          {Qt::Key_PageUp, 55},
          {Qt::Key_End, 85}}},
    };
    for (const auto& c : cases) {
        c.bar->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), c.bar);
        for (const auto& [key, value] : c.keys) {
            // Emptying the label proves that the handler ran for this key. At PowerBar's upper end
            // a second Up leaves the value at 30, yet the label must be filled with "30" again, so
            // the update can't hang on a change of value alone.
            c.shown->clear();
            QTest::keyClick(c.bar, key);
            EXPECT_EQ(c.bar->value(), value) << c.bar->objectName().toStdString() << " key " << key;
            // The label may be written after keyClick returns, so the test waits for it, while the
            // value itself is checked at once.
            EXPECT_TRUE(driver.waitUntil([&] { return c.shown->text() == c.text(value); }))
                << c.bar->objectName().toStdString() << " key " << key << ": the label shows "
                << c.shown->text().toStdString();
        }
    }
}

// The single extra port name is what a refresh puts into the emptied list, so a count of 1 means
// that the key refreshed it and 0 that it did not. F4, Alt+Down and Space open the list. Down
// alone and a letter leave it closed and must not look for ports.
TEST_F(KeyboardTest, OpeningThePortListByKeyboardRefreshesItAsThePressOfTheMouseDoes) {
    MyFormOptions options;
    options.extraPortNames = {QStringLiteral("/dev/pts/quellmark-k")};
    open(true, std::move(options));
    showPageOf(form->COMPortcomboBox);
    struct ListKey {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool refreshes;
    };
    const ListKey cases[] = {{Qt::Key_F4, Qt::NoModifier, true},
                             {Qt::Key_Down, Qt::AltModifier, true},
                             {Qt::Key_Space, Qt::NoModifier, true},
                             {Qt::Key_Down, Qt::NoModifier, false},
                             {Qt::Key_A, Qt::NoModifier, false}};
    for (const auto& c : cases) {
        // Emptied for each key, so that the entry from the previous case can't pass for a refresh.
        form->COMPortcomboBox->clear();
        form->COMPortcomboBox->setFocus();
        QTest::keyClick(form->COMPortcomboBox, c.key, c.modifiers);
        EXPECT_EQ(form->COMPortcomboBox->count(), c.refreshes ? 1 : 0) << "key " << c.key;
        // An open popup would take the next case's key itself, so it is closed before the loop
        // goes on.
        form->COMPortcomboBox->hidePopup();
    }
}

TEST_F(KeyboardTest, EnterOnAFocusedLinkLabelOpensTheMakersSite) {
    open();
    for (QLabel* link : {form->linkLabel1, form->linkLabel2}) {
        // Emptied for each link, so that a count of 1 means that this Return opened one address,
        // neither none nor the same one twice.
        opened.clear();
        link->setFocus(Qt::TabFocusReason);
        QTest::keyClick(link, Qt::Key_Return);
        EXPECT_EQ(opened.size(), 1u) << link->objectName().toStdString();
    }
}

struct ShortcutCase {
    const char* button;
    QKeySequence keys;
};

// Each button's key clicks it (and so runs its handler) while the button could be clicked, and
// nothing happens while it could not: another page in front, the button or the window disabled.
TEST_F(KeyboardTest, ShortcutsPressTheirButtonOnlyWhileTheMouseCouldClickIt) {
    // The engineering controls are needed because button12 is among the buttons under test, and
    // the mouse can't click a hidden button.
    open();
    showEngineering();
    form->button6->show();
    // Pages share keys: Ctrl+O belongs to button8 and button1, Ctrl+E to button12 and
    // tagListExportButton, F6 to Stopbutton and button4. The page in front decides which button
    // gets the press, so a new shortcut must be unique within its page and not in the whole
    // window.
    const ShortcutCase cases[] = {
        {"button8", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"button7", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"button12", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"Connectionbutton", QKeySequence(Qt::CTRL | Qt::Key_K)},
        {"Loadbutton", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"button3", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)},
        {"Start", QKeySequence(Qt::Key_F5)},
        {"Stopbutton", QKeySequence(Qt::Key_F6)},
        {"button1", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"button5", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U)},
        {"button4", QKeySequence(Qt::Key_F6)},
        {"tagListExportButton", QKeySequence(Qt::CTRL | Qt::Key_E)},
    };
    for (const auto& c : cases) {
        auto* button = form->findChild<QAbstractButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        // The count runs on through all four steps of a case: the first press makes it 1, and each
        // later press, made under a condition that forbids the click, must leave it at 1.
        int clicks = 0;
        const auto counted =
            QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
        const std::string what = std::string(c.button) + " " + c.keys.toString().toStdString();

        showPageOf(button);
        press(c.keys);
        EXPECT_EQ(clicks, 1) << what << " with its page in front";
        EXPECT_TRUE(button->toolTip().endsWith(
            QStringLiteral("(%1)").arg(c.keys.toString(QKeySequence::NativeText))))
            << what << ": tooltip " << button->toolTip().toStdString();

        // The remainder wraps from the last page to the first, so a button on the last page also
        // gets another page in front of it.
        form->tabControl1->setCurrentIndex((form->tabControl1->currentIndex() + 1) %
                                           form->tabControl1->count());
        QApplication::processEvents();
        press(c.keys);
        EXPECT_EQ(clicks, 1) << what << " with another page in front";

        showPageOf(button);
        // Each step undoes its change before the next one. Were the button left disabled, the step
        // with the disabled window would pass without testing the window at all.
        button->setEnabled(false);
        press(c.keys);
        EXPECT_EQ(clicks, 1) << what << " with the button disabled";
        button->setEnabled(true);

        form->setEnabled(false);
        press(c.keys);
        EXPECT_EQ(clicks, 1) << what << " with the window disabled";
        form->setEnabled(true);
        // The lambda holds a reference to this round's `clicks`. A later case may click the same
        // button again through a shared key, and that would write to a variable that no longer
        // exists.
        QObject::disconnect(counted);
    }
}

// Qt's digit keys have consecutive codes, so adding the page index to Key_1 gives the right key:
// page 2 is Ctrl+3.
TEST_F(KeyboardTest, CtrlAndADigitShowsThatPageUnlessTheWindowIsDisabled) {
    open();
    for (int page = 0; page < 5; ++page) {
        press(QKeySequence(
            QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(Qt::Key_1 + page))));
        EXPECT_EQ(form->tabControl1->currentIndex(), page);
    }
    // The loop leaves page 4 in front. Ctrl+2 would bring up page 1, so an index that is still 4
    // shows that the disabled window ignored the key.
    form->setEnabled(false);
    press(QKeySequence(Qt::CTRL | Qt::Key_2));
    EXPECT_EQ(form->tabControl1->currentIndex(), 4);
}

// Every interface of the tree below `root` that takes the focus, with what names it.
void collectFocusable(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& found,
                      int depth = 0) {
    // The depth limit keeps the recursion finite even if the tree should lead back to itself. A
    // child may be null, and the check here covers that for the root and for each level below it.
    if (root == nullptr || depth > 30) return;
    if (root->state().focusable) found.push_back(root);
    for (int k = 0; k < root->childCount(); ++k) collectFocusable(root->child(k), found, depth + 1);
}

// Builds the text for a failure message. The class name stands in when the object has no name, and
// the parent's name helps to find it. An interface without an object, which Qt allows for parts of
// a widget, gives an empty text.
std::string describe(QAccessibleInterface* node) {
    QObject* object = node->object();
    std::string text = object != nullptr ? object->objectName().toStdString() : std::string();
    if (object != nullptr && text.empty()) text = object->metaObject()->className();
    if (object != nullptr && object->parent() != nullptr) {
        text += " in " + object->parent()->objectName().toStdString();
    }
    return text;
}

TEST_F(KeyboardTest, EveryFocusableControlHasAnAccessibleNameInEveryLanguage) {
    // Both kinds of window are tried because the label texts depend on area.ini, and a control
    // must not lose its name when the file is absent.
    for (const bool withAreaIni : {true, false}) {
        open(withAreaIni);
        showEngineering();
        form->button6->show();
        for (int language = 0; language < 3; ++language) {
            form->comboBox6->setCurrentIndex(language);
            for (int page = 0; page < form->tabControl1->count(); ++page) {
                form->tabControl1->setCurrentIndex(page);
                // Collected afresh for each page and language. The pointers aren't owned here and
                // are good only as long as the widgets behind them, so they must not be kept past
                // form.reset().
                std::vector<QAccessibleInterface*> focusable;
                collectFocusable(QAccessible::queryAccessibleInterface(form.get()), focusable);
                // Guards against an empty pass: if the walk found few or no interfaces, the loop
                // below would check next to nothing and still succeed.
                EXPECT_GT(focusable.size(), 60u);
                for (QAccessibleInterface* node : focusable) {
                    // Trimmed first, so a name made of spaces alone counts as missing.
                    EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty())
                        << describe(node) << (withAreaIni ? "" : " without area.ini")
                        << ", language " << language << ", page " << page;
                }
            }
        }
        // The first window has to go before open() builds the next one, so that the second round
        // starts from a new form.
        form.reset();
    }
}

TEST_F(KeyboardTest, NamesFollowTheLabelsLanguageAndTheBuddiesPointAtTheirControls) {
    open();
    struct Named {
        QWidget* control;
        int label;
    };
    // The number picks a text of the side file and is not the number in a label widget's name:
    // PowerBar takes its name from text 5, while the label that points at it is label8.
    const Named named[] = {{form->AreacomboBox, 7}, {form->PowerBar, 5},   {form->DbBar, 6},
                           {form->comboBox7, 12},   {form->comboBox8, 27}, {form->textBox1, 30}};
    // Names are compared after each switch, so a name set once when the window was built would
    // fail in the next language whose text differs.
    for (int language = 0; language < 3; ++language) {
        form->comboBox6->setCurrentIndex(language);
        for (const auto& [control, number] : named) {
            EXPECT_EQ(control->accessibleName(),
                      keyboard_access::nameFromLabel(label(number, language)))
                << control->objectName().toStdString() << " language " << language;
        }
        EXPECT_EQ(form->Connectionbutton->toolTip(),
                  keyboard_access::nameFromLabel(label(4, language)) + QStringLiteral(" (Ctrl+K)"));
    }
    // A buddy is what Qt follows from a label to its control, so these pairs also decide where a
    // label's Alt letter puts the focus.
    EXPECT_EQ(form->label8->buddy(), form->PowerBar);
    EXPECT_EQ(form->label9->buddy(), form->DbBar);
    EXPECT_EQ(form->label4->buddy(), form->COMPortcomboBox);
    EXPECT_EQ(form->label29->buddy(), form->EPCtextBox);
    EXPECT_EQ(form->EPCtextBox->accessibleName(), QStringLiteral("EPC"));
    // Unlabelled controls say what they are for.
    for (QWidget* unlabelled : std::initializer_list<QWidget*>{
             form->button6, form->comboBox6, form->comboBox10, form->comboBox13, form->button12,
             form->button11, form->button13, form->checkBox4, form->checkBox2, form->pictureBox1}) {
        EXPECT_FALSE(unlabelled->toolTip().isEmpty()) << unlabelled->objectName().toStdString();
        EXPECT_FALSE(unlabelled->accessibleDescription().isEmpty())
            << unlabelled->objectName().toStdString();
    }
}

TEST_F(KeyboardTest, NoControlTextChanges) {
    open();
    std::vector<std::pair<QAbstractButton*, QString>> texts;
    // findChildren also goes through nested widgets, so the buttons inside group boxes are
    // included. Their texts are kept by pointer and compared after the second run.
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
        texts.emplace_back(button, button->text());
        EXPECT_FALSE(button->text().contains(QLatin1Char('&')))
            << button->objectName().toStdString();
    }
    // Running it once more on a finished window must leave the button texts as they are, since it
    // may set names, tooltips and descriptions but not what the buttons show.
    form->applyAccessibleTexts();
    for (const auto& [button, text] : texts) EXPECT_EQ(button->text(), text);
}

// The dialogs on their own, with no driver answering them.
class DialogKeysTest : public ::testing::Test {
protected:
    // Qt needs an application object before the first widget, and the tests of this class build
    // their dialogs directly.
    void SetUp() override { application(); }
    // Uses show() and not a modal exec(), which would block here until the dialog closed and leave
    // no chance to send it a key. The text is set first, as the dialog would be filled in normal
    // use.
    template <typename Dialog>
    void showActive(Dialog& dialog) {
        dialog.showText(QStringLiteral("title"), QStringLiteral("text"));
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
};

TEST_F(DialogKeysTest, EnterIsYesAndEscapeIsNoInTheYesNoQuestion) {
    struct Case {
        Qt::Key key;
        bool before;
        bool answer;
    };
    // The flag starts as the opposite of the expected answer, so the check proves that the key
    // wrote it: Escape starts from true and must end at false.
    for (const Case c : {Case{Qt::Key_Return, false, true}, Case{Qt::Key_Enter, false, true},
                         Case{Qt::Key_Escape, true, false}}) {
        MyForm3 dialog;
        dialog.check_temp_value = c.before;
        showActive(dialog);
        QTest::keyClick(&dialog, c.key);
        EXPECT_FALSE(dialog.isVisible()) << "key " << c.key;
        EXPECT_EQ(dialog.check_temp_value, c.answer) << "key " << c.key;
    }
}

TEST_F(DialogKeysTest, EnterAndEscapeCloseTheOkDialogAndTheHelpPicture) {
    // Both dialogs are built anew for each key, because the key before has already closed them.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        MyForm2 ok;
        showActive(ok);
        QTest::keyClick(&ok, key);
        EXPECT_FALSE(ok.isVisible()) << "key " << key;

        MyForm1 help;
        help.show();
        QApplication::setActiveWindow(&help);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
        QTest::keyClick(&help, key);
        EXPECT_FALSE(help.isVisible()) << "key " << key;
    }
}

// Cancel is hidden unless someone shows it. Without it Escape must do nothing, neither close the
// dialog nor set the flag, because the running work can't be stopped. With button1 shown, Escape
// closes the dialog and sets check_temp_value, which stands for "cancelled" here.
TEST_F(DialogKeysTest, EscapeInTheProgressDialogCancelsOnlyWhenCancelIsShown) {
    MyForm4 plain;
    showActive(plain);
    QTest::keyClick(&plain, Qt::Key_Escape);
    EXPECT_TRUE(plain.isVisible());
    EXPECT_FALSE(plain.check_temp_value);

    MyForm4 cancellable;
    cancellable.button1->show();
    showActive(cancellable);
    QTest::keyClick(&cancellable, Qt::Key_Escape);
    EXPECT_FALSE(cancellable.isVisible());
    EXPECT_TRUE(cancellable.check_temp_value);
}

TEST_F(KeyboardTest, EscapeClosesTheChartWindowAndCtrlEExportsItsPicture) {
    open();
    showEngineering();
    form->matchChartButton_Click();
    MatchChartWindow* chart = form->matchChartWindow;
    ASSERT_NE(chart, nullptr);
    QApplication::setActiveWindow(chart);
    ASSERT_TRUE(QTest::qWaitForWindowActive(chart));
    // Counted beforehand so that the check asks for exactly one more request, whatever the driver
    // has recorded so far.
    const auto asked = driver.fileRequests().size();
    QTest::keyClick(chart, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(driver.fileRequests().size(), asked + 1) << "Ctrl+E did not ask where to save";
    EXPECT_TRUE(chart->exportPngButton->toolTip().endsWith(QStringLiteral("(Ctrl+E)")));
    // Escape comes last because it closes the window. The pointer is read afterwards, so closing
    // must hide the chart window and not delete it.
    QTest::keyClick(chart, Qt::Key_Escape);
    EXPECT_FALSE(chart->isVisible());
}

}  // namespace
}  // namespace quellmark::test

namespace quellmark::test {
namespace {

// The order of the two colours doesn't matter, and equal colours give 1. White has luminance 1 and
// black 0, so the ratio is 1.05 / 0.05 = 21. Pure blue has 0.0722, which gives 1.05 / 0.1222 =
// 8.59.
TEST(ContrastRatio, FollowsTheLuminanceFormula) {
    struct Case {
        QColor a;
        QColor b;
        double ratio;
    };
    const Case cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::black, 21.0},
        {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
        {QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80), 1.0},
        {QColor(0x00, 0x00, 0xff), Qt::white, 8.59},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(keyboard_access::contrastRatio(c.a, c.b), c.ratio, 0.01)
            << c.a.name().toStdString() << " on " << c.b.name().toStdString();
    }
}

// The count is trimmed before it is added, so "17 " becomes ": 17". A count that is blank after
// trimming leaves the label alone, without a dangling colon.
TEST(CountName, PutsTheShownCountAfterTheLabel) {
    EXPECT_EQ(keyboard_access::countName(QStringLiteral("Tag read count"), QStringLiteral("17 ")),
              QStringLiteral("Tag read count: 17"));
    EXPECT_EQ(keyboard_access::countName(QStringLiteral("標籤讀取計數"), QStringLiteral(" ")),
              QStringLiteral("標籤讀取計數"));
}

TEST_F(KeyboardTest, F1ShowsTheOffsetHelpWhereItsButtonIsShownAndTheKeysElsewhere) {
    open();
    struct Case {
        int page;
        bool helpButton;
        int language;
        ShownDialog::Kind kind;
        const char* title;
    };
    // Two things must hold for the offset help: button6 is shown and its page, 1, is in front. The
    // case with page 0 and the button shown still gets the list of keys. Language 1 has the
    // English title and both others have the Chinese one.
    const Case cases[] = {
        {1, true, 1, ShownDialog::Kind::Help, "Byte&Bit offset help"},
        {1, true, 0, ShownDialog::Kind::Help, "Byte&Bit位移幫助"},
        {1, false, 1, ShownDialog::Kind::StandardNote, "Keys"},
        {0, true, 1, ShownDialog::Kind::StandardNote, "Keys"},
        {3, false, 0, ShownDialog::Kind::StandardNote, "按鍵"},
        {2, false, 2, ShownDialog::Kind::StandardNote, "按鍵"},
    };
    for (const auto& c : cases) {
        form->comboBox6->setCurrentIndex(c.language);
        form->button6->setVisible(c.helpButton);
        form->tabControl1->setCurrentIndex(c.page);
        // The driver's record grows through the loop, so each press is checked against the length
        // just before it, and the last entry is then the dialog of this press.
        const auto before = driver.shown().size();
        press(QKeySequence(Qt::Key_F1));
        ASSERT_EQ(driver.shown().size(), before + 1) << "page " << c.page;
        const ShownDialog& shown = driver.shown().back();
        EXPECT_EQ(shown.kind, c.kind) << "page " << c.page;
        EXPECT_EQ(shown.title, QString::fromUtf8(c.title)) << "page " << c.page;
        if (c.kind == ShownDialog::Kind::StandardNote) {
            EXPECT_TRUE(shown.text.contains(QStringLiteral("Ctrl+Shift+E")));
            EXPECT_TRUE(shown.text.contains(QStringLiteral("Ctrl+K")));
        }
    }
}

TEST_F(KeyboardTest, TheEngineeringControlsShowOnlyWhenAskedByKeyboard) {
    open();
    form->tabControl1->setCurrentWidget(form->tabPage3);
    QApplication::processEvents();
    form->label11->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), form->label11);
    // Return, Space and the keypad's Enter all count towards the same five presses, so mixing them
    // must still leave the controls hidden after the fourth.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(form->label11, key);
    }
    EXPECT_FALSE(form->button10->isVisible()) << "four presses";
    EXPECT_TRUE(form->label11->accessibleDescription().contains(QStringLiteral("Ctrl+Shift+E")));
    QTest::keyClick(form->label11, Qt::Key_Return);
    EXPECT_TRUE(form->button10->isVisible()) << "the fifth press";

    // The engineering controls can't be hidden again by a press, so the shortcut needs a new
    // window in which they start out hidden.
    form.reset();
    open();
    // isHidden() tells whether the widget itself was hidden. isVisible() would also be false for a
    // control that merely sits on a page behind the current one, and these four are not looked at
    // with their pages in front.
    for (QWidget* hidden : std::initializer_list<QWidget*>{form->button10, form->groupBox1,
                                                           form->groupBox2, form->textBox4}) {
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    }
    form->setEnabled(false);
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    EXPECT_TRUE(form->button10->isHidden()) << "with the window disabled";
    form->setEnabled(true);
    // From any page, whatever has the focus there.
    form->tabControl1->setCurrentWidget(form->tagListPage);
    activate();
    // The table is the hard case: it handles keys itself, and on this page Ctrl+E without Shift is
    // the export button's key. Ctrl+Shift+E must get past both.
    form->tagListTable->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->tagListTable, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    for (QWidget* shown : std::initializer_list<QWidget*>{form->button10, form->groupBox1,
                                                          form->groupBox2, form->textBox4}) {
        EXPECT_FALSE(shown->isHidden()) << shown->objectName().toStdString();
    }
    // Later clicks change nothing, as after the fifth click.
    form->label11_Click();
    EXPECT_FALSE(form->button10->isHidden());
}

TEST_F(KeyboardTest, TheFocusComesBackToTheButtonThatStartedTheWorkflow) {
    open();
    showPageOf(form->Connectionbutton);
    // By the mouse: the click gives the button the focus, the workflow takes it away.
    form->Connectionbutton->setFocus(Qt::MouseFocusReason);
    form->Connectionbutton->click();
    driver.waitForWorkflowEnd();
    // Stops here if no dialog came up, since back() on an empty record would be invalid.
    ASSERT_GT(driver.shown().size(), 0u);
    EXPECT_EQ(driver.shown().back().message, messages::kNoPortChosen);
    // The form's own focusWidget() is asked because the application's is null while no window is
    // active, as can happen after a dialog closes. The focus may come back a little later than the
    // workflow ends, hence the wait.
    EXPECT_TRUE(driver.waitUntil([&] { return form->focusWidget() == form->Connectionbutton; }))
        << "focus on "
        << (form->focusWidget() ? form->focusWidget()->objectName().toStdString()
                                : std::string("nothing"));
    // By the shortcut, from another control.
    form->AreacomboBox->setFocus(Qt::TabFocusReason);
    press(QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_TRUE(driver.waitUntil([&] { return form->focusWidget() == form->Connectionbutton; }));
}

TEST_F(KeyboardTest, TheFocusRingSurroundsTheFocusedControlInAColourThatStandsOut) {
    open();
    showPageOf(form->Connectionbutton);
    // Looks the ring up by object name among all widgets, since the form offers no pointer to it
    // here. Null means that no ring is visible at the moment.
    const auto ring = [] {
        QWidget* found = nullptr;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (widget->objectName() == QLatin1String("focusRing") && widget->isVisible()) {
                found = widget;
            }
        }
        return found;
    };
    for (QWidget* control : std::initializer_list<QWidget*>{form->Connectionbutton, form->PowerBar,
                                                            form->AreacomboBox, form->comboBox5}) {
        control->setFocus(Qt::TabFocusReason);
        // The ring is a sibling of the control, in the same coordinates, and reaches 3 pixels past
        // each edge: a control at (10, 20) of 80 by 24 has its ring at (7, 17) of 86 by 30. It
        // follows the focus with some delay, so the test waits.
        ASSERT_TRUE(driver.waitUntil([&] {
            return ring() != nullptr && ring()->parentWidget() == control->parentWidget() &&
                   ring()->geometry() == control->geometry().adjusted(-3, -3, 3, 3);
        })) << control->objectName().toStdString();
        // The ring is drawn over the parent and not over the control, so the parent's window
        // colour is what it has to stand out from. The ratio must be at least 3.
        const QColor ground = control->parentWidget()->palette().color(QPalette::Window);
        EXPECT_GE(keyboard_access::contrastRatio(keyboard_access::focusRingColour(), ground), 3.0);
    }
    QTabBar* tabs = form->tabControl1->tabBar();
    tabs->setFocus(Qt::TabFocusReason);
    // The focus stays on the tab bar while the page changes, so the ring must follow the current
    // tab and not only changes of focus. Here it is a child of the tab bar and lies within the
    // tab's rectangle, which can't grow outwards.
    for (const int page : {1, 2}) {
        form->tabControl1->setCurrentIndex(page);
        EXPECT_TRUE(driver.waitUntil([&] {
            return ring() != nullptr && ring()->parentWidget() == tabs &&
                   tabs->tabRect(page).contains(ring()->geometry());
        })) << "tab "
            << page;
        const QColor ground = tabs->palette().color(QPalette::Button);
        EXPECT_GE(keyboard_access::contrastRatio(keyboard_access::focusRingColour(), ground), 3.0);
    }
    // Disabling the window takes the focus from its controls, and the ring must go with it.
    form->setEnabled(false);
    EXPECT_TRUE(driver.waitUntil([&] { return ring() == nullptr; })) << "no focus, no ring";
}

TEST_F(KeyboardTest, TabEntersAndLeavesTheTagListInOneStep) {
    open();
    form->tabControl1->setCurrentWidget(form->tagListPage);
    const tags::Millis now = tags::wallClockNow();
    // Two different lines, because the arrow key needs a second row to move to.
    const std::vector<tags::FedLine> lines{
        {"E2003412B802011517701234E28011052000745A0D1B0AFE", now},
        {"300833B2DDD9014000000001E2801105200074560D1B0B01", now}};
    form->tagListModel->addLines(lines, now);
    QApplication::processEvents();
    ASSERT_GT(form->tagListModel->rowCount(), 1);
    form->tagListExportButton->setFocus(Qt::TabFocusReason);
    // One Tab must lead from the button before the table into it, and one Tab must lead out again.
    // If the table used Tab to step from cell to cell, the last check would still find the focus
    // inside.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form->tagListTable);
    QTest::keyClick(form->tagListTable, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), form->tagListTable) << "the arrows stay inside";
    QTest::keyClick(form->tagListTable, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), form->tagListTable);
}

QAccessibleInterface* accessibleOf(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

TEST_F(KeyboardTest, CombosAndBarsAreNamedByTheirLabelsAndAnnounceTheirValuesApart) {
    open();
    // English is chosen before the cases are built, because the expected names are worked out in
    // language 1.
    form->comboBox6->setCurrentIndex(1);
    struct Case {
        QWidget* control;
        QString name;
        QString value;
    };
    // The values are set first so that the announced texts are known: DbBar holds 75 and must say
    // "-75 dBm", while PowerBar holds 30 and says it without a sign.
    form->DbBar->setValue(75);
    form->PowerBar->setValue(30);
    const Case cases[] = {
        {form->comboBox6, QStringLiteral("Language"), QStringLiteral("English")},
        {form->comboBox13, QStringLiteral("Gen2: link frequency"), QStringLiteral("256KHz")},
        {form->comboBox11, QStringLiteral("Wiegand report: format"), QStringLiteral("WG34")},
        {form->AreacomboBox, keyboard_access::nameFromLabel(label(7, 1)),
         form->AreacomboBox->currentText()},
        {form->PowerBar, keyboard_access::nameFromLabel(label(5, 1)), QStringLiteral("30 dBm")},
        {form->DbBar, keyboard_access::nameFromLabel(label(6, 1)), QStringLiteral("-75 dBm")},
    };
    for (const auto& c : cases) {
        QAccessibleInterface* node = accessibleOf(c.control);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->text(QAccessible::Name), c.name) << c.control->objectName().toStdString();
        EXPECT_EQ(node->text(QAccessible::Value), c.value) << c.control->objectName().toStdString();
    }
    // The accessible side turns the sign round, which also swaps the ends: the bar's 49 to 90
    // becomes -90 to -49. Setting -60 has to be turned back to 60 for the bar, and the label must
    // follow as it does for a key. PowerBar is passed through unchanged.
    QAccessibleValueInterface* db = accessibleOf(form->DbBar)->valueInterface();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->currentValue().toInt(), -75);
    EXPECT_EQ(db->minimumValue().toInt(), -90);
    EXPECT_EQ(db->maximumValue().toInt(), -49);
    EXPECT_EQ(form->DbBar->minimum(), 49) << "the bar's own range stays";
    db->setCurrentValue(-60);
    EXPECT_EQ(form->DbBar->value(), 60);
    EXPECT_TRUE(driver.waitUntil([&] { return form->Dblabel->text() == QStringLiteral("-60"); }));
    EXPECT_EQ(accessibleOf(form->PowerBar)->valueInterface()->currentValue().toInt(), 30);
    // The list stays reachable below its box.
    QAccessibleInterface* language = accessibleOf(form->comboBox6);
    // The list is the last child of the combo box's interface. An interface that replaces Qt's own
    // must keep it there, or a screen reader couldn't reach the entries.
    EXPECT_EQ(language->child(language->childCount() - 1)->object(), form->comboBox6->view());
}

TEST_F(KeyboardTest, TheLinkLightAndTheTagCountSayTheirStateInTheWindowsLanguage) {
    open();
    struct Case {
        int language;
        const char* off;
        const char* on;
    };
    for (const Case c : {Case{0, "未連線", "已連線"}, Case{1, "Not connected", "Connected"},
                         Case{2, "未連線", "已連線"}}) {
        // The language is set before the light, so both names are checked in the language that is
        // in force when the light changes.
        form->comboBox6->setCurrentIndex(c.language);
        configuration::showRedLight(*form);
        EXPECT_EQ(form->pictureBox1->accessibleName(), QString::fromUtf8(c.off));
        configuration::showGreenLight(*form);
        EXPECT_EQ(form->pictureBox1->accessibleName(), QString::fromUtf8(c.on));
        form->SetImage();
    }
    form->comboBox6->setCurrentIndex(1);
    configuration::showRedLight(*form);
    EXPECT_EQ(form->pictureBox1->accessibleName(), QStringLiteral("Not connected"));

    const QString countLabel = keyboard_access::nameFromLabel(label(25, 1));
    form->Countlabel->setText(QStringLiteral("12 "));
    // The name lags behind the text on purpose of the timer: right after setText it is still the
    // bare label, and within about a second the tick turns "12 " into ": 12". The limit of 3000 ms
    // leaves room for more than one tick of 1000 ms.
    EXPECT_EQ(form->Countlabel->accessibleName(), countLabel) << "not before the next second";
    EXPECT_EQ(form->countNameTimer->interval(), 1000);
    EXPECT_TRUE(form->countNameTimer->isActive());
    EXPECT_TRUE(driver.waitUntil(
        [&] { return form->Countlabel->accessibleName() == countLabel + QStringLiteral(": 12"); },
        std::chrono::milliseconds(3000)));
}

TEST_F(KeyboardTest, NamesAreUniqueOnEveryPageAndDescriptionsFollowTheLanguage) {
    open();
    showEngineering();
    form->button6->show();
    for (int language = 0; language < 3; ++language) {
        form->comboBox6->setCurrentIndex(language);
        for (int page = 0; page < form->tabControl1->count(); ++page) {
            QWidget* shown = form->tabControl1->widget(page);
            // A new map for each page, so two controls may share a name as long as they are on
            // different pages.
            std::map<QString, std::string> names;
            for (QWidget* control : shown->findChildren<QWidget*>()) {
                // A combo box's line edit and list (a popup window of its own) take its name.
                if (control->focusPolicy() == Qt::NoFocus || control->accessibleName().isEmpty() ||
                    control->window() != form.get() ||
                    qobject_cast<QComboBox*>(control->parentWidget()) != nullptr) {
                    continue;
                }
                // emplace doesn't replace an entry that is already there: `fresh` is then false
                // and `at` points to the control that had the name first, which lets the message
                // name both.
                const auto [at, fresh] =
                    names.emplace(control->accessibleName(), control->objectName().toStdString());
                EXPECT_TRUE(fresh)
                    << control->objectName().toStdString() << " and " << at->second << ": "
                    << control->accessibleName().toStdString() << ", language " << language;
            }
        }
        const bool english = language == 1;
        EXPECT_EQ(form->comboBox6->accessibleName(),
                  english ? QStringLiteral("Language") : QStringLiteral("語言"));
        // The word must be present in English and absent in the other two languages, so a
        // description left over from the previous language fails in either direction.
        EXPECT_EQ(form->button10->accessibleDescription().contains(QStringLiteral("Erases")),
                  english);
        EXPECT_FALSE(form->f2->pictureBox5->accessibleName().isEmpty());
        EXPECT_FALSE(form->f2->pictureBox5->accessibleDescription().isEmpty());
    }
    EXPECT_NE(form->checkBox3->accessibleName(), form->button10->accessibleName());
}

}  // namespace
}  // namespace quellmark::test

namespace quellmark::test {
namespace {

// Starts of words are tried first, then the other letters from the left. "Read parameters" with R
// taken goes to the P. "RF power:" with R, P and F taken has no free start and gets the O. Digits
// and Chinese characters are not used, so "L1-4" with L taken stays unmarked. A real ampersand is
// doubled, or Qt would take it for a mark.
TEST(Mnemonic, MarksTheFirstFreeLetterWordStartsFirstAndKeepsWhatShows) {
    struct Case {
        const char* text;
        const char* taken;
        const char* marked;
        const char* takenAfter;
    };
    const Case cases[] = {
        {"Connect", "", "&Connect", "C"},
        {"Read parameters", "R", "Read &parameters", "RP"},
        {"Sensitivity:", "HST", "S&ensitivity:", "HSTE"},
        {"Tag list", "HST", "Tag &list", "HSTL"},
        {"RF power:", "RPF", "RF p&ower:", "RPFO"},
        {"Byte&Bit", "", "&Byte&&Bit", "B"},
        {"←Choose firmware file", "C", "←Choose &firmware file", "CF"},
        {"L1-4", "L", "L1-4", "L"},
        {"連線", "", "連線", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        QString taken = QString::fromUtf8(c.taken);
        const QString text = QString::fromUtf8(c.text);
        // `taken` goes in and comes out: the letter that was chosen is added in upper case.
        // Passing the same string for one text after another is what keeps their letters apart.
        const QString marked = keyboard_access::withMnemonic(text, taken);
        EXPECT_EQ(marked, QString::fromUtf8(c.marked)) << c.text;
        EXPECT_EQ(taken, QString::fromUtf8(c.takenAfter)) << c.text;
        // Taking the mark off must give the exact text back, including a doubled ampersand turned
        // into one again.
        EXPECT_EQ(keyboard_access::withoutMnemonic(marked), text) << c.text;
    }
}

// The window with the area.ini that the program ships, whose English labels are words.
class MnemonicTest : public KeyboardTest {
protected:
    // Builds the form itself and not through makeWindow, with the side file copied into the
    // directory before the form is given it. Leaving out the system's ports makes the result
    // independent of the machine, and the opener only records the addresses.
    void openDelivered() {
        test_side_files::copySideFiles(dir.path(), {test_side_files::SideFile::DeliveredAreaIni});
        MyFormOptions options;
        options.skipSystemPorts = true;
        options.sideFileDir = dir.path();
        options.urlOpener = [this](const QUrl& url) { opened.push_back(url); };
        form = driver.makeForm(std::move(options));
        form->show();
        activate();
    }
    // The marked letter of a text, or none.
    static QChar letterOf(const QString& text) {
        for (qsizetype k = 0; k + 1 < text.size(); ++k) {
            if (text[k] == QLatin1Char('&')) {
                if (text[k + 1] != QLatin1Char('&')) return text[k + 1].toUpper();
                ++k;
            }
        }
        return {};
    }
    // Every text of the controls the labels reach, by page (-1: the tabs).
    std::vector<std::pair<int, QString>> texts() const {
        std::vector<std::pair<int, QString>> found;
        for (int k = 0; k < form->tabControl1->count(); ++k) {
            found.emplace_back(-1, form->tabControl1->tabText(k));
            for (auto* button : form->tabControl1->widget(k)->findChildren<QAbstractButton*>()) {
                found.emplace_back(k, button->text());
            }
            for (auto* label : form->tabControl1->widget(k)->findChildren<QLabel*>()) {
                // A label without a buddy is left out, because its letter would have no control to
                // go to.
                if (label->buddy() != nullptr) found.emplace_back(k, label->text());
            }
        }
        return found;
    }
};

TEST_F(MnemonicTest, EnglishLabelsGetOneLetterEachOnAPageAndTheOtherLanguagesNone) {
    openDelivered();
    for (const int language : {0, 2}) {
        form->comboBox6->setCurrentIndex(language);
        for (const auto& [page, text] : texts()) {
            EXPECT_TRUE(letterOf(text).isNull()) << text.toStdString() << " language " << language;
        }
    }
    // Read while language 2 is still chosen and compared at the end with language 0, so the two
    // must show the same texts here.
    const std::vector<std::pair<int, QString>> chinese = texts();
    form->comboBox6->setCurrentIndex(1);
    form->comboBox6->setCurrentIndex(1);  // Marked twice, marked once.
    const std::pair<QWidget*, const char*> shown[] = {
        {form->Connectionbutton, "Connect"},     {form->Loadbutton, "Read parameters"},
        {form->button3, "Write parameters"},     {form->label8, "RF power:"},
        {form->button8, "Load custom settings"}, {form->Start, "Start"},
        {form->tagListClearButton, "Clear"},
    };
    for (const auto& [control, text] : shown) {
        // The cast picks the class whose text() is called. Whatever isn't a button is taken for a
        // QLabel without a check, so an entry added above must be one of the two.
        const QString now = qobject_cast<QAbstractButton*>(control) != nullptr
                                ? static_cast<QAbstractButton*>(control)->text()
                                : static_cast<QLabel*>(control)->text();
        EXPECT_EQ(keyboard_access::withoutMnemonic(now), QString::fromUtf8(text));
        EXPECT_FALSE(letterOf(now).isNull()) << text;
    }
    EXPECT_EQ(keyboard_access::withoutMnemonic(form->tabControl1->tabText(1)),
              QStringLiteral("Settings"));
    EXPECT_EQ(form->Connectionbutton->accessibleName(), QStringLiteral("Connect"));
    for (int page = 0; page < form->tabControl1->count(); ++page) {
        std::map<QChar, QString> letters;
        for (const auto& [on, text] : texts()) {
            // The tabs are visible with every page, so their letters are checked together with
            // those of the page in front. Letters may repeat between two pages, since those are
            // not shown together.
            if (on != -1 && on != page) continue;
            const QChar letter = letterOf(text);
            if (letter.isNull()) continue;
            const auto [at, fresh] = letters.emplace(letter, text);
            EXPECT_TRUE(fresh) << "page " << page << ": " << text.toStdString() << " and "
                               << at->second.toStdString();
        }
    }
    // Back to Chinese, the texts are the side file's again.
    form->comboBox6->setCurrentIndex(0);
    EXPECT_EQ(texts(), chinese);
}

TEST_F(MnemonicTest, AltAndTheLetterPressesTheButtonOrFocusesTheLabelsControl) {
    openDelivered();
    form->comboBox6->setCurrentIndex(1);
    showPageOf(form->Connectionbutton);
    int clicks = 0;
    QObject::connect(form->Connectionbutton, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    activate();
    // The letter is read from the button and not written here, because it depends on which letters
    // other texts have already taken. It fits into Latin-1 since the English texts are marked on
    // plain letters.
    QTest::keyClick(form.get(), letterOf(form->Connectionbutton->text()).toLatin1(),
                    Qt::AltModifier);
    driver.waitForWorkflowEnd();
    EXPECT_TRUE(driver.waitUntil([&] { return clicks == 1; }));
    activate();
    // The label can't take the focus or be clicked, so its letter goes to its buddy, PowerBar.
    QTest::keyClick(form.get(), letterOf(form->label8->text()).toLatin1(), Qt::AltModifier);
    EXPECT_TRUE(driver.waitUntil([&] { return form->focusWidget() == form->PowerBar; }));
}

}  // namespace
}  // namespace quellmark::test
