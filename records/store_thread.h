#pragma once

// The station's SQLite store on a thread of its own, so that every port's thread can hand it
// a receipt: Qt SQL connections may only be used on the thread that opened them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/receipt_store.h"

class QThread;

namespace records {

// Another program's write transaction is waited out this long before a run gives up.
inline constexpr std::chrono::seconds kStoreLockWait{30};

class StoreThread {
public:
    // Opens `file` on the new thread; nullptr with the reason when it cannot be opened. `say`
    // gets a line when the file had to be opened anew (deleted or replaced under the station).
    static std::unique_ptr<StoreThread> start(const std::string& file, std::string& error,
                                              std::function<void(const std::string&)> say = {},
                                              std::chrono::milliseconds lockWait = kStoreLockWait);
    // Finishes the work handed over, tries the receipts kept in memory once more, then closes
    // the store.
    ~StoreThread();
    StoreThread(const StoreThread&) = delete;
    StoreThread& operator=(const StoreThread&) = delete;

    // Runs `work` on the store's thread and waits for it to end.
    void run(const std::function<void(ReceiptStore&)>& work);

    // Before a run touches a reader: the receipts kept in memory are stored first, then the
    // store is checked writable (the file still the one opened, room for a receipt, the write
    // lock had within the lock wait). A file deleted or replaced under the station is opened
    // anew at its path. False with the reason when a receipt could not be stored now.
    bool ready(std::string& error);
    // Stores `receipt` (in the file now at the path). When that fails the receipt is kept in
    // memory, stored by the next ready() that succeeds, and false is returned with the reason.
    bool keep(const Receipt& receipt, std::string& error);
    // The receipts kept in memory, not yet stored.
    std::vector<Receipt> unsaved();
    // Stores the receipts kept in memory now, without waiting for a lock; those left, with
    // the reason in `error`.
    std::vector<Receipt> flush(std::string& error);

private:
    StoreThread() = default;
    void loop(const std::string& file);
    // Store thread only: the store's file is the one at the path, reopened if it is not.
    bool current(std::string& error);
    bool storePending(std::string& error);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void(ReceiptStore&)>> work_;
    bool ending_ = false;
    bool opened_ = false;
    bool openDone_ = false;
    std::string openError_;
    std::string file_;
    std::function<void(const std::string&)> say_;
    std::chrono::milliseconds lockWait_{kStoreLockWait};
    std::unique_ptr<ReceiptStore> store_;  // store thread only
    std::vector<Receipt> pending_;         // guarded by mutex_
    std::unique_ptr<QThread> thread_;
};

}  // namespace records
