#pragma once

// Store and forward: receipts written to the station's SQLite file are sent on to a shared
// PostgreSQL server. The UUID is the key there, so sending a receipt again changes nothing; a
// server that is away only makes receipts wait.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "records/location.h"
#include "records/receipt_store.h"

namespace records {

struct PushResult {
    int sent = 0;
    int waiting = 0;    // still waiting afterwards; -1 when the local file could not say
    std::string error;  // empty when everything that waited was sent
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
PushResult pushWaiting(ReceiptStore& local, ReceiptStore& server, const std::string& destination,
                       int batchSize = kForwardBatch);

// On the calling thread: connects, pushes, disconnects.
PushResult pushOnce(ReceiptStore& local, const ServerAddress& server, int connectTimeoutSeconds);

// A thread of its own, with its own connections to the SQLite file and to the server. Each
// poke() makes it send what waits; `say` gets one line when the server goes away (receipts
// wait) and one when it is back.
class Forwarder {
public:
    Forwarder(std::string sqliteFile, ServerAddress server, int connectTimeoutSeconds,
              std::function<void(const std::string&)> say);
    // Ends after the attempt in flight.
    ~Forwarder();
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    void poke();
    // Waits until an attempt begun after this call has ended; its result.
    PushResult settle();

private:
    void loop();

    std::string sqliteFile_;
    ServerAddress server_;
    int connectTimeoutSeconds_;
    std::function<void(const std::string&)> say_;
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned long requested_ = 0;
    unsigned long finished_ = 0;
    PushResult last_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace records
