#include <QGuiApplication>

#include <iostream>
#include <memory>

#include "cli/provision.h"
#include "data/atomic_file.h"
#include "records/receipt_store.h"
#include "report/batch_report.h"

namespace cli {
namespace {

// The charts' text needs a font database, which needs a QGuiApplication; a command line has no
// display, so it gets the platform that draws off screen.
std::unique_ptr<QGuiApplication> fontsWithoutDisplay() {
    if (QGuiApplication::instance() != nullptr) return nullptr;
    static int argc = 3;
    static char name[] = "quellmark-cli";
    static char option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    // What Qt says while it starts (no XDG_RUNTIME_DIR outside a desktop session, say) is
    // not the report's business.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    qInstallMessageHandler(previous);
    return app;
}

std::string selectionText(const records::ListFilter& filter) {
    std::string text;
    const auto part = [&text](const char* name, const std::optional<std::string>& value) {
        if (!value) return;
        text += (text.empty() ? "" : ", ") + std::string(name) + " " + *value;
    };
    part("batch", filter.batch);
    part("station", filter.station);
    part("started at or after", filter.since);
    part("started before", filter.until);
    return text.empty() ? "every receipt" : text;
}

}  // namespace

int runReport(const ProvisionRequest& request, records::ReceiptStore& store,
              const std::string& source) {
    const auto app = fontsWithoutDisplay();
    std::string error;
    // Streamed, so that a year of receipts is read in the memory of one; a body that cannot be
    // read is left out, and counted.
    report::BatchReport batch;
    std::size_t damaged = 0;
    store.eachRow(
        request.filter,
        [&](const records::StoredRow& row) {
            const auto receipt = row.bodyReadable ? records::fromJson(row.body) : std::nullopt;
            if (receipt) {
                batch.add(*receipt);
            } else {
                ++damaged;
            }
            return true;
        },
        error, records::ReceiptStore::Parts::Body);
    if (!error.empty()) {
        std::cerr << "quellmark-cli: records: " << error << std::endl;
        return kExitFailure;
    }
    if (damaged > 0) {
        std::cerr << "quellmark-cli: records: " << damaged
                  << " damaged receipts left out of the report (records list --damaged names them)"
                  << std::endl;
    }
    const std::string page =
        batch.html({selectionText(request.filter), source, records::utcNow(), QUELLMARK_VERSION});
    int errorNumber = 0;
    const auto written = atomic_file::write(request.htmlFile, page, errorNumber);
    if (written != atomic_file::WriteResult::Written) {
        std::cerr << "quellmark-cli: " << request.htmlFile << ": "
                  << atomic_file::describeFailure(written, errorNumber) << std::endl;
        return kExitFailure;
    }
    std::cout << batch.receipts() << " receipts reported in " << request.htmlFile << std::endl;
    return kExitOk;
}

}  // namespace cli
