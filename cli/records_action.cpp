#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "cli/provision.h"
#include "data/atomic_file.h"
#include "data/big5.h"
#include "records/forwarder.h"
#include "records/receipt_store.h"
#include "records/shown_text.h"

namespace cli {
namespace {

// Used both for opening a server to read from and for pushing to it, so the two get the same
// limit.
constexpr int kPushConnectTimeoutSeconds = 10;

std::string oneLine(const records::Receipt& r) {
    std::string text =
        r.started + "  " + r.result + "  " + r.uuid + "  batch " + r.batch + "  slot " + r.slot;
    if (r.readerAfter || r.readerBefore) {
        const auto& reader = r.readerAfter ? *r.readerAfter : *r.readerBefore;
        text += "  " + readerText(reader);
    }
    if (r.failedStep) text += "  failed at " + *r.failedStep + ": " + r.message.value_or("");
    return records::shownAsText(text);
}

std::string readerText(const std::optional<records::ReaderAnswer>& reader) {
    if (!reader) return "none";
    return "address " + std::to_string(reader->address) + ", model " +
           std::to_string(reader->model) + ", version " + std::to_string(reader->version) + ", " +
           reader->kind;
}

void showWhole(const records::Receipt& r) {
    const auto field = [](const char* name, const std::string& value) {
        std::cout << name << ": " << records::shownAsText(value) << "\n";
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
    using records::shownAsText;
    for (const auto& s : r.steps) {
        std::cout << "step: " << shownAsText(s.name) << " " << shownAsText(s.result) << " ("
                  << s.seconds << " s)\n";
    }
    for (const auto& d : r.differences) {
        std::cout << "changed: " << shownAsText(d.setting) << " " << shownAsText(d.before) << " -> "
                  << shownAsText(d.after) << "\n";
    }
    std::cout << "settings after:\n" << records::shownAsLines(r.settingsAfter, "  ");
    if (r.matchValues)
        std::cout << "match values:\n" << records::shownAsLines(*r.matchValues, "  ");
    field("tool version", r.toolVersion);
}

// Each damaged receipt named once on standard error.
void nameDamaged(const std::vector<records::DamagedReceipt>& damaged) {
    for (const auto& d : damaged) {
        std::cerr << "quellmark-cli: records: receipt " << records::shownAsText(d.uuid)
                  << " is damaged (" << d.why << "); left out" << std::endl;
    }
}

std::string damagedCount(const std::vector<records::DamagedReceipt>& damaged) {
    return std::to_string(damaged.size()) + " damaged left out (see records list --damaged)";
}

// What `records list` shows of a row read as a list line: its columns, and the body only where
// the line needs it (a failed receipt's step and message).
std::optional<records::Receipt> listed(const records::StoredRow& row) {
    if (!row.bodyReadable) return std::nullopt;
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
// stays flat whatever the number of receipts. A damaged body is left out, named once and
// counted; the others go on.
int listOrExport(records::ReceiptStore& store, const ProvisionRequest& request) {
    std::string error;
    std::vector<records::DamagedReceipt> damaged;
    const auto noteDamaged = [&](const records::StoredRow& row) {
        damaged.push_back({row.uuid, records::damageOfBody(row.body)});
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
            error, records::ReceiptStore::Parts::Body);
        if (!read) {
            std::cerr << "quellmark-cli: records: " << error << std::endl;
            return kExitFailure;
        }
        nameDamaged(damaged);
        int errorNumber = 0;
        if (csv.finish(errorNumber) != atomic_file::WriteResult::Written) {
            std::cerr << "quellmark-cli: " << request.csvFile << ": could not be written"
                      << std::endl;
            return kExitFailure;
        }
        std::cout << count << " receipts exported to " << request.csvFile
                  << (damaged.empty() ? "" : ", " + damagedCount(damaged)) << std::endl;
        return kExitOk;
    }
    // JSON Lines are the bodies as stored; the human line needs only the columns.
    const bool json = request.global.json || exportCommand;
    BufferedOut out;
    std::size_t count = 0;
    const bool read = store.eachRow(
        request.filter,
        [&](const records::StoredRow& row) {
            const auto receipt = json ? std::nullopt : listed(row);
            if (json ? row.bodyReadable : receipt.has_value()) {
                out.line(json ? std::string_view(row.body) : std::string_view(oneLine(*receipt)));
                ++count;
            } else {
                noteDamaged(row);
            }
            return true;
        },
        error, json ? records::ReceiptStore::Parts::Body : records::ReceiptStore::Parts::ListLine);
    out.flush();
    if (!read) {
        std::cerr << "quellmark-cli: records: " << error << std::endl;
        return kExitFailure;
    }
    nameDamaged(damaged);
    if (!damaged.empty()) {
        std::cerr << "quellmark-cli: records: " << count << " listed, " << damagedCount(damaged)
                  << std::endl;
    }
    return kExitOk;
}

int recordsWork(const ProvisionRequest& request) {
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
        store =
            records::ReceiptStore::openFile(location->sqliteFile, error, records::OpenFor::Reading);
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
        nameDamaged(pushed.damaged);
        std::cout << "sent " << pushed.sent << ", waiting " << pushed.waiting
                  << (pushed.damaged.empty() ? "" : ", " + damagedCount(pushed.damaged))
                  << std::endl;
        if (!pushed.error.empty()) {
            std::cerr << "quellmark-cli: records: " << pushed.error << std::endl;
            return kExitFailure;
        }
        // What was kept back is not sent: the push is not whole.
        return pushed.damaged.empty() ? kExitOk : kExitFailure;
    }
    if (request.subcommand == "records report") {
        return runReport(request, *store,
                         location->server ? location->server->redacted() : location->sqliteFile);
    }
    if (request.subcommand == "records list" && request.damagedOnly) {
        const auto damaged = store->damaged(error);
        if (!error.empty()) {
            std::cerr << "quellmark-cli: records: " << error << std::endl;
            return kExitFailure;
        }
        for (const auto& d : damaged) {
            std::cout << (request.global.json ? "{\"uuid\": " + jsonString(d.uuid) +
                                                    ", \"damaged\": " + jsonString(d.why) + "}"
                                              : records::shownAsText(d.uuid) + "  " + d.why)
                      << "\n";
        }
        std::cout.flush();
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
        if (receipt->settingsAfter.empty()) {
            std::cerr << "quellmark-cli: records: receipt " << request.uuid
                      << " holds no settings after its run"
                      << (receipt->failedStep
                              ? " (it failed at " + records::shownAsText(*receipt->failedStep) + ")"
                              : std::string())
                      << "; nothing written" << std::endl;
            return kExitFailure;
        }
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

}  // namespace

int runRecords(const ProvisionRequest& request, std::stop_token stop) {
    // The work runs on a thread of its own, so that Ctrl-C is answered whatever the server
    // does: its calls are cancelled, and a connect that still hangs is left behind.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int code = kExitFailure;
    std::thread worker([&] {
        const int result = recordsWork(request);
        const std::lock_guard lock(mutex);
        code = result;
        done = true;
        changed.notify_all();
    });
    const std::stop_callback woken(stop, [&] {
        const std::lock_guard lock(mutex);
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return done || stop.stop_requested(); });
    if (!done) {
        lock.unlock();
        records::cancelServerCalls();
        lock.lock();
        if (!changed.wait_for(lock, 2 * records::kStopGrace, [&] { return done; })) {
            std::cerr << "quellmark-cli: records: stopped; the server had not answered; the "
                         "station's file is as it was"
                      << std::endl;
            std::cout.flush();
            std::_Exit(kExitFailure);
        }
    }
    lock.unlock();
    worker.join();
    return code;
}

}  // namespace cli
