#pragma once

// Store and forward: receipts written to the station's SQLite file are sent on to a shared
// PostgreSQL server. The UUID is the key there, so sending a receipt again changes nothing; a
// server that is away only makes receipts wait.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "records/location.h"
#include "records/receipt_store.h"

namespace records {

struct PushResult {
    int sent = 0;
    int waiting =
        0;  // still waiting afterwards, the damaged not counted; -1: the file could not say
    std::vector<DamagedReceipt> damaged;  // set aside, not sent
    std::string error;                    // empty when everything that could be sent was sent
};

// Sends every receipt of `local` that `server` has not had, in transactions of `batchSize`,
// and marks each batch sent only after the server committed it. A damaged body is set aside
// and named; the others go on.
PushResult pushWaiting(ReceiptStore& local, ReceiptStore& server, const std::string& destination,
                       int batchSize = 500);

// On the calling thread: connects, pushes, disconnects.
PushResult pushOnce(ReceiptStore& local, const ServerAddress& server, int connectTimeoutSeconds);

// How long an ending program waits for a server call once it has been cancelled.
inline constexpr std::chrono::milliseconds kStopGrace{400};

// A thread of its own, with its own connections to the SQLite file and to the server. It
// sends what waits at once after each poke(), and while receipts wait, again on the retry
// schedule (10 s, doubling to 5 min); idle, it sleeps without a timer. A connection that
// failed is dropped and opened anew. `say` gets one line when receipts start waiting (how many,
// since when), one when all are sent, and one per damaged receipt set aside.
class Forwarder {
public:
    Forwarder(std::string sqliteFile, ServerAddress server, int connectTimeoutSeconds,
              std::function<void(const std::string&)> say);
    // Ends at once when idle; a call in flight is cancelled and given kStopGrace; a connect
    // that still does not return is left behind (workLeftRunning()).
    ~Forwarder();
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    void poke();
    // Waits until an attempt begun after this call has ended; its result. Once `stop` is
    // requested, or the attempt has run past its connect time-out and two statement time-outs
    // (a server that stopped answering mid-call), it waits kStopGrace more, then cancels the
    // call in flight and waits kStopGrace again, so nothing is held up by the server.
    PushResult settle(std::stop_token stop = {});

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// True when a forwarder's thread was left behind in a call that would not end: the program
// then ends with _Exit after its output, instead of tearing Qt SQL down under it.
bool workLeftRunning();

}  // namespace records
