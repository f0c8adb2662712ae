// SPDX-License-Identifier: Apache-2.0
// The window with the keyboard alone and through Qt's accessibility tree: focus and tab order,
// the bars' keys, shortcuts that press only what the mouse could press, the dialogs' Enter and
// Escape, and a name on every control that takes the focus.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTabBar>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "app/keyboard_access.h"
#include "app/tuning/match_chart_window.h"
#include "tests/app/ui_test_fixture.h"

namespace quellmark::test {
namespace {

// The table fixes where trimming stops: the full-width colon counts like the ASCII one, "COM Port:
// :" loses both colons and the space between them, and trailing newlines go too. A text of nothing
// but spaces and a colon gives an empty name, while the ampersand in "Byte&Bit" stays, so it is
// not treated as a mnemonic mark.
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

// The keys follow the text after one space and in parentheses, in the form QKeySequence prints
// them. ShortcutsPressTheirButtonOnlyWhileTheMouseCouldClickIt looks for the same ending in the
// real tooltips, so a new format has to be changed in both tests.
TEST(WithShortcut, NamesTheKeysAfterTheText) {
    EXPECT_EQ(
        keyboard_access::withShortcut(QStringLiteral("連線"), QKeySequence(Qt::CTRL | Qt::Key_K)),
        QStringLiteral("連線 (Ctrl+K)"));
    EXPECT_EQ(keyboard_access::withShortcut(QStringLiteral("Write parameters"),
                                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)),
              QStringLiteral("Write parameters (Ctrl+Shift+W)"));
    EXPECT_EQ(keyboard_access::withShortcut(QStringLiteral("開始"), QKeySequence(Qt::Key_F5)),
              QStringLiteral("開始 (F5)"));
    // An empty key sequence must leave the text as it is, without an empty pair of parentheses
    // after it.
    EXPECT_EQ(keyboard_access::withShortcut(QStringLiteral("清除"), QKeySequence()),
              QStringLiteral("清除"));
}

// The window shown and active, as a person at the keyboard has it.
class KeyboardTest : public WindowTest {
protected:
    // The window has to be shown before it can become active, and it must be active before focus
    // or shortcuts work. A failed ASSERT here returns from this helper only; the calling test runs
    // on.
    void open(bool withAreaIni = true, MyFormOptions options = {}) {
        makeWindow(withAreaIni, std::move(options));
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Five calls bring up the engineering controls; the tests call this once per window, after
    // open().
    void showEngineering() {
        for (int k = 0; k < 5; ++k) form->label11_Click();
    }
    // Finds the page by ancestry, so callers need not know which page holds a control. A control
    // that lies on no page leaves the current page in front. The events are processed so that the
    // page change has taken effect before keys are sent.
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
        // The parent is null for a top-level widget; qobject_cast then gives null as well, and the
        // widget itself is returned.
        QWidget* widget = QApplication::focusWidget();
        if (widget != nullptr && qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr) {
            return widget->parentWidget();
        }
        return widget;
    }
    // The names Tab visits from `first`, until it comes back to it.
    static std::vector<std::string> tabCycleFrom(QWidget* first) {
        // Walks the real focus chain by pressing Tab and noting where the focus lands. The start
        // is recorded once, because the comparison with `first` begins at the second round. A
        // chain that never returns stops after 100 names and one that loses the focus stops early,
        // so both show up as a wrong list, not as a hang.
        first->setFocus(Qt::TabFocusReason);
        std::vector<std::string> visited;
        for (int k = 0; k < 100; ++k) {
            QWidget* now = focused();
            if (now == nullptr) break;
            if (k > 0 && now == first) break;
            visited.push_back(now->objectName().toStdString());
            // The key goes to the widget that really has the focus, which may be the line edit
            // inside a combo box, and not to the combo box that focused() reports for it.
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
    // Sends the first combination of the sequence only, so a shortcut made of several strokes
    // would not be completed here. The window is activated anew each time because the previous key
    // may have opened and closed a dialog. Waiting for the workflow to end lets the caller check
    // results or disable controls without a handler still running.
    void press(const QKeySequence& keys) {
        activate();
        const QKeyCombination combination = keys[0];
        QTest::keyClick(form.get(), combination.key(), combination.keyboardModifiers());
        driver.waitForWorkflowEnd();
    }
};

// The walks start at the tab bar, so its name comes first in the expected list; the walk stops on
// returning there and does not list it twice.
std::vector<std::string> pageCycle(std::vector<std::string> controls) {
    // Tab leaves the page for the tab strip (Qt's tab bar, which has no designer name).
    controls.insert(controls.begin(), "qt_tabwidget_tabbar");
    return controls;
}

// Compares complete lists, so a control that is missing, extra or out of place fails its page. On
// tabPage3 the engineering controls put checkBox2 and checkBox3 between button1 and button4, and
// button10 at the end.
TEST_F(KeyboardTest, TabVisitsEveryControlOfEachPageInRowOrder) {
    open();
    struct PageCase {
        const char* page;
        bool engineering;
        std::vector<std::string> order;
    };
    // The cases without engineering controls have to stay ahead of those with them: one window
    // serves the whole table, and nothing hides these controls again once they are revealed.
    const PageCase cases[] = {
        {"tabPage4", false,
         pageCycle({"linkLabel1", "linkLabel2", "comboBox6", "button8", "button7", "button2"})},
        {"tabPage1", false,
         pageCycle({"COMPortcomboBox", "Connectionbutton", "AreacomboBox", "GroupcomboBox",
                    "PowerBar", "DbBar", "comboBox5", "comboBox7", "comboBox3", "comboBox1",
                    "comboBox2", "Loadbutton", "button3", "button9"})},
        {"tabPage2", false,
         pageCycle({"EPCtextBox", "TIDtextBox", "textBox8", "comboBox8", "Start", "Stopbutton"})},
        {"tabPage3", false, pageCycle({"textBox1", "button1", "button4", "button5"})},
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
         pageCycle(
             {"textBox1", "button1", "checkBox2", "checkBox3", "button4", "button5", "button10"})},
    };
    for (const auto& c : cases) {
        // The visibility of groupBox1 tells whether the five clicks have been made already, so
        // they are made for the first engineering case and not repeated for the later ones.
        if (c.engineering && !form->groupBox1->isVisible()) showEngineering();
        form->tabControl1->setCurrentWidget(form->findChild<QWidget*>(QString::fromLatin1(c.page)));
        QApplication::processEvents();
        EXPECT_EQ(tabCycleFrom(form->tabControl1->tabBar()), c.order)
            << c.page << (c.engineering ? " with the engineering controls" : "");
    }
}

// One step of a key sequence: the key and the value the bar must have after it, counted from where
// the step before left it.
struct BarKey {
    Qt::Key key;
    int value;
};

// The steps build on each other, so their order matters. PowerBar runs from 0 to 30: from 30, Down
// gives 29, PageDown takes off 5 for 24, PageUp returns to 29 and Up reaches 30, where another Up
// or PageUp changes nothing. DbBar runs from 49 to 85 with a page of 6, as in 85 to 79 or 49 to
// 55, and its label shows the value with a minus sign.
TEST_F(KeyboardTest, BarsMoveWithTheArrowAndPageKeysThroughTheirScrollHandlers) {
    open();
    showPageOf(form->PowerBar);
    struct BarCase {
        QScrollBar* bar;
        QLabel* shown;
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
            // Clearing the label first proves that the handler wrote it for this key. It matters
            // most at the end of the range: Up at 30 leaves the value alone, yet the label must be
            // filled again.
            c.shown->clear();
            QTest::keyClick(c.bar, key);
            EXPECT_EQ(c.bar->value(), value) << c.bar->objectName().toStdString() << " key " << key;
            // The value is checked at once, but the label is waited for, since its text may arrive
            // only after events have been processed.
            EXPECT_TRUE(driver.waitUntil([&] { return c.shown->text() == c.text(value); }))
                << c.bar->objectName().toStdString() << " key " << key << ": the label shows "
                << c.shown->text().toStdString();
        }
    }
}

// The extra port name is what makes a refresh visible: the list is emptied before each key, so a
// count of 1 means it was filled again and 0 means it was not. Plain Down and a letter must leave
// it empty, as they do not open the list.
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
        form->COMPortcomboBox->clear();
        form->COMPortcomboBox->setFocus();
        QTest::keyClick(form->COMPortcomboBox, c.key, c.modifiers);
        EXPECT_EQ(form->COMPortcomboBox->count(), c.refreshes ? 1 : 0) << "key " << c.key;
        // An open popup would take the next key itself, so it is closed before the following case.
        form->COMPortcomboBox->hidePopup();
    }
}

TEST_F(KeyboardTest, EnterOnAFocusedLinkLabelOpensTheMakersSite) {
    open();
    // The record of opened links is emptied for each label, so the count of 1 belongs to this key
    // press and also rules out a link opened twice.
    for (QLabel* link : {form->linkLabel1, form->linkLabel2}) {
        opened.clear();
        link->setFocus(Qt::TabFocusReason);
        QTest::keyClick(link, Qt::Key_Return);
        EXPECT_EQ(opened.size(), 1u) << link->objectName().toStdString();
    }
}

// The button is given by object name and looked up in the window at run time. Several buttons
// share keys, such as Ctrl+O for button8 and button1 or F6 for Stopbutton and button4, so the page
// in front has to decide which of them is pressed.
struct ShortcutCase {
    const char* button;
    QKeySequence keys;
};

// Each button's key clicks it (and so runs its handler) while the button could be clicked, and
// nothing happens while it could not: another page in front, the button or the window disabled.
TEST_F(KeyboardTest, ShortcutsPressTheirButtonOnlyWhileTheMouseCouldClickIt) {
    open();
    showEngineering();
    // button6 is shown explicitly, because a hidden button could not be clicked by mouse and its
    // F1 key would then do nothing.
    form->button6->show();
    const ShortcutCase cases[] = {
        {"button8", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"button7", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"button12", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"Connectionbutton", QKeySequence(Qt::CTRL | Qt::Key_K)},
        {"Loadbutton", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"button3", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)},
        {"button6", QKeySequence(Qt::Key_F1)},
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
        // The count runs on through the four presses of a case: the first must bring it to 1, and
        // each later check for 1 means that nothing was added. It counts this button alone, so
        // another button with the same keys may react on the next page without disturbing the
        // result.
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

        // Moves to the following page and wraps round from the last to the first, so that a button
        // on the last page also gets another page in front of it.
        form->tabControl1->setCurrentIndex((form->tabControl1->currentIndex() + 1) %
                                           form->tabControl1->count());
        QApplication::processEvents();
        press(c.keys);
        EXPECT_EQ(clicks, 1) << what << " with another page in front";

        showPageOf(button);
        button->setEnabled(false);
        press(c.keys);
        EXPECT_EQ(clicks, 1) << what << " with the button disabled";
        button->setEnabled(true);

        form->setEnabled(false);
        press(c.keys);
        EXPECT_EQ(clicks, 1) << what << " with the window disabled";
        form->setEnabled(true);
        // The connection holds a reference to `clicks`, which ends with this round, while the
        // button lives on. Left connected, a later click would write to a variable that no longer
        // exists.
        QObject::disconnect(counted);
    }
}

// Qt's digit keys are consecutive, so adding the page index to Key_1 gives Ctrl+1 for index 0 up
// to Ctrl+5 for index 4. The loop ends on index 4; Ctrl+2 would move to index 1, so staying at 4
// shows that the disabled window ignored it.
TEST_F(KeyboardTest, CtrlAndADigitShowsThatPageUnlessTheWindowIsDisabled) {
    open();
    for (int page = 0; page < 5; ++page) {
        press(QKeySequence(
            QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(Qt::Key_1 + page))));
        EXPECT_EQ(form->tabControl1->currentIndex(), page);
    }
    form->setEnabled(false);
    press(QKeySequence(Qt::CTRL | Qt::Key_2));
    EXPECT_EQ(form->tabControl1->currentIndex(), 4);
}

// Every interface of the tree below `root` that takes the focus, with what names it.
void collectFocusable(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& found,
                      int depth = 0) {
    // A child interface can be null, and the depth limit ends the descent in a tree that is
    // unexpectedly deep or refers back to itself.
    if (root == nullptr || depth > 30) return;
    if (root->state().focusable) found.push_back(root);
    for (int k = 0; k < root->childCount(); ++k) collectFocusable(root->child(k), found, depth + 1);
}

// Used for failure messages only. An interface need not have a QObject behind it, in which case
// the text is empty; an object without a name is given by its class, followed by the name of its
// parent.
std::string describe(QAccessibleInterface* node) {
    QObject* object = node->object();
    std::string text = object != nullptr ? object->objectName().toStdString() : std::string();
    if (object != nullptr && text.empty()) text = object->metaObject()->className();
    if (object != nullptr && object->parent() != nullptr) {
        text += " in " + object->parent()->objectName().toStdString();
    }
    return text;
}

// Tries every page in each of the three languages, with and without area.ini, because names that
// come from label texts can go missing in just one combination. A name made of spaces counts as
// missing.
TEST_F(KeyboardTest, EveryFocusableControlHasAnAccessibleNameInEveryLanguage) {
    for (const bool withAreaIni : {true, false}) {
        open(withAreaIni);
        showEngineering();
        form->button6->show();
        for (int language = 0; language < 3; ++language) {
            form->comboBox6->setCurrentIndex(language);
            for (int page = 0; page < form->tabControl1->count(); ++page) {
                form->tabControl1->setCurrentIndex(page);
                std::vector<QAccessibleInterface*> focusable;
                collectFocusable(QAccessible::queryAccessibleInterface(form.get()), focusable);
                // Without this lower bound a tree that came back empty or cut short would pass, as
                // the loop below would have little or nothing to check.
                EXPECT_GT(focusable.size(), 60u);
                for (QAccessibleInterface* node : focusable) {
                    EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty())
                        << describe(node) << (withAreaIni ? "" : " without area.ini")
                        << ", language " << language << ", page " << page;
                }
            }
        }
        // Destroys the window before the next round builds one with the other area.ini setting.
        form.reset();
    }
}

TEST_F(KeyboardTest, NamesFollowTheLabelsLanguageAndTheBuddiesPointAtTheirControls) {
    open();
    struct Named {
        QWidget* control;
        int label;
    };
    // The numbers index the label texts and are not those of the label widgets: PowerBar takes its
    // name from text 5, while the label that has it as buddy is label8.
    const Named named[] = {{form->AreacomboBox, 7}, {form->PowerBar, 5},   {form->DbBar, 6},
                           {form->comboBox7, 12},   {form->comboBox8, 27}, {form->textBox1, 30}};
    for (int language = 0; language < 3; ++language) {
        form->comboBox6->setCurrentIndex(language);
        for (const auto& [control, number] : named) {
            EXPECT_EQ(control->accessibleName(),
                      keyboard_access::nameFromLabel(label(number, language)))
                << control->objectName().toStdString() << " language " << language;
        }
        // The tooltip has to follow the language as well and keep its key, so a language change
        // must put both parts together again.
        EXPECT_EQ(form->Connectionbutton->toolTip(),
                  keyboard_access::nameFromLabel(label(4, language)) + QStringLiteral(" (Ctrl+K)"));
    }
    // Checked after the language loop, so the buddies must have survived the changes of language.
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

// Qt reads an ampersand in a button's text as a mnemonic, which would add an Alt shortcut and
// change how the text is drawn. The texts are noted before the accessible texts are applied once
// more, so the comparison shows that applying them again leaves the buttons alone.
TEST_F(KeyboardTest, NoControlTextChanges) {
    open();
    std::vector<std::pair<QAbstractButton*, QString>> texts;
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
        texts.emplace_back(button, button->text());
        EXPECT_FALSE(button->text().contains(QLatin1Char('&')))
            << button->objectName().toStdString();
    }
    form->applyAccessibleTexts();
    for (const auto& [button, text] : texts) EXPECT_EQ(button->text(), text);
}

// The dialogs on their own, with no driver answering them.
class DialogKeysTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }
    // Works for the dialogs that have showText; the help picture is shown by hand in its own test.
    // The dialog has to be active before the key is sent, and a failed ASSERT leaves only this
    // helper.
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
    // The flag starts as the opposite of the expected answer, so the key must really write it:
    // Return turns false into true and Escape turns true into false. Key_Enter is the one on the
    // number pad.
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
    // Both keys close either window, so each round needs new ones.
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

// While button1 is hidden, Escape must neither close the dialog nor set the flag, so work that
// cannot be cancelled stays covered. Once it is shown, Escape closes the dialog and sets the flag,
// where true means cancelled.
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
    // The driver's list may already hold requests, so the check is for exactly one more than
    // before. Escape comes last in this test because it hides the window that Ctrl+E needs.
    const auto asked = driver.fileRequests().size();
    QTest::keyClick(chart, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(driver.fileRequests().size(), asked + 1) << "Ctrl+E did not ask where to save";
    EXPECT_TRUE(chart->exportPngButton->toolTip().endsWith(QStringLiteral("(Ctrl+E)")));
    QTest::keyClick(chart, Qt::Key_Escape);
    EXPECT_FALSE(chart->isVisible());
}

}  // namespace
}  // namespace quellmark::test
