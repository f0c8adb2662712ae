#include "app/port_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/fake_serial_port.h"

namespace {

using namespace std::chrono_literals;

// Waits on the port until the worker interrupts it (the fake answers every read at once with
// a time-out, as a silent reader would after its read time-out).
void readUntilInterrupted(SerialPort& port) {
    while (true) {
        try {
            port.readByte();
        } catch (const SerialTimeoutError&) {
        }
    }
}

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
        PortWorker worker(port);
        for (int k = 0; k < 20; ++k) {
            worker.post([&, k](SerialPort&) {
                if (++inside > 1) overlapped = true;
                std::this_thread::sleep_for(100us);
                std::lock_guard guard(mutex);
                order.push_back(k);
                threads.push_back(std::this_thread::get_id());
                --inside;
            });
        }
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
    worker.post([](SerialPort&) { throw std::runtime_error("unforeseen"); });
    worker.post([](SerialPort&) { throw SerialPortError("fake: the line hung up"); });
    worker.post([&](SerialPort&) { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(PortWorker, AnInterruptLeftByOneOperationNeverEndsTheNext) {
    FakeSerialPort port;
    PortWorker worker(port);
    std::promise<bool> nextReadInterrupted;
    worker.post([](SerialPort& p) { p.interrupt(); });
    worker.post([&](SerialPort& p) {
        try {
            p.readByte();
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
    auto worker = std::make_unique<PortWorker>(port);
    worker->post([&](SerialPort& p) {
        running = true;
        readUntilInterrupted(p);
    });
    worker->post([&](SerialPort&) { queuedRan = true; });
    ASSERT_TRUE(eventually([&] { return running.load(); }));
    const auto started = std::chrono::steady_clock::now();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_FALSE(queuedRan);
}

}  // namespace
