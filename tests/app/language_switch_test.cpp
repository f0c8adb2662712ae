/*
 * Switches the window's language through comboBox6 and checks what follows: labels, tab texts,
 * message texts, Qt's own strings, the tag boxes and the settings file. Tests first call
 * makeWindow(), since choose() and the checks go through form. A choice sets textvalue, relabels
 * the controls, and decides the language of what displaymesgbox() shows next, which the tests read
 * back from driver. KeptLanguageTest adds the path across starts, where the settings file is what
 * carries the language from one window to the next.
 */
#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QSettings>

#include <filesystem>
#include <optional>

#include "tests/app/ui_test_fixture.h"

namespace quellmark::test {
namespace {

// These are the texts language::isBuiltInHint() accepts for the EPC, TID and card number boxes.
// Each belongs to one box only: the EPC hint in another box does not count as a hint there.
const QString kChineseEpcHint = QStringLiteral("請將RS485設定改EPC輸出");
const QString kChineseTidHint = QStringLiteral("請將RS485設定改TID輸出");
const QString kChineseCardHint = QStringLiteral("請將RS485設定改EPC/TID輸出");

class LanguageSwitchTest : public WindowTest {
protected:
    // The index is the language number: 0 is 指定語言, 1 is English, 2 is 繁體中文. Qt signals a change
    // only when the index really changes, so choosing the current one switches nothing.
    void choose(int language) { form->comboBox6->setCurrentIndex(language); }
};

TEST_F(LanguageSwitchTest, EnglishRelabelsTheControlsAndMessagesFollow) {
    makeWindow();
    choose(1);
    EXPECT_EQ(form->textvalue, 1u);
    EXPECT_EQ(form->tabControl1->tabText(1), label(1, 1));
    EXPECT_EQ(form->label8->text(), label(5, 1));
    EXPECT_EQ(form->button10->text(), label(35, 1));
    EXPECT_EQ(form->label4->text(), QStringLiteral("COM Port:"));
    form->displaymesgbox(7, 0, QString());
    ASSERT_EQ(driver.lastMessage(), 7);
    EXPECT_EQ(driver.shown().back().title, message(0, 1));
    // Only the part up to the comma is compared, because message composing puts padding and a line
    // break after the first comma.
    EXPECT_TRUE(driver.shown().back().text.startsWith(QStringLiteral("E7 head,")));

    choose(0);
    EXPECT_EQ(form->textvalue, 0u);
    EXPECT_EQ(form->label8->text(), label(5, 0));
    form->displaymesgbox(7, 0, QString());
    EXPECT_TRUE(driver.shown().back().text.startsWith(QStringLiteral("M7 head,")));
}

TEST_F(LanguageSwitchTest, QtsOwnButtonsAndDialogTextsFollowTheLanguage) {
    // These are lambdas rather than stored strings because translate() asks the translators
    // installed at the moment of the call. A string fetched once would never show a later switch.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    const auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
    makeWindow();
    EXPECT_EQ(cancel(), QStringLiteral("取消"));
    // The catalogue's exact wording is not fixed here. It only has to differ from the English
    // source text and come back unchanged when language 0 is chosen again.
    const QString chineseLookIn = lookIn();
    EXPECT_NE(chineseLookIn, QStringLiteral("Look in:"));
    choose(1);
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
    EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
    choose(2);
    EXPECT_EQ(cancel(), QStringLiteral("取消"));
    choose(0);
    EXPECT_EQ(lookIn(), chineseLookIn);
    // The window's catalogue leaves with it.
    form.reset();
    // With no translator that knows the text, translate() returns its source text. A catalogue
    // left installed would still give 取消 and leak into later tests.
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
}

TEST_F(LanguageSwitchTest, BuiltInHintsAreReplacedByTheLanguagesHints) {
    makeWindow();
    form->EPCtextBox->setPlainText(kChineseEpcHint);
    form->TIDtextBox->setText(kChineseTidHint);
    form->textBox8->setText(kChineseCardHint);
    // With nothing but hints in the three boxes, the switch counts them as holding no tag data, so
    // this count must survive it.
    form->Countlabel->setText(QStringLiteral("3 "));
    choose(1);
    EXPECT_EQ(form->EPCtextBox->toPlainText(), label(43, 1));
    EXPECT_EQ(form->TIDtextBox->text(), label(44, 1));
    EXPECT_EQ(form->textBox8->text(), label(45, 1));
    EXPECT_EQ(form->Countlabel->text(), QStringLiteral("3 "));
    // The boxes now hold the hints of language 1, so a hint placed by an earlier switch has to be
    // replaced too, not just the built-in Chinese ones.
    choose(2);
    EXPECT_EQ(form->EPCtextBox->toPlainText(), label(43, 2));
    EXPECT_EQ(form->textBox8->text(), label(45, 2));
}

TEST_F(LanguageSwitchTest, TagValuesOnThePageAreEmptiedBySwitching) {
    makeWindow();
    form->EPCtextBox->setPlainText(QStringLiteral("E2000017221101441890ABCD"));
    // This box holds only a hint, yet it ends up empty like the others. Once tag values stand in
    // the other boxes, the group and the count are cleared together instead of box by box.
    form->TIDtextBox->setText(kChineseTidHint);
    form->textBox8->setText(QStringLiteral("123,45678"));
    form->Countlabel->setText(QStringLiteral("12 "));
    choose(1);
    EXPECT_EQ(form->Countlabel->text(), QString());
    EXPECT_EQ(form->EPCtextBox->toPlainText(), QString());
    EXPECT_EQ(form->TIDtextBox->text(), QString());
    EXPECT_EQ(form->textBox8->text(), QString());
}

TEST_F(LanguageSwitchTest, LeavingWithATypedTextRestoresTheFormerTextUnlessItIsAnItem) {
    makeWindow();
    // Entering remembers the text shown at that moment, here 指定語言. Leaving compares the typed text
    // with the box's items: "Klingon" is none of them, so the remembered text returns, while
    // "English" is one and stays.
    form->comboBox6_Enter();
    form->comboBox6->setEditText(QStringLiteral("Klingon"));
    form->comboBox6_Leave();
    EXPECT_EQ(form->comboBox6->currentText(), QStringLiteral("指定語言"));
    form->comboBox6_Enter();
    form->comboBox6->setEditText(QStringLiteral("English"));
    form->comboBox6_Leave();
    EXPECT_EQ(form->comboBox6->currentText(), QStringLiteral("English"));
}

TEST_F(LanguageSwitchTest, FocusEventsReachTheRememberAndRestoreHandlers) {
    makeWindow();
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    // sendEvent() delivers at once and does not take ownership, so the event can live on the stack
    // and its effect can be checked on the next line.
    QApplication::sendEvent(form->comboBox6, &in);
    form->comboBox6->setEditText(QStringLiteral("xx"));
    // Opening the box's own list is not leaving it.
    QFocusEvent toPopup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(form->comboBox6, &toPopup);
    EXPECT_EQ(form->comboBox6->currentText(), QStringLiteral("xx"));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(form->comboBox6, &out);
    EXPECT_EQ(form->comboBox6->currentText(), QStringLiteral("指定語言"));
}

struct FocusReasonCase {
    const char* name;
    Qt::FocusReason reason;
    // Also tells whether a FocusIn for this reason counts as entering, which the second half of
    // the loop checks.
    bool leaves;
};

// Only moving to another control of the window is leaving the box; another window taking the
// keyboard (a dialog, another program) and the box's own list are not.
TEST_F(LanguageSwitchTest, OnlyFocusMovingWithinTheWindowEntersOrLeavesTheBox) {
    makeWindow();
    const FocusReasonCase cases[] = {
        {"Tab", Qt::TabFocusReason, true},
        {"Mouse", Qt::MouseFocusReason, true},
        {"Backtab", Qt::BacktabFocusReason, true},
        {"Popup", Qt::PopupFocusReason, false},
        {"ActiveWindow", Qt::ActiveWindowFocusReason, false},
    };
    for (const auto& c : cases) {
        // The text has to be set before the FocusIn, because entering remembers whatever the box
        // shows then. It also wipes what the previous case left behind.
        form->comboBox6->setEditText(QStringLiteral("English"));
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(form->comboBox6, &in);
        form->comboBox6->setEditText(QStringLiteral("typed"));
        QFocusEvent out(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(form->comboBox6, &out);
        // With Tab the box is left, and "typed", being no item, gives way to "English". With Popup
        // nothing is left, so "typed" stays.
        EXPECT_EQ(form->comboBox6->currentText(),
                  c.leaves ? QStringLiteral("English") : QStringLiteral("typed"))
            << c.name << " out";

        // Coming back for the same reason must not take the typed text as the one to restore.
        form->comboBox6->setEditText(QStringLiteral("English"));
        QApplication::sendEvent(form->comboBox6, &in);
        form->comboBox6->setEditText(QStringLiteral("typed"));
        QFocusEvent back(QEvent::FocusIn, c.reason);
        QApplication::sendEvent(form->comboBox6, &back);
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(form->comboBox6, &leave);
        // For Tab, the second FocusIn is a fresh entry that remembers "typed", so leaving restores
        // "typed". For Popup or ActiveWindow it is no entry, "English" is still the remembered
        // text, and leaving brings it back.
        EXPECT_EQ(form->comboBox6->currentText(),
                  c.leaves ? QStringLiteral("typed") : QStringLiteral("English"))
            << c.name << " in";
    }
}

TEST_F(LanguageSwitchTest, WithoutAreaIniOnlyTheLanguageChanges) {
    makeWindow();
    // The file is removed after the window is built, so it is the switch that finds it gone. The
    // labels then keep their language 0 texts, while textvalue and the messages still move to
    // language 1.
    std::filesystem::remove(dir.path() / "area.ini");
    choose(1);
    EXPECT_EQ(form->textvalue, 1u);
    EXPECT_EQ(form->label8->text(), label(5, 0));
    form->displaymesgbox(5, 0, QString());
    EXPECT_TRUE(driver.shown().back().text.startsWith(QStringLiteral("E5 head,")));
}

// The optimisation writes the page before it matches; its tooltip says so in each language.
TEST_F(LanguageSwitchTest, OptimiseButtonsTooltipSaysItWritesThePageFirst) {
    makeWindow();
    // Language 0 comes last because the window opens in it, and choosing it first would be no
    // change. It shares its expected Chinese phrases with language 2.
    const struct {
        int language;
        std::vector<const char*> said;
    } cases[] = {
        {1, {"Writes this page's settings to the reader first", "asks before"}},
        {2, {"先將本頁的設定寫入讀取器", "詢問"}},
        {0, {"先將本頁的設定寫入讀取器", "詢問"}},
    };
    for (const auto& c : cases) {
        choose(c.language);
        for (const char* said : c.said) {
            EXPECT_TRUE(form->button9->toolTip().contains(QString::fromUtf8(said)))
                << c.language << ": " << form->button9->toolTip().toStdString();
        }
        // Assistive technology reads the accessible description, so the warning must reach it in
        // the same language as the tooltip after each switch.
        EXPECT_EQ(form->button9->accessibleDescription(), form->button9->toolTip());
    }
}

// The language chosen is kept in the settings file and is the next start's.
class KeptLanguageTest : public LanguageSwitchTest {
protected:
    // With no language given, the start depends on the settings file. A given one overrides the
    // file for this window only.
    void makeKeepingWindow(std::optional<uint32_t> language = std::nullopt) {
        MyFormOptions options;
        options.keepsLanguage = true;
        options.language = language;
        makeWindow(true, std::move(options));
    }
    // ASSERT_TRUE returns from this helper alone, so the calling test runs on after a failed open.
    // The QFile closes at the end of the scope, which puts the contents on disk before a window
    // reads them.
    void writeSettingsFile(const QByteArray& contents) {
        QFile file(driver.settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
    // Looks the value up in the settings file instead of asking the window. The key is "language"
    // in the [window] section, as in the files the tests write, and a missing key gives an empty
    // string.
    QString kept() {
        return QSettings(driver.settingsFile(), QSettings::IniFormat)
            .value(QStringLiteral("window/language"))
            .toString();
    }
    // The old window is destroyed before the new one is built, so the two never overlap and the
    // language can only come from the settings file or the argument.
    void restart(std::optional<uint32_t> language = std::nullopt) {
        form.reset();
        makeKeepingWindow(language);
    }
};

TEST_F(KeptLanguageTest, TheChosenLanguageIsTheNextStartsUntilAnotherIsChosen) {
    makeKeepingWindow();
    EXPECT_EQ(form->textvalue, 0u);
    EXPECT_EQ(form->comboBox6->currentText(), QStringLiteral("指定語言"));
    choose(1);
    // The value is already there while the window is open, so keeping it does not depend on an
    // orderly close.
    EXPECT_EQ(kept(), QStringLiteral("1"));
    restart();
    EXPECT_EQ(form->textvalue, 1u);
    EXPECT_EQ(form->comboBox6->currentText(), QStringLiteral("English"));
    EXPECT_EQ(form->label8->text(), label(5, 1));
    form->displaymesgbox(7, 0, QString());
    EXPECT_TRUE(driver.shown().back().text.startsWith(QStringLiteral("E7 head,")));

    choose(2);
    restart();
    EXPECT_EQ(form->textvalue, 2u);
    EXPECT_EQ(form->label8->text(), label(5, 2));
    // Language 0 chosen again: the next start is a first start's.
    choose(0);
    // Language 0 is stored like the others. If choosing it wrote nothing, the earlier 2 would
    // still be in the file and return at the next start.
    EXPECT_EQ(kept(), QStringLiteral("0"));
    restart();
    EXPECT_EQ(form->textvalue, 0u);
    EXPECT_EQ(form->label8->text(), label(5, 0));
}

TEST_F(KeptLanguageTest, AGivenLanguageIsUsedAndNotKept) {
    writeSettingsFile("[window]\nlanguage=2\n");
    // The given 1 wins over the file's 2 but is not written back, so the restart without an
    // argument opens in language 2.
    makeKeepingWindow(1u);
    EXPECT_EQ(form->textvalue, 1u);
    EXPECT_EQ(kept(), QStringLiteral("2"));
    restart();
    EXPECT_EQ(form->textvalue, 2u);
}

TEST_F(KeptLanguageTest, AnUnknownOrDamagedValueIsIgnoredAndTheStartIsInLanguage0) {
    // Covers numbers out of range, words, an empty value, a value with something after the digit,
    // and files that are not proper INI text. The explicit length 19 keeps the zero byte and what
    // follows it, where a plain C string would end.
    const QByteArray files[] = {
        "[window]\nlanguage=7\n",
        "[window]\nlanguage=-1\n",
        "[window]\nlanguage=English\n",
        "[window]\nlanguage=\n",
        "[window]\nlanguage=1 2\n",
        "[window]\nlanguage=\"\\xff\"\n",
        QByteArray("\xff\xfe\x00[window\nlanguage", 19),
        QByteArray(4096, '\x01'),
    };
    for (const QByteArray& contents : files) {
        form.reset();
        writeSettingsFile(contents);
        makeKeepingWindow();
        // Only the first 40 bytes go into the failure message, which keeps the 4096-byte case
        // readable.
        EXPECT_EQ(form->textvalue, 0u) << contents.left(40).toStdString();
        EXPECT_EQ(form->comboBox6->currentText(), QStringLiteral("指定語言"));
        EXPECT_EQ(form->label8->text(), label(5, 0));
    }
    // Choosing mends it.
    choose(1);
    restart();
    EXPECT_EQ(form->textvalue, 1u);
}

TEST_F(KeptLanguageTest, AWindowThatKeepsNothingLeavesTheSettingsFileAlone) {
    writeSettingsFile("[window]\nlanguage=2\n");
    // Without keepsLanguage the file is neither read nor written: the window opens in language 0
    // despite the stored 2, and choosing 1 leaves that 2 in place.
    makeWindow();
    EXPECT_EQ(form->textvalue, 0u);
    choose(1);
    EXPECT_EQ(kept(), QStringLiteral("2"));
}

}  // namespace
}  // namespace quellmark::test
