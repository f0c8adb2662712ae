#include <cstdio>
#include <iostream>

#include "cli/provision.h"
#include "data/atomic_file.h"
#include "data/big5.h"
#include "records/forwarder.h"
#include "records/receipt_store.h"

namespace cli {
namespace {

constexpr int kPushConnectTimeoutSeconds = 10;

std::string oneLine(const records::Receipt& r) {
    std::string text =
        r.started + "  " + r.result + "  " + r.uuid + "  batch " + r.batch + "  slot " + r.slot;
    if (r.readerAfter || r.readerBefore) {
        const auto& reader = r.readerAfter ? *r.readerAfter : *r.readerBefore;
        text += "  model " + std::to_string(reader.model) + " version " +
                std::to_string(reader.version);
    }
    if (r.failedStep) text += "  failed at " + *r.failedStep + ": " + r.message.value_or("");
    return text;
}

std::string readerText(const std::optional<records::ReaderAnswer>& reader) {
    if (!reader) return "none";
    return "address " + std::to_string(reader->address) + ", model " +
           std::to_string(reader->model) + ", version " + std::to_string(reader->version) + ", " +
           reader->kind;
}

void showWhole(const records::Receipt& r) {
    const auto field = [](const char* name, const std::string& value) {
        std::cout << name << ": " << value << "\n";
    };
    const auto optional = [&](const char* name, const std::optional<std::string>& value) {
        field(name, value.value_or("none"));
    };
    field("uuid", r.uuid);
    field("result", r.result);
    optional("failed step", r.failedStep);
    optional("message", r.message);
    optional("reason", r.reason);
    field("station", r.station);
    field("operator", r.operatorName);
    field("batch", r.batch);
    field("slot", r.slot);
    field("port", r.port);
    field("started", r.started);
    field("ended", r.ended);
    field("reader before", readerText(r.readerBefore));
    field("reader after", readerText(r.readerAfter));
    optional("adapter serial", r.adapterSerial);
    optional("job", r.job);
    optional("job sha256", r.jobSha256);
    optional("parameters", r.parameters);
    optional("parameters sha256", r.parametersSha256);
    optional("firmware", r.firmware);
    optional("firmware sha256", r.firmwareSha256);
    for (const auto& s : r.steps) {
        std::cout << "step: " << s.name << " " << s.result << " (" << s.seconds << " s)\n";
    }
    for (const auto& d : r.differences) {
        std::cout << "changed: " << d.setting << " " << d.before << " -> " << d.after << "\n";
    }
    std::cout << "settings after:\n" << r.settingsAfter;
    if (r.matchValues) std::cout << "match values:\n" << *r.matchValues;
    field("tool version", r.toolVersion);
}

// What `records list` shows of a row read as a list line: its columns, and the body only where
// the line needs it (a failed receipt's step and message).
std::optional<records::Receipt> listed(const records::StoredRow& row) {
    if (row.result == records::kResultOk) return records::receiptFromColumns(row);
    return records::fromJson(row.body);
}

// Standard output gathered into large writes: one per buffer, not one per receipt.
class BufferedOut {
public:
    ~BufferedOut() { flush(); }
    void line(std::string_view text) {
        buffer_.append(text);
        buffer_ += '\n';
        if (buffer_.size() >= kSize) flush();
    }
    void flush() {
        std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
        std::fflush(stdout);
        buffer_.clear();
    }

private:
    static constexpr std::size_t kSize = 64 * 1024;
    std::string buffer_;
};

// `records list` and `records export`: each row is written and dropped as it comes, so memory
// stays flat whatever the number of receipts.
int listOrExport(records::ReceiptStore& store, const ProvisionRequest& request) {
    std::string error;
    std::string damaged;
    const auto noteDamaged = [&](const records::StoredRow& row) {
        if (damaged.empty()) damaged = "receipt " + row.uuid + " is damaged";
    };
    const bool exportCommand = request.subcommand == "records export";
    if (exportCommand && !request.csvFile.empty()) {
        atomic_file::Writer csv(request.csvFile);
        csv.append(records::csvHeader() + "\r\n");
        std::size_t count = 0;
        const bool read = store.eachRow(
            request.filter,
            [&](const records::StoredRow& row) {
                const auto receipt = records::fromJson(row.body);
                if (!receipt) {
                    noteDamaged(row);
                    return true;
                }
                ++count;
                return csv.append(records::csvRow(*receipt) + "\r\n");
            },
            error);
        if (!read || !damaged.empty()) {
            std::cerr << "quellmark-cli: records: " << (read ? damaged : error) << std::endl;
            return kExitFailure;
        }
        int errorNumber = 0;
        if (csv.finish(errorNumber) != atomic_file::WriteResult::Written) {
            std::cerr << "quellmark-cli: " << request.csvFile << ": could not be written"
                      << std::endl;
            return kExitFailure;
        }
        std::cout << count << " receipts exported to " << request.csvFile << std::endl;
        return kExitOk;
    }
    // JSON Lines are the bodies as stored; the human line needs only the columns.
    const bool json = request.global.json || exportCommand;
    BufferedOut out;
    const bool read = store.eachRow(
        request.filter,
        [&](const records::StoredRow& row) {
            if (json) {
                out.line(row.body);
                return true;
            }
            if (const auto receipt = listed(row)) {
                out.line(oneLine(*receipt));
            } else {
                noteDamaged(row);
            }
            return true;
        },
        error, json ? records::ReceiptStore::Parts::Body : records::ReceiptStore::Parts::ListLine);
    out.flush();
    if (!read || !damaged.empty()) {
        std::cerr << "quellmark-cli: records: " << (read ? damaged : error) << std::endl;
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int runRecords(const ProvisionRequest& request) {
    std::string error;
    const auto location = recordsLocation(request.records, {}, error);
    if (!location) {
        std::cerr << "quellmark-cli: records: " << error << std::endl;
        return kExitFailure;
    }
    // push sends from the station's file; the others read where --records points.
    const bool push = request.subcommand == "records push";
    std::unique_ptr<records::ReceiptStore> store;
    if (location->server && !push) {
        store =
            records::ReceiptStore::openServer(*location->server, kPushConnectTimeoutSeconds, error);
    } else {
        store = records::ReceiptStore::openFile(location->sqliteFile, error);
    }
    if (!store) {
        std::cerr << "quellmark-cli: records: " << error << std::endl;
        return kExitFailure;
    }
    if (push) {
        if (!location->server) {
            std::cerr << "quellmark-cli: records push needs --records postgresql://..."
                      << std::endl;
            return kExitUsage;
        }
        const records::PushResult pushed =
            records::pushOnce(*store, *location->server, kPushConnectTimeoutSeconds);
        std::cout << "sent " << pushed.sent << ", waiting " << pushed.waiting << std::endl;
        if (!pushed.error.empty()) {
            std::cerr << "quellmark-cli: records: " << pushed.error << std::endl;
            return kExitFailure;
        }
        return kExitOk;
    }
    if (request.subcommand == "records list" || request.subcommand == "records export") {
        return listOrExport(*store, request);
    }
    const auto receipt = store->find(request.uuid, error);
    if (!receipt) {
        std::cerr << "quellmark-cli: records: no receipt " << request.uuid
                  << (error.empty() ? "" : ": " + error) << std::endl;
        return kExitFailure;
    }
    if (request.subcommand == "records settings") {
        // The window loads Big5 with CR LF, as it saves it.
        if (atomic_file::write(request.saveFile, big5::fromUtf8(receipt->settingsAfter)) !=
            atomic_file::WriteResult::Written) {
            std::cerr << "quellmark-cli: " << request.saveFile << ": could not be written"
                      << std::endl;
            return kExitFailure;
        }
        std::cout << "saved to " << request.saveFile << std::endl;
        return kExitOk;
    }
    if (request.global.json) {
        std::cout << records::toJson(*receipt) << std::endl;
    } else {
        showWhole(*receipt);
        std::cout.flush();
    }
    return kExitOk;
}

}  // namespace cli
