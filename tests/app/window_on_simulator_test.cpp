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
