/*
 * Confines a ReceiptStore to one worker thread. Callers queue closures through run() and block
 * until the worker has executed them, so calls from several threads take their turn in queue
 * order. mutex_ guards the queue, the start and end flags and the receipts kept in memory, while
 * store_ is used without it because only the worker touches it. Work must not call run() itself:
 * the worker would wait for a closure only it can execute.
 */
#include "records/store_thread.h"

#include <QThread>

#include <future>

namespace records {

std::unique_ptr<StoreThread> StoreThread::start(const std::string& file, std::string& error,
                                                std::function<void(const std::string&)> say,
                                                std::chrono::milliseconds lockWait) {
    std::unique_ptr<StoreThread> store(new StoreThread());
    // These fields are set before the thread starts, so the worker can read them without the lock.
    store->file_ = file;
    store->say_ = std::move(say);
    store->lockWait_ = lockWait;
    // A QThread: Qt frees the data it keeps for the thread when the thread ends, where a plain
    // std::thread that used Qt SQL leaves it behind.
    store->thread_.reset(QThread::create([raw = store.get(), file] { raw->loop(file); }));
    store->thread_->start();
    std::unique_lock lock(store->mutex_);
    // The predicate also covers a worker that finished opening before this wait began.
    store->changed_.wait(lock, [&] { return store->openDone_; });
    if (!store->opened_) {
        error = store->openError_;
        lock.unlock();
        store->thread_->wait();
        return nullptr;
    }
    return store;
}

StoreThread::~StoreThread() {
    {
        // Setting the flag under the mutex keeps the worker from missing it between testing its
        // condition and going to sleep.
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_) thread_->wait();
}

void StoreThread::run(const std::function<void(ReceiptStore&)>& work) {
    std::promise<void> done;
    auto finished = done.get_future();
    {
        const std::lock_guard lock(mutex_);
        // Capturing by reference relies on run() staying blocked until set_value() is called.
        work_.emplace_back([&work, &done](ReceiptStore& store) {
            work(store);
            done.set_value();
        });
    }
    changed_.notify_all();
    finished.wait();
}

bool StoreThread::current(std::string& error) {
    if (store_->isTheFileOpened()) return true;
    std::string why;
    auto fresh = ReceiptStore::openFile(file_, why);
    if (!fresh) {
        error = file_ + " was deleted or replaced while in use, and cannot be made anew: " + why;
        return false;
    }
    // Replaced only once the new file is open, so a failed attempt leaves the old store in place.
    // The reference loop() passed to the running closure dangles from here on, which is why
    // closures that call current() use store_ and ignore their parameter.
    store_ = std::move(fresh);
    if (say_) {
        say_(file_ +
             " was deleted or replaced while in use; receipts go on in a new file there "
             "(those stored before went with the old one)");
    }
    return true;
}

bool StoreThread::storePending(std::string& error) {
    std::vector<Receipt> pending;
    {
        const std::lock_guard lock(mutex_);
        // Works on a copy so that the mutex is not held during the database write.
        pending = pending_;
    }
    if (pending.empty()) return true;
    if (!store_->saveAll(pending, error)) {
        error =
            std::to_string(pending.size()) + " receipts kept in memory cannot be stored: " + error;
        return false;
    }
    const std::lock_guard lock(mutex_);
    // keep() may have appended receipts during the write, so only the copied ones are removed from
    // the front: with three copied and one added meanwhile, that one stays.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pending.size()));
    return true;
}

bool StoreThread::ready(std::string& error) {
    bool ok = false;
    run([&](ReceiptStore&) {
        if (!current(error) || !storePending(error)) return;
        ok = store_->checkWritable(lockWait_, error) == StoreHealth::Writable;
        // Replaced between the two looks: the next ready() opens the new file.
    });
    return ok;
}

bool StoreThread::keep(const Receipt& receipt, std::string& error) {
    bool saved = false;
    run([&](ReceiptStore&) {
        saved = current(error) && store_->save(receipt, error);
        // Written into a file deleted in the meantime: it would vanish with it.
        if (saved && !store_->isTheFileOpened()) {
            // current() reopens the file at the path and the receipt is saved again there; if
            // either step fails, the receipt goes to memory below.
            saved = current(error) && store_->save(receipt, error);
        }
    });
    if (!saved) {
        const std::lock_guard lock(mutex_);
        pending_.push_back(receipt);
    }
    return saved;
}

std::vector<Receipt> StoreThread::unsaved() {
    const std::lock_guard lock(mutex_);
    return pending_;
}

std::vector<Receipt> StoreThread::flush(std::string& error) {
    run([&](ReceiptStore&) {
        if (current(error)) storePending(error);
    });
    return unsaved();
}

void StoreThread::loop(const std::string& file) {
    std::string error;
    // Opened here and not in start(), because the connection belongs to the thread that opens it.
    store_ = ReceiptStore::openFile(file, error);
    {
        const std::lock_guard lock(mutex_);
        opened_ = store_ != nullptr;
        openError_ = error;
        openDone_ = true;
    }
    changed_.notify_all();
    if (!store_) return;
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return ending_ || !work_.empty(); });
        // ending_ alone does not stop the loop: work still queued is executed first.
        if (work_.empty()) break;
        auto next = std::move(work_.front());
        work_.pop_front();
        // Closures may take mutex_ themselves, as storePending() does, and it is not recursive, so
        // holding it here would deadlock.
        lock.unlock();
        next(*store_);
        lock.lock();
    }
    lock.unlock();
    std::string lastTry;
    if (current(lastTry)) storePending(lastTry);
    // Closed on the thread that opened it, not later by the destructor on the caller's thread.
    store_.reset();
}

}  // namespace records
