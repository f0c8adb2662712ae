// SPDX-License-Identifier: Apache-2.0
// The window against the simulated reader on a pseudo-terminal: the way every workflow test
// builds its window, shown once end to end.

#include "tests/support/workflow_fixture.h"

namespace quellmark::test {
namespace {

class WindowOnSimulatorTest : public WorkflowTest {
protected:
    void SetUp() override {
        start({}, {SideFile::TestAreaIni, SideFile::AreaBin}, nullptr, [](MyFormOptions& options) {
            options.demo = true;
            options.urlOpener = [](const QUrl&) {};
        });
    }
};

TEST_F(WindowOnSimulatorTest, ConnectingToTheSimulatedReaderShowsAConnectedMessageAndGreenLight) {
    ASSERT_EQ(form_->COMPortcomboBox->currentText().toStdString(), sim_->path());
    driver_.press(form_->Connectionbutton);
    ASSERT_TRUE(
        driver_.waitUntil([&] { return form_->isEnabled() && driver_.lastMessage() >= 0; }));
    const int shown = driver_.lastMessage();
    EXPECT_TRUE(shown == 5 || shown == 7 || shown == 8) << "message " << shown;
    EXPECT_TRUE(driver_.wasShown(3));
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_TRUE(form_->pictureBox1->pixmap().isNull());
    EXPECT_TRUE(reader().countOf("Read_ID") >= 1);
}

}  // namespace
}  // namespace quellmark::test

namespace quellmark::test {
namespace {

// A keyboard user goes on from where the workflow began: its button has the focus again once
// the closing message is answered, whatever the workflow's ending.
TEST_F(WindowOnSimulatorTest, EachWorkflowGivesTheFocusBackToItsButtonAfterItsClosingMessage) {
    form_->show();
    form_->tabControl1->setCurrentWidget(form_->tabPage1);
    for (QPushButton* button : {form_->Connectionbutton, form_->Loadbutton, form_->button3}) {
        const std::string name = button->objectName().toStdString();
        ASSERT_TRUE(button->isEnabled()) << name;
        button->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(driver_.press(button)) << name;
        ASSERT_TRUE(driver_.waitUntil([&] { return form_->isEnabled() && form_->workflowIdle(); }))
            << name;
        EXPECT_TRUE(driver_.waitUntil([&] { return form_->focusWidget() == button; }))
            << name << ": the focus is on "
            << (form_->focusWidget() != nullptr ? form_->focusWidget()->objectName().toStdString()
                                                : std::string("nothing"));
    }
}

}  // namespace
}  // namespace quellmark::test
