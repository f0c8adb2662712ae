#include "tests/support/sim_fixture.h"

namespace quellmark::test {

SimulatedReaderOnPty::SimulatedReaderOnPty(sim::ReaderScenario scenario)
    : reader_(std::make_unique<sim::SimulatedReader>(std::move(scenario))),
      host_(std::make_unique<sim::PtyHost>(*reader_)) {}

SimulatedReaderOnPty::~SimulatedReaderOnPty() {
    // The host serves the reader: it goes first.
    host_.reset();
}

void SimulatedReaderTest::SetUp() {
    restartReader(sim::ReaderScenario{});
}

void SimulatedReaderTest::TearDown() {
    port.close();
    sim_.reset();
}

void SimulatedReaderTest::restartReader(const sim::ReaderScenario& scenario) {
    port.close();
    sim_.reset();
    sim_ = std::make_unique<SimulatedReaderOnPty>(scenario);
    port.setPortName(sim_->path());
    port.setBaudRate(115200);
    port.open();
}

}  // namespace quellmark::test
