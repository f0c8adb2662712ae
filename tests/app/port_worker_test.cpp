/*
 * Exercises PortWorker against fake ports: operations posted from the test's thread run one by one
 * on the worker's own thread, and between them the worker waits in the port's waitForLineLoss. The
 * first tests use FakeSerialPort for order, exceptions, leftover interrupts and destruction. The
 * PortWorkerIdle tests use WatchablePort, whose count of watches tells them that the worker has
 * gone idle before they post, lose the line or destroy it. Results cross between the threads
 * through atomics, promises or a mutex. Each test declares the port before the worker, so the port
 * outlives the thread that uses it.
 */
#include "app/port_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_serial_port.h"

namespace {

using namespace std::chrono_literals;

// Waits on the port until the worker interrupts it (the fake answers every read at once with
// a time-out, as a silent reader would after its read time-out).
void readUntilInterrupted(SerialPort& port) {
    // A time-out is swallowed and the read repeated; an exception of another kind leaves the loop
    // and so ends the operation that called it.
    while (true) {
        try {
            port.readByte(std::chrono::milliseconds{0});
        } catch (const SerialTimeoutError&) {
        }
    }
}

// Polls about every millisecond and gives up after 10 s. The condition runs on the caller's
// thread, so it must lock or use atomics for whatever the worker writes.
template <class Condition>
bool eventually(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PortWorker, RunsOperationsOneAtATimeInTheOrderPostedOnOneThread) {
    FakeSerialPort port;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> inside{0};
    bool overlapped = false;
    {
        // The inner scope destroys the worker before the vectors are checked, so the checks below
        // can read them without the mutex.
        PortWorker worker(port);
        for (int k = 0; k < 20; ++k) {
            worker.post([&, k](SerialPort&) {
                // The count passes 1 only if a second operation enters before the first has
                // reached its decrement; the short sleep widens that window.
                if (++inside > 1) overlapped = true;
                std::this_thread::sleep_for(100us);
                std::lock_guard guard(mutex);
                order.push_back(k);
                threads.push_back(std::this_thread::get_id());
                --inside;
            });
        }
        // The queue has to drain first, because destroying the worker drops operations that have
        // not begun.
        ASSERT_TRUE(eventually([&] { return worker.idle(); }));
    }
    std::vector<int> expected(20);
    for (int k = 0; k < 20; ++k) expected[static_cast<size_t>(k)] = k;
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const auto id : threads) EXPECT_EQ(id, threads.front());
}

TEST(PortWorker, AnOperationThatThrowsEndsAloneAndTheNextRuns) {
    FakeSerialPort port;
    PortWorker worker(port);
    std::promise<void> ran;
    // One exception foreign to the port and one of the port's own: either would end the whole
    // process if it escaped the worker's thread. The promise is fulfilled only if the thread
    // outlived both.
    worker.post([](SerialPort&) { throw std::runtime_error("unforeseen"); });
    worker.post([](SerialPort&) { throw SerialPortError("fake: the line hung up"); });
    worker.post([&](SerialPort&) { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(PortWorker, AnInterruptLeftByOneOperationNeverEndsTheNext) {
    FakeSerialPort port;
    PortWorker worker(port);
    std::promise<bool> nextReadInterrupted;
    // Nothing is reading when the operation interrupts its own port, so the interrupt stays
    // pending when it returns. The worker has to clear it before the next operation starts.
    worker.post([](SerialPort& p) { p.interrupt(); });
    worker.post([&](SerialPort& p) {
        try {
            p.readByte(std::chrono::milliseconds{0});
            nextReadInterrupted.set_value(false);
        } catch (const SerialInterruptedError&) {
            nextReadInterrupted.set_value(true);
        } catch (const SerialTimeoutError&) {
            nextReadInterrupted.set_value(false);
        }
    });
    EXPECT_FALSE(nextReadInterrupted.get_future().get());
}

TEST(PortWorker, DestroyingItEndsTheRunningOperationAndDropsTheQueuedOnes) {
    FakeSerialPort port;
    std::atomic<bool> queuedRan{false};
    std::atomic<bool> running{false};
    // Held by pointer so that the test chooses the moment of destruction and can time it.
    auto worker = std::make_unique<PortWorker>(port);
    worker->post([&](SerialPort& p) {
        running = true;
        readUntilInterrupted(p);
    });
    worker->post([&](SerialPort&) { queuedRan = true; });
    // Without this wait the worker could be destroyed before the first operation began, and
    // nothing running would be interrupted.
    ASSERT_TRUE(eventually([&] { return running.load(); }));
    const auto started = std::chrono::steady_clock::now();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_FALSE(queuedRan);
}

// A port that can watch its idle line: the watch waits until the line is lost or the port is
// interrupted or closed, as the real port's does.
class WatchablePort : public FakeSerialPort {
public:
    bool waitForLineLoss() override {
        std::unique_lock lock(mutex_);
        ++watches_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return interrupted_ || lost_ || closed_; });
        // A loss is looked at before an interrupt, so it is reported even when both are set.
        // Clearing the flag makes one loseLine() end one watch.
        if (lost_) {
            lost_ = false;
            // close() takes the same non-recursive mutex, so calling it with the lock held would
            // deadlock.
            lock.unlock();
            close();
            throw SerialLineLostError("the line to serial port fake was lost");
        }
        throw SerialInterruptedError("interrupted");
    }
    void interrupt() override {
        FakeSerialPort::interrupt();
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a watch cannot miss it between testing its condition and going
        // to sleep. It stays set until clearInterrupt(), and a watch begun before that ends at
        // once.
        interrupted_ = true;
        changed_.notify_all();
    }
    void clearInterrupt() override {
        FakeSerialPort::clearInterrupt();
        std::lock_guard lock(mutex_);
        interrupted_ = false;
    }
    void close() override {
        FakeSerialPort::close();
        std::lock_guard lock(mutex_);
        // Never reset: once closed, a further watch throws SerialInterruptedError without waiting.
        closed_ = true;
        changed_.notify_all();
    }
    void loseLine() {
        std::lock_guard lock(mutex_);
        lost_ = true;
        changed_.notify_all();
    }
    int watches() const {
        std::lock_guard lock(mutex_);
        return watches_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int watches_ = 0;
    bool interrupted_ = false;
    bool lost_ = false;
    bool closed_ = false;
};

TEST(PortWorkerIdle, WatchesTheLineBetweenOperationsAndGivesWayToWorkAtOnce) {
    WatchablePort port;
    PortWorker worker(port);
    ASSERT_TRUE(eventually([&] { return port.watches() == 1; }));
    EXPECT_TRUE(worker.idle());
    std::atomic<int> ran{0};
    for (int k = 0; k < 3; ++k) {
        const auto posted = std::chrono::steady_clock::now();
        std::atomic<std::chrono::steady_clock::time_point> started{};
        worker.post([&](SerialPort&) {
            // Stored before the counter goes up, so a test that sees the new count also sees this
            // operation's start time.
            started = std::chrono::steady_clock::now();
            ++ran;
        });
        ASSERT_TRUE(eventually([&] { return ran.load() == k + 1; }));
        EXPECT_LT(started.load() - posted, 100ms);
        // One watch precedes the first operation and one follows each, so after k = 0 the count is
        // 2. Waiting for it makes the next post meet a running watch instead of a worker still on
        // its way there.
        ASSERT_TRUE(eventually([&] { return port.watches() == k + 2; })) << "watching again";
    }
}

TEST(PortWorkerIdle, ALineLostWhileIdleIsToldOnceWithTheLinesWordsAndWorkGoesOn) {
    WatchablePort port;
    std::mutex mutex;
    std::vector<std::string> told;
    // Called on the worker's thread, hence the mutex around the vector. Both are declared before
    // the worker and outlive it.
    PortWorker worker(port, [&](const std::string& reason) {
        std::lock_guard lock(mutex);
        told.push_back(reason);
    });
    ASSERT_TRUE(eventually([&] { return port.watches() == 1; }));
    port.loseLine();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !told.empty();
    }));
    EXPECT_FALSE(port.isOpen());
    std::atomic<bool> ran{false};
    worker.post([&](SerialPort&) { ran = true; });
    ASSERT_TRUE(eventually([&] { return ran.load(); }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(told, std::vector<std::string>{"the line to serial port fake was lost"});
    // Still 1 after the posted operation has run: the loss closed the port, and the worker did not
    // go back to watching it.
    EXPECT_EQ(port.watches(), 1) << "a closed port is not watched";
}

TEST(PortWorkerIdle, DestroyingItEndsTheWatchAtOnce) {
    WatchablePort port;
    auto worker = std::make_unique<PortWorker>(port);
    ASSERT_TRUE(eventually([&] { return port.watches() == 1; }));
    // The watch has no time-out of its own, so a worker that failed to interrupt or close the port
    // would hang here.
    const auto started = std::chrono::steady_clock::now();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
}

}  // namespace
