/*
 * Gives one thread the ReceiptStore and passes it work from other threads through a queue guarded
 * by mutex_. start waits until that thread has tried to open the file and reported the outcome;
 * run queues a call and waits for its promise. The destructor sets ending_ and joins the thread.
 */
#include "records/store_thread.h"

#include <future>

namespace records {

std::unique_ptr<StoreThread> StoreThread::start(const std::string& file, std::string& error) {
    std::unique_ptr<StoreThread> store(new StoreThread());
    store->thread_ = std::thread([raw = store.get(), file] { raw->loop(file); });
    std::unique_lock lock(store->mutex_);
    store->changed_.wait(lock, [&] { return store->openDone_; });
    if (!store->opened_) {
        error = store->openError_;
        lock.unlock();
        store->thread_.join();
        return nullptr;
    }
    return store;
}

StoreThread::~StoreThread() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void StoreThread::run(const std::function<void(ReceiptStore&)>& work) {
    std::promise<void> done;
    auto finished = done.get_future();
    {
        const std::lock_guard lock(mutex_);
        // References are enough because run stays until done is set. `work` must not call run
        // itself: the thread would wait for itself for ever.
        work_.emplace_back([&work, &done](ReceiptStore& store) {
            work(store);
            done.set_value();
        });
    }
    changed_.notify_all();
    finished.wait();
}

void StoreThread::loop(const std::string& file) {
    std::string error;
    std::unique_ptr<ReceiptStore> store = ReceiptStore::openFile(file, error);
    {
        const std::lock_guard lock(mutex_);
        opened_ = store != nullptr;
        openError_ = error;
        openDone_ = true;
    }
    changed_.notify_all();
    if (!store) return;
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return ending_ || !work_.empty(); });
        // Tests the queue, not ending_, so work already queued is finished first.
        if (work_.empty()) break;
        auto next = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        next(*store);
        lock.lock();
    }
}

}  // namespace records
