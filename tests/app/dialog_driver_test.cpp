/*
 * Checks how the window shows its messages, questions, progress dialogs, notes and file choosers,
 * and how the scripted driver answers and records them. Answers must be given to the driver before
 * the display call, since messages and questions hold that call until they are answered. A
 * question's answer comes back in f4's check_temp_value, and a cancelled progress dialog sets the
 * flag of that name on f5. A progress dialog stays open when its call returns, and SetMyForm_Lock
 * enables the window again.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "tests/app/ui_test_fixture.h"

namespace quellmark::test {
namespace {

// Padding of the shown text: ten blanks follow the comma before the line break, and eight close
// the whole text, also when it has no comma.
const QString kTen(10, QLatin1Char(' '));
const QString kEight(8, QLatin1Char(' '));

TEST_F(WindowTest, OkDialogShowsTheMessageSplitAtItsCommaUnderMessageZero) {
    makeWindow();
    form->displaymesgbox(28, 0, QString());
    ASSERT_EQ(driver.messages(), std::vector<int>{28});
    const ShownDialog& shown = driver.shown().front();
    EXPECT_EQ(shown.kind, ShownDialog::Kind::Ok);
    EXPECT_EQ(shown.title, message(0));
    EXPECT_EQ(shown.text,
              QStringLiteral("M28 head,") + kTen + QStringLiteral("\nM28 tail") + kEight);
    EXPECT_EQ(form->f3->windowTitle(), message(0));
    EXPECT_FALSE(form->f3->isVisible());
}

TEST_F(WindowTest, OkDialogAppendsTheExtraTextOnlyWithTheAppendFlag) {
    makeWindow();
    // The calls differ only in the flag, so a text appended regardless of it fails the second
    // check.
    form->displaymesgbox(39, 1, QStringLiteral("|extra"));
    form->displaymesgbox(39, 0, QStringLiteral("|extra"));
    ASSERT_EQ(driver.shown().size(), 2u);
    EXPECT_TRUE(driver.shown()[0].text.endsWith(QStringLiteral("|extra") + kEight));
    EXPECT_FALSE(driver.shown()[1].text.contains(QStringLiteral("|extra")));
}

TEST_F(WindowTest, YesNoDialogKeepsTheAnswerAndClosingItCountsAsNo) {
    makeWindow();
    // Each Close has its own entry in the script, so it does not count as unscripted. The one
    // after Yes matters most: the flag is true at that point and has to be reset.
    driver.answer({Answer::Yes, Answer::Close, Answer::No, Answer::Close});
    form->displaymesgbox1(35);
    EXPECT_TRUE(form->f4->check_temp_value);
    form->displaymesgbox1(35);
    EXPECT_FALSE(form->f4->check_temp_value);
    form->displaymesgbox1(38);
    EXPECT_FALSE(form->f4->check_temp_value);
    form->displaymesgbox1(38);
    EXPECT_FALSE(form->f4->check_temp_value);
    EXPECT_EQ(driver.messages(), (std::vector<int>{35, 35, 38, 38}));
    EXPECT_EQ(driver.unscriptedAnswers(), 0);
}

// A worker's message served while the window's thread shows one of its own: each is shown and
// answered in its own dialog, and the open one keeps its text.
TEST_F(WindowTest, MessageServedWhileTheSameDialogIsOpenGetsADialogOfItsOwn) {
    makeWindow();
    QString okTextAfterNested;
    // The timer fires only in an event loop, here the one that runs while message 5 is open, so
    // message 9 is nested in it. The locals outlive the lambda's use of them, because the outer
    // call returns later.
    QTimer::singleShot(0, form.get(), [&] {
        form->displaymesgbox(9, 0, QString());
        okTextAfterNested = form->f3->label2->text();
    });
    form->displaymesgbox(5, 0, QString());
    EXPECT_EQ(driver.messages(), (std::vector<int>{5, 9}));
    EXPECT_EQ(okTextAfterNested.toStdString(), driver.shown()[0].text.toStdString());

    driver.clear();
    driver.answer({Answer::No, Answer::Yes});
    bool nestedAnswer = false;
    QString yesNoTextAfterNested;
    // Both questions report through the same flag on f4, so the nested answer is taken at once,
    // before the outer question can set its own.
    QTimer::singleShot(0, form.get(), [&] {
        form->displaymesgbox1(45);
        nestedAnswer = form->f4->check_temp_value;
        yesNoTextAfterNested = form->f4->label1->text();
    });
    form->displaymesgbox1(35);
    EXPECT_EQ(driver.messages(), (std::vector<int>{35, 45}));
    EXPECT_EQ(yesNoTextAfterNested.toStdString(), driver.shown()[0].text.toStdString());
    // The driver answers in the order the dialogs were shown: No to 35, Yes to 45.
    EXPECT_TRUE(nestedAnswer);
}

TEST_F(WindowTest, UnscriptedYesNoIsAnsweredNoAndCounted) {
    makeWindow();
    // Starting from true, a false afterwards proves that the question wrote its No.
    form->f4->check_temp_value = true;
    form->displaymesgbox1(45);
    EXPECT_FALSE(form->f4->check_temp_value);
    EXPECT_EQ(driver.unscriptedAnswers(), 1);
}

TEST_F(WindowTest, OkAnswersInTheScriptDoNotStealTheYesNoAnswers) {
    makeWindow();
    // If message 22 used up the single Yes, question 14 would find the script empty and be
    // answered No.
    driver.answer({Answer::Yes});
    form->displaymesgbox(22, 0, QString());
    form->displaymesgbox1(14);
    EXPECT_TRUE(form->f4->check_temp_value);
}

TEST_F(WindowTest, ProgressDialogDisablesTheWindowAndCancelSetsItsFlag) {
    makeWindow();
    form->f5 = std::make_unique<MyForm4>();
    // A flag left by an earlier cancel must be cleared on showing, or the new workflow would look
    // cancelled from the start.
    form->f5->check_temp_value = true;
    form->displaymesgbox2(3);
    EXPECT_FALSE(form->f5->check_temp_value);
    EXPECT_TRUE(form->f5->isVisible());
    EXPECT_FALSE(form->isEnabled());
    EXPECT_EQ(driver.shown().back().kind, ShownDialog::Kind::Progress);
    EXPECT_EQ(driver.shown().back().text,
              QStringLiteral("M3 head,") + kTen + QStringLiteral("\nM3 tail") + kEight);
    form->f5->button1->show();
    driver.cancelProgress();
    EXPECT_TRUE(form->f5->check_temp_value);
    EXPECT_FALSE(form->f5->isVisible());
    form->SetMyForm_Lock();
    EXPECT_TRUE(form->isEnabled());
}

// Escape is the No of a question, also after an earlier Yes, and the Cancel of a progress
// dialog that shows one; one without Cancel stays until its workflow closes it.
TEST_F(WindowTest, EscapeIsTheNoOfAYesNoDialogAndTheCancelOfAProgressDialogShowingOne) {
    makeWindow();
    form->f4->check_temp_value = true;
    // Filled and shown directly, because displaymesgbox1 would hold the test until the driver had
    // answered. show returns at once, so the key can be sent by hand.
    form->f4->showText(message(0), message(38));
    form->f4->show();
    const auto escape = [](QDialog* dialog) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &key);
    };
    escape(form->f4.get());
    EXPECT_FALSE(form->f4->isVisible());
    EXPECT_FALSE(form->f4->check_temp_value);

    form->f5 = std::make_unique<MyForm4>();
    form->displaymesgbox2(24);
    escape(form->f5.get());
    EXPECT_TRUE(form->f5->isVisible());
    EXPECT_FALSE(form->f5->check_temp_value);
    EXPECT_FALSE(form->isEnabled());

    form->f5 = std::make_unique<MyForm4>();
    form->f5->button1->show();
    form->displaymesgbox2(58);
    escape(form->f5.get());
    EXPECT_FALSE(form->f5->isVisible());
    EXPECT_TRUE(form->f5->check_temp_value);
    form->SetMyForm_Lock();
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(WindowTest, ClosingTheWindowClosesAnOpenProgressDialog) {
    makeWindow();
    form->show();
    form->f5 = std::make_unique<MyForm4>();
    form->displaymesgbox2(24);
    ASSERT_TRUE(form->f5->isVisible());
    form->close();
    EXPECT_FALSE(form->f5->isVisible());
}

TEST_F(WindowTest, StandardNotesAreRecordedWithTheirTitles) {
    makeWindow();
    form->showStandardNote(QStringLiteral("area.ini file lose"), QStringLiteral("warning"));
    ASSERT_EQ(driver.shown().size(), 1u);
    EXPECT_EQ(driver.shown()[0].kind, ShownDialog::Kind::StandardNote);
    EXPECT_EQ(driver.shown()[0].text, QStringLiteral("area.ini file lose"));
    EXPECT_EQ(driver.shown()[0].title, QStringLiteral("warning"));
}

TEST_F(WindowTest, FileDialogsAreAnsweredFromTheScriptAndRecorded) {
    makeWindow();
    driver.answerFile(QStringLiteral("/tmp/a.bin"));
    FileDialogRequest request;
    request.title = QStringLiteral("t");
    EXPECT_EQ(form->chooseFile(request), QStringLiteral("/tmp/a.bin"));
    // The script held one answer, so the second request gets an empty name, yet it is recorded
    // like the first.
    EXPECT_EQ(form->chooseFile(request), QString());
    ASSERT_EQ(driver.fileRequests().size(), 2u);
    EXPECT_EQ(driver.fileRequests()[0].title, QStringLiteral("t"));
}

TEST_F(WindowTest, MessageNumbersOutsideTheTableShowAnEmptyText) {
    makeWindow();
    // 61 and -1 lie beyond the two ends of the table. The lookup must give an empty text for both,
    // which leaves only the eight closing blanks.
    form->displaymesgbox(61, 0, QString());
    form->displaymesgbox(-1, 0, QString());
    ASSERT_EQ(driver.shown().size(), 2u);
    EXPECT_EQ(driver.shown()[0].text, kEight);
    EXPECT_EQ(driver.shown()[1].text, kEight);
}

}  // namespace
}  // namespace quellmark::test
