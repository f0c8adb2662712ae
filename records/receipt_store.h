#pragma once

// Receipts in a database: the station's own SQLite file, or a PostgreSQL server. One API for
// both through Qt SQL; every value reaches a query as a bound parameter.
//
// Thread rule: a ReceiptStore belongs to the thread that opened it (a Qt SQL connection may
// only be used there). Other threads go through a StoreThread (store_thread.h).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/location.h"
#include "records/receipt.h"

class QSqlQuery;

namespace records {

// The schema this program writes. A database with a higher version is refused.
// 2: each receipt's place in the order of arrival (`seq`) and, per server, the place up to
// which everything was forwarded (`forward_marks`).
inline constexpr int kSchemaVersion = 2;

// A receipt as its row holds it: the columns and the body's JSON text, not decoded.
struct StoredRow {
    std::string uuid;
    std::string station;
    std::string operatorName;
    std::string batch;
    std::string slot;
    std::string port;
    std::string started;
    std::string ended;
    std::string result;
    std::optional<std::string> adapterSerial;
    std::optional<long long> readerAddress;
    std::optional<long long> readerModel;
    std::optional<long long> readerVersion;
    std::string body;
    long long seq = 0;  // place in the order of arrival; 0 where the database keeps none
    // False where a station's file found the body no JSON (read without decoding it).
    bool bodyReadable = true;
};

// Why a stored body is no receipt ("its body is cut short or not JSON (...)", ...).
std::string damageOfBody(const std::string& body);

// The receipt as far as its columns tell it (the reader's kind and everything only the body
// holds left empty); what `records list` shows of a passing receipt.
Receipt receiptFromColumns(const StoredRow& row);

struct ListFilter {
    std::optional<std::string> batch;
    std::optional<std::string> since;  // receipts started at or after this UTC time
    std::optional<std::string> result;
    std::optional<std::string> slot;
    // Given defaults, so that a filter written without them still says every field.
    std::optional<std::string> until = std::nullopt;  // receipts started before this UTC time
    std::optional<std::string> station = std::nullopt;
};

// "2026-12-21", "2026-12-21T06:00", "2026-12-21T06:00:00Z", ...: the time as receipts write
// it (UTC, milliseconds). A time without a zone is taken as UTC. nullopt when it is no time.
std::optional<std::string> normalisedTime(const std::string& text);

// A stored receipt whose body no longer reads: set aside, named, never a reason to stop.
struct DamagedReceipt {
    std::string uuid;
    std::string why;
    friend bool operator==(const DamagedReceipt&, const DamagedReceipt&) = default;
};

// One batch from the mark on: what can be sent, what is set aside, and how far it reached.
struct WaitingBatch {
    std::vector<StoredRow> rows;
    std::vector<DamagedReceipt> damaged;
    long long through = 0;  // seq of the last row examined; 0 for none
    int examined = 0;       // rows and damaged together
};

// A statement on the server may run this long unless the URL says otherwise.
inline constexpr int kDefaultStatementTimeoutSeconds = 30;

// What checkWritable() found.
enum class StoreHealth { Writable, Replaced, Unwritable };

// Writing: a run that stores receipts (the file and its folder are made when absent).
// Reading: list, show, export, settings, push (a folder that does not exist is refused).
enum class OpenFor { Writing, Reading };

class ReceiptStore {
public:
    // Creates the file (and for writing its folder) when absent, then the schema (or migrates
    // it). nullptr with the reason in `error` when it cannot be created or opened, is not a
    // receipts file (left exactly as found), fails SQLite's quick_check (damaged pages), or
    // was written by a newer version.
    static std::unique_ptr<ReceiptStore> openFile(const std::string& file, std::string& error,
                                                  OpenFor purpose = OpenFor::Writing);
    // Connects and creates or migrates the schema there. The URL's connect_timeout, else
    // `connectTimeoutSeconds`, bounds the wait for a server that is away; every statement of
    // the session is limited to the URL's statement_timeout (default 30 s).
    static std::unique_ptr<ReceiptStore> openServer(const ServerAddress& server,
                                                    int connectTimeoutSeconds, std::string& error);
    ~ReceiptStore();
    ReceiptStore(const ReceiptStore&) = delete;
    ReceiptStore& operator=(const ReceiptStore&) = delete;

    // Writes the receipt in one transaction: whole or not at all. A receipt whose UUID is
    // already stored changes nothing and counts as saved.
    bool save(const Receipt& receipt, std::string& error);
    // Several in one transaction (forwarding).
    bool saveAll(const std::vector<Receipt>& receipts, std::string& error);

    // Bodies that cannot be read are left out and, when `damaged` is given, named there.
    std::vector<Receipt> list(const ListFilter& filter, std::string& error,
                              std::vector<DamagedReceipt>* damaged = nullptr);
    // Every receipt whose body cannot be read.
    std::vector<DamagedReceipt> damaged(std::string& error);
    // The rows `filter` selects, oldest first, one at a time: nothing is kept after `each`
    // returns, so memory stays flat whatever the number of rows. `each` returns false to stop.
    // With `parts` ListLine only the columns a listing's line shows are read (uuid, batch,
    // slot, started, result, the reader's numbers), and the body only of a failed receipt;
    // the rest of the row is left empty. With Body, only the uuid and the body.
    enum class Parts { Whole, ListLine, Body };
    bool eachRow(const ListFilter& filter, const std::function<bool(const StoredRow&)>& each,
                 std::string& error, Parts parts = Parts::Whole);
    // nullopt for no such receipt, and for a damaged one (the reason in `error`).
    std::optional<Receipt> find(const std::string& uuid, std::string& error);

    // Store and forward: the next rows not yet sent to `destination` (a server's redacted
    // address) in their order of arrival, at most `limit` examined, found from the
    // destination's mark, so a batch costs the same however many were sent before. A row whose
    // body is no JSON is set aside (in `damaged`), never sent; `through` is the place of the
    // last row examined, sent or set aside.
    WaitingBatch waitingBatch(const std::string& destination, int limit, std::string& error);
    // The rows of waitingBatch() that can be sent.
    std::vector<StoredRow> waiting(const std::string& destination, int limit, std::string& error);
    // Damaged receipts the mark of `destination` has passed: set aside by an earlier push.
    std::vector<DamagedReceipt> setAside(const std::string& destination, std::string& error);
    // Waiting to be sent, the damaged not counted.
    int waitingCount(const std::string& destination, std::string& error);
    // `batch` is what waiting() gave, all of it sent: the mark moves past its last row.
    bool markForwarded(const std::vector<StoredRow>& batch, const std::string& destination,
                       std::string& error);
    // Everything up to `seq` (a WaitingBatch's `through`) is handled: sent or set aside.
    bool markHandledThrough(long long seq, const std::string& destination, std::string& error);
    // The rows as they are, in one statement (one round trip to a server); a row whose UUID
    // is there already changes nothing. All or nothing.
    bool insertRows(const std::vector<StoredRow>& rows, std::string& error);

    int schemaVersion() const { return schemaVersion_; }

    // SQLite: can a receipt be written now? Replaced: the path no longer leads to the file
    // that was opened (deleted, or another put there). Unwritable: no room for a receipt, or
    // the write lock was not had within `lockWait` (another program's transaction). The
    // reason in `error`.
    StoreHealth checkWritable(std::chrono::milliseconds lockWait, std::string& error);

    // SQLite: the path still leads to the file that was opened.
    bool isTheFileOpened() const;
    const std::string& file() const { return file_; }

private:
    explicit ReceiptStore(std::string connectionName);
    bool prepareSchema(std::string& error);

    std::string connectionName_;
    int schemaVersion_ = 0;
    std::string file_;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
    int serverSocket_ = -1;  // guarded by the registry of cancelServerCalls()
    std::unique_ptr<QSqlQuery> insertRowsQuery_;  // a server's, prepared on first use
};

// Ends every server call in flight, in any thread, at once: their connections are shut down
// (the calls fail with "server closed the connection"). For Ctrl-C: no server, however it
// hangs, holds the program. Receipts in SQLite are untouched.
void cancelServerCalls();

}  // namespace records
