#pragma once

// The window offscreen against an unpaced simulated reader on its own pty, with the test
// side files and a dialog driver that answers every dialog: what the window benchmarks drive.

#include <memory>
#include <utility>

#include "app/my_form.h"
#include "sim/reader_scenario.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

struct WindowOnSimulator {
    explicit WindowOnSimulator(const sim::ReaderScenario& scenario = {}) : sim(scenario) {
        test_side_files::copySideFiles(dir.path(), {test_side_files::SideFile::TestAreaIni,
                                                    test_side_files::SideFile::AreaBin});
        MyFormOptions options;
        options.sideFileDir = dir.path();
        options.skipSystemPorts = true;
        options.extraPortNames = {QString::fromStdString(sim.path())};
        form = driver.makeForm(std::move(options));
        form->COMPortcomboBox->setCurrentIndex(0);
    }
    test_side_files::TempDir dir;
    quellmark::test::SimulatedReaderOnPty sim;
    quellmark::test::DialogDriver driver;
    std::unique_ptr<MyForm> form;
};
