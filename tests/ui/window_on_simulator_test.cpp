// SPDX-License-Identifier: Apache-2.0
// The window against the simulated reader on a pseudo-terminal: the way every workflow test
// builds its window, shown once end to end.

#include "tests/support/sim_fixture.h"
#include "tests/ui/ui_test_fixture.h"

namespace quellmark::test {
namespace {

class WindowOnSimulatorTest : public WindowTest {
protected:
    void SetUp() override {
        test_side_files::copySideFiles(dir.path(), {test_side_files::SideFile::AreaBin});
        MyFormOptions options;
        options.extraPortNames = {QString::fromStdString(sim.path())};
        options.demo = true;
        makeWindow(true, std::move(options));
    }
    // The window lets go of the line before the reader goes away.
    void TearDown() override { form.reset(); }

    SimulatedReaderOnPty sim;
};

TEST_F(WindowOnSimulatorTest, ConnectingToTheSimulatedReaderShowsAConnectedMessageAndGreenLight) {
    ASSERT_EQ(form->COMPortcomboBox->currentText().toStdString(), sim.path());
    driver.press(form->Connectionbutton);
    ASSERT_TRUE(driver.waitUntil([&] { return form->isEnabled() && driver.lastMessage() >= 0; }));
    const int shown = driver.lastMessage();
    EXPECT_TRUE(shown == 5 || shown == 7 || shown == 8) << "message " << shown;
    EXPECT_TRUE(driver.wasShown(3));
    EXPECT_TRUE(form->serialPort1->isOpen());
    EXPECT_TRUE(form->pictureBox1->pixmap().isNull());
    EXPECT_TRUE(sim.reader().countOf("Read_ID") >= 1);
}

}  // namespace
}  // namespace quellmark::test
