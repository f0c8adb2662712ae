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

// Receipts a batch. 100,000 forwarded to a local PostgreSQL in batches of 500, 2,000 and
// 10,000 took 3.18, 2.76 and 3.00 s, and in a second run 3.40, 3.47 and 3.64 s
// (bench_records_scale ForwardBatch): within noise of each other. Smaller batches pay a round
// trip and a local commit more often; larger ones hold the whole batch in memory twice (the
// rows and their array literals).
inline constexpr int kForwardBatch = 2000;

// Sends every receipt of `local` that `server` has not had, as stored, in statements of
// `batchSize` (one round trip each), and marks each batch sent only after the server
// committed it: a batch the server refuses part way counts as not sent and goes again whole.
// A damaged body (no JSON) is set aside and named, the mark moves past it, and the others go
// on.
PushResult pushWaiting(ReceiptStore& local, ReceiptStore& server, const std::string& destination,
                       int batchSize = kForwardBatch);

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
