#include "tests/support/workflow_fixture.h"

#include "app/configuration/form_support.h"

namespace quellmark::test {

void WorkflowTest::start(const sim::ReaderScenario& scenario, const std::vector<SideFile>& files,
                         std::unique_ptr<SerialPort> port,
                         const std::function<void(MyFormOptions&)>& adjust) {
    for (const SideFile file : files) test_side_files::copySideFiles(dir_.path(), {file});
    sim_ = std::make_unique<SimulatedReaderOnPty>(scenario);
    MyFormOptions options;
    options.sideFileDir = dir_.path();
    options.skipSystemPorts = true;
    options.extraPortNames = {QString::fromStdString(sim_->path())};
    // By default a port that only records the time-outs its reads ask for.
    options.port = port ? std::move(port) : std::make_unique<CappedTimeoutPort>();
    if (adjust) adjust(options);
    form_ = driver_.makeForm(std::move(options));
}

std::chrono::milliseconds WorkflowTest::lastReadTimeout() const {
    const auto* port = dynamic_cast<const CappedTimeoutPort*>(form_->serialPort1.get());
    if (port == nullptr) ADD_FAILURE() << "the window's port records no time-outs";
    return port == nullptr ? std::chrono::milliseconds{-1} : port->lastReadTimeout();
}

std::vector<int> WorkflowTest::connect() {
    form_->COMPortcomboBox->setCurrentIndex(0);
    driver_.clear();
    driver_.press(form_->Connectionbutton);
    return answeredMessages();
}

std::vector<int> WorkflowTest::answeredMessages() const {
    std::vector<int> numbers;
    for (const auto& dialog : driver_.shown()) {
        if (dialog.kind == ShownDialog::Kind::Ok || dialog.kind == ShownDialog::Kind::YesNo) {
            numbers.push_back(dialog.message);
        }
    }
    return numbers;
}

void WorkflowTest::connectAndClear() {
    connect();
    ASSERT_TRUE(form_->serialPort1->isOpen());
    driver_.clear();
    reader().clearFrames();
}

std::vector<std::string> WorkflowTest::commands() const {
    std::vector<std::string> names;
    for (const auto& name : sim_->reader().commands()) {
        if (name != "probe") names.push_back(name);
    }
    return names;
}

std::vector<std::vector<uint8_t>> WorkflowTest::framesOf(const std::string& command) const {
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& frame : sim_->reader().frames()) {
        if (frame.command == command) frames.push_back(frame.bytes);
    }
    return frames;
}

bool WorkflowTest::redLight() const {
    return configuration::isRedLight(*form_);
}

}  // namespace quellmark::test
