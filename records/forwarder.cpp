#include "records/forwarder.h"

#include <memory>

namespace records {

PushResult pushWaiting(ReceiptStore& local, ReceiptStore& server, const std::string& destination,
                       int batchSize) {
    PushResult result;
    while (true) {
        std::string error;
        // As stored: the bodies go on as the station wrote them, never decoded here.
        const std::vector<StoredRow> batch = local.waiting(destination, batchSize, error);
        if (!error.empty()) {
            result.error = error;
            break;
        }
        if (batch.empty()) break;
        if (!server.insertRows(batch, error)) {
            result.error = error;
            break;
        }
        // Should this fail, the batch goes again later and the server keeps what it has.
        if (!local.markForwarded(batch, destination, error)) {
            result.error = error;
            break;
        }
        result.sent += static_cast<int>(batch.size());
    }
    std::string error;
    result.waiting = local.waitingCount(destination, error);
    return result;
}

PushResult pushOnce(ReceiptStore& local, const ServerAddress& server, int connectTimeoutSeconds) {
    std::string error;
    const auto remote = ReceiptStore::openServer(server, connectTimeoutSeconds, error);
    if (!remote) {
        PushResult result;
        result.error = error;
        result.waiting = local.waitingCount(server.redacted(), error);
        return result;
    }
    return pushWaiting(local, *remote, server.redacted());
}

Forwarder::Forwarder(std::string sqliteFile, ServerAddress server, int connectTimeoutSeconds,
                     std::function<void(const std::string&)> say)
    : sqliteFile_(std::move(sqliteFile)),
      server_(std::move(server)),
      connectTimeoutSeconds_(connectTimeoutSeconds),
      say_(std::move(say)),
      thread_([this] { loop(); }) {}

Forwarder::~Forwarder() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Forwarder::poke() {
    {
        const std::lock_guard lock(mutex_);
        ++requested_;
    }
    changed_.notify_all();
}

PushResult Forwarder::settle() {
    std::unique_lock lock(mutex_);
    const unsigned long wanted = ++requested_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return finished_ >= wanted || ending_; });
    return last_;
}

void Forwarder::loop() {
    std::string error;
    std::unique_ptr<ReceiptStore> local = ReceiptStore::openFile(sqliteFile_, error);
    std::unique_ptr<ReceiptStore> remote;
    bool away = false;
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return ending_ || requested_ > finished_; });
        if (ending_) break;
        const unsigned long attempt = requested_;
        lock.unlock();
        PushResult result;
        if (!local) {
            result.error = error;
        } else {
            if (!remote) remote = ReceiptStore::openServer(server_, connectTimeoutSeconds_, error);
            if (remote) {
                result = pushWaiting(*local, *remote, server_.redacted());
                // A failure on the way may be a lost connection: connect afresh next time.
                if (!result.error.empty()) remote.reset();
            } else {
                result.error = error;
                std::string countError;
                result.waiting = local->waitingCount(server_.redacted(), countError);
            }
        }
        if (!result.error.empty() && !away) {
            away = true;
            say_(server_.redacted() + ": " + result.error + "; receipts wait in " + sqliteFile_ +
                 " and are sent when the server answers (or by \"quellmark-cli records push\")");
        } else if (result.error.empty() && away) {
            away = false;
            say_(server_.redacted() + ": answering again; waiting receipts sent");
        }
        lock.lock();
        last_ = result;
        finished_ = attempt;
        changed_.notify_all();
    }
}

}  // namespace records
