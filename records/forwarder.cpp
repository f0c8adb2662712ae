#include "records/forwarder.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <set>

#include "records/retry_schedule.h"

namespace records {
namespace {

std::atomic<int> abandonedThreads{0};

void addDamaged(std::vector<DamagedReceipt>& all, const std::vector<DamagedReceipt>& found) {
    for (const auto& d : found) {
        if (std::find(all.begin(), all.end(), d) == all.end()) all.push_back(d);
    }
}

// The damaged are not counted: they are set aside, not waiting.
int stillWaiting(ReceiptStore& local, const std::string& destination) {
    std::string error;
    return local.waitingCount(destination, error);
}

std::string clockNow() {
    return QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm:ss").toStdString() + " UTC";
}

}  // namespace

PushResult pushWaiting(ReceiptStore& local, ReceiptStore& server, const std::string& destination,
                       int batchSize) {
    PushResult result;
    while (true) {
        std::string error;
        // As stored: the bodies go on as the station wrote them, never decoded here.
        const WaitingBatch batch = local.waitingBatch(destination, batchSize, error);
        addDamaged(result.damaged, batch.damaged);
        if (!error.empty()) {
            result.error = error;
            break;
        }
        if (batch.examined == 0) break;
        // A batch of only damaged ones sends nothing, and the mark still moves past them.
        if (!batch.rows.empty() && !server.insertRows(batch.rows, error)) {
            result.error = error;
            break;
        }
        // Should this fail, the batch goes again later and the server keeps what it has.
        if (!local.markHandledThrough(batch.through, destination, error)) {
            result.error = error;
            break;
        }
        result.sent += static_cast<int>(batch.rows.size());
        if (batch.examined < batchSize) break;
    }
    result.waiting = stillWaiting(local, destination);
    return result;
}

PushResult pushOnce(ReceiptStore& local, const ServerAddress& server, int connectTimeoutSeconds) {
    std::string error;
    const auto remote = ReceiptStore::openServer(server, connectTimeoutSeconds, error);
    if (!remote) {
        PushResult result;
        result.error = error;
        result.waiting = stillWaiting(local, server.redacted());
        return result;
    }
    // Those an earlier push set aside are named again: each push reports all it kept back.
    std::vector<DamagedReceipt> before = local.setAside(server.redacted(), error);
    PushResult result = pushWaiting(local, *remote, server.redacted());
    addDamaged(before, result.damaged);
    result.damaged = std::move(before);
    if (result.error.empty() && !error.empty()) result.error = error;
    return result;
}

struct Forwarder::State {
    std::string sqliteFile;
    ServerAddress server;
    int connectTimeoutSeconds = 0;
    std::function<void(const std::string&)> say;

    std::mutex mutex;
    std::condition_variable changed;
    unsigned long requested = 0;
    unsigned long finished = 0;
    PushResult last;
    bool ending = false;
    bool busy = false;    // an attempt is in flight
    bool exited = false;  // the thread has left its loop

    void loop();
    // One attempt; `local` and `remote` are kept between attempts.
    PushResult attempt(std::unique_ptr<ReceiptStore>& local, std::unique_ptr<ReceiptStore>& remote);
    bool endingNow() {
        const std::lock_guard lock(mutex);
        return ending;
    }
};

PushResult Forwarder::State::attempt(std::unique_ptr<ReceiptStore>& local,
                                     std::unique_ptr<ReceiptStore>& remote) {
    PushResult result;
    std::string error;
    // The station's file deleted or replaced under it: read the one now there.
    if (local && !local->isTheFileOpened()) local.reset();
    if (!local) local = ReceiptStore::openFile(sqliteFile, error);
    if (!local) {
        result.error = error;
        result.waiting = -1;
        return result;
    }
    const std::string destination = server.redacted();
    // A kept connection may have gone stale (the server restarted while the station idled):
    // one failure on it is tried again at once on a fresh one.
    for (int round = 0; round < 2; ++round) {
        const bool kept = remote != nullptr;
        if (!remote) remote = ReceiptStore::openServer(server, connectTimeoutSeconds, error);
        if (!remote) {
            result.error = error;
            result.waiting = stillWaiting(*local, destination);
            return result;
        }
        const int sentBefore = result.sent;
        std::vector<DamagedReceipt> damagedBefore = std::move(result.damaged);
        result = pushWaiting(*local, *remote, destination);
        result.sent += sentBefore;
        // Set aside in the first round, they are behind the mark now: still named.
        addDamaged(damagedBefore, result.damaged);
        result.damaged = std::move(damagedBefore);
        if (result.error.empty()) return result;
        remote.reset();
        if (!kept || endingNow()) return result;
    }
    return result;
}

void Forwarder::State::loop() {
    std::unique_ptr<ReceiptStore> local;
    std::unique_ptr<ReceiptStore> remote;
    RetrySchedule schedule;
    bool retrying = false;
    std::chrono::steady_clock::time_point retryAt{};
    bool waitingSaid = false;
    std::set<std::string> damagedSaid;
    std::unique_lock lock(mutex);
    while (true) {
        const auto due = [&] {
            return ending || requested > finished ||
                   (retrying && std::chrono::steady_clock::now() >= retryAt);
        };
        // Nothing waits: no timer at all, so an idle station costs nothing.
        if (retrying) {
            changed.wait_until(lock, retryAt, due);
        } else {
            changed.wait(lock, due);
        }
        if (ending) break;
        const unsigned long attempted = requested;
        busy = true;
        lock.unlock();
        const PushResult result = attempt(local, remote);
        lock.lock();
        busy = false;
        if (ending) break;
        for (const auto& d : result.damaged) {
            if (damagedSaid.insert(d.uuid).second) {
                say("receipt " + d.uuid + " in " + sqliteFile + " is damaged (" + d.why +
                    "); set aside, the others are sent");
            }
        }
        const bool waits = result.waiting != 0;
        if (waits && !result.error.empty() && !waitingSaid) {
            waitingSaid = true;
            // A connect failure already names the server.
            const std::string why = result.error.starts_with(server.redacted())
                                        ? result.error
                                        : server.redacted() + ": " + result.error;
            say(why + "; " +
                (result.waiting > 0 ? std::to_string(result.waiting) + " receipts wait"
                                    : std::string("receipts wait")) +
                " in " + sqliteFile + " since " + clockNow() +
                "; they are sent when the server answers (tried again after 10 s, then less "
                "often, up to every 5 minutes, and after each new receipt; or by "
                "\"quellmark-cli records push\")");
        } else if (!waits && waitingSaid) {
            waitingSaid = false;
            say(server.redacted() + ": answering again; all waiting receipts sent");
        }
        if (waits) {
            retrying = true;
            retryAt = std::chrono::steady_clock::now() + schedule.afterFailure();
        } else {
            schedule.afterSuccess();
            retrying = false;
        }
        last = result;
        finished = attempted;
        changed.notify_all();
    }
    exited = true;
    changed.notify_all();
    lock.unlock();
}

Forwarder::Forwarder(std::string sqliteFile, ServerAddress server, int connectTimeoutSeconds,
                     std::function<void(const std::string&)> say)
    : state_(std::make_shared<State>()) {
    state_->sqliteFile = std::move(sqliteFile);
    state_->server = std::move(server);
    state_->connectTimeoutSeconds = connectTimeoutSeconds;
    state_->say = std::move(say);
    thread_ = std::thread([state = state_] { state->loop(); });
}

Forwarder::~Forwarder() {
    std::unique_lock lock(state_->mutex);
    state_->ending = true;
    state_->changed.notify_all();
    if (state_->busy) {
        lock.unlock();
        cancelServerCalls();
        lock.lock();
    }
    if (state_->changed.wait_for(lock, kStopGrace, [&] { return state_->exited; })) {
        lock.unlock();
        thread_.join();
        return;
    }
    // A connect to a server that accepts and never answers ends only at its time-out; the
    // thread keeps the state alive until then and says nothing more.
    lock.unlock();
    ++abandonedThreads;
    thread_.detach();
}

void Forwarder::poke() {
    {
        const std::lock_guard lock(state_->mutex);
        ++state_->requested;
    }
    state_->changed.notify_all();
}

PushResult Forwarder::settle(std::stop_token stop) {
    State& s = *state_;
    // Made before the lock is taken: with the stop already requested it runs here, at once.
    const std::stop_callback woken(stop, [&] {
        // Takes the lock, so the wake cannot fall between the waiter's check and its sleep.
        const std::lock_guard wake(s.mutex);
        s.changed.notify_all();
    });
    std::unique_lock lock(s.mutex);
    const unsigned long wanted = ++s.requested;
    s.changed.notify_all();
    const auto done = [&] { return s.finished >= wanted || s.exited; };
    // However the server hangs (even after the connect, where no statement time-out fires),
    // an attempt never holds its owner longer than its time-outs allow.
    const auto limit = std::chrono::seconds(
        s.server.connectTimeoutSeconds.value_or(s.connectTimeoutSeconds) +
        2 * s.server.statementTimeoutSeconds.value_or(kDefaultStatementTimeoutSeconds) + 5);
    s.changed.wait_for(lock, limit, [&] { return done() || stop.stop_requested(); });
    if (done()) return s.last;
    if (!s.changed.wait_for(lock, kStopGrace, done)) {
        lock.unlock();
        cancelServerCalls();
        lock.lock();
        s.changed.wait_for(lock, kStopGrace, done);
    }
    return s.last;
}

bool workLeftRunning() {
    return abandonedThreads.load() > 0;
}

}  // namespace records
