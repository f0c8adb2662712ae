#pragma once

// The station's SQLite store on a thread of its own, so that every port's thread can hand it
// a receipt: Qt SQL connections may only be used on the thread that opened them.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "records/receipt_store.h"

namespace records {

class StoreThread {
public:
    // Opens `file` on the new thread; nullptr with the reason when it cannot be opened.
    static std::unique_ptr<StoreThread> start(const std::string& file, std::string& error);
    // Finishes the work handed over, then closes the store.
    ~StoreThread();
    StoreThread(const StoreThread&) = delete;
    StoreThread& operator=(const StoreThread&) = delete;

    // Runs `work` on the store's thread and waits for it to end.
    void run(const std::function<void(ReceiptStore&)>& work);

private:
    StoreThread() = default;
    void loop(const std::string& file);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void(ReceiptStore&)>> work_;
    bool ending_ = false;
    bool opened_ = false;
    bool openDone_ = false;
    std::string openError_;
    std::thread thread_;
};

}  // namespace records
