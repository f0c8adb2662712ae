/*
 * Runs a loop thread and a calling thread against one port and checks who gets it and who receives
 * the bytes. The fixture wraps a fake port, whose reads block on a condition variable, in the port
 * under test and keeps a raw pointer to the fake to feed input and count interrupts. The loop
 * thread reads one byte per runForLoop call as long as the shared j is 0. Where both threads
 * compete, the test waits until the loop holds the port, sets j to 1 and only then uses the port
 * itself; otherwise the loop could take it again.
 */
#include "tags/tag_loop_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Bound for waits on a condition, so that a failure ends the test instead of hanging it.
constexpr auto kConditionTimeout = 5s;

// A port whose reads really block, like a tty: until a byte arrives, the read time-out
// passes, or interrupt()/close() wakes them. A write is answered by the queued reply.
class BlockingPort : public SerialPort {
public:
    // The reply is kept, not used up: each later write queues it again, and while it is empty a
    // write queues nothing.
    void setReply(std::vector<uint8_t> reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    int interruptsRaised() const {
        std::lock_guard lock(mutex_);
        return interrupts_;
    }
    void queueInput(std::vector<uint8_t> bytes) {
        std::lock_guard lock(mutex_);
        input_.insert(input_.end(), bytes.begin(), bytes.end());
        changed_.notify_all();
    }

    void setPortName(const std::string&) override {}
    std::string portName() const override { return "blocking"; }
    void setBaudRate(int32_t) override {}
    int32_t baudRate() const override { return 115200; }
    void setReadTimeout(std::chrono::milliseconds timeout) override {
        std::lock_guard lock(mutex_);
        timeout_ = timeout;
    }
    std::chrono::milliseconds readTimeout() const override {
        std::lock_guard lock(mutex_);
        return timeout_;
    }
    void open() override {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    void close() override {
        std::lock_guard lock(mutex_);
        open_ = false;
        changed_.notify_all();
    }
    bool isOpen() const override {
        std::lock_guard lock(mutex_);
        return open_;
    }
    void write(std::span<const uint8_t>) override {
        std::lock_guard lock(mutex_);
        input_.insert(input_.end(), reply_.begin(), reply_.end());
        changed_.notify_all();
    }
    // Interrupt and closing come before input: the read throws even when bytes are queued, and
    // leaves them there. The interrupt flag stays set until clearInterrupt(), so an interrupt
    // raised just before the read starts is not lost, and reads until then throw.
    uint8_t readByte() override {
        std::unique_lock lock(mutex_);
        // The predicate is tested before waiting, so queued bytes return at once, and after each
        // wake-up, so a spurious one goes back to waiting. False means the time ran out with none
        // of the three conditions true.
        const bool woken = changed_.wait_for(
            lock, timeout_, [this] { return !input_.empty() || interrupted_ || !open_; });
        if (interrupted_ || !open_) {
            throw SerialInterruptedError("blocking: read interrupted");
        }
        if (!woken) {
            throw SerialTimeoutError("blocking: no byte");
        }
        const auto byte = input_.front();
        input_.pop_front();
        return byte;
    }
    void discardInput() override {
        std::lock_guard lock(mutex_);
        input_.clear();
    }
    void discardOutput() override {}
    void readAndDropPendingInput() override { discardInput(); }
    void interrupt() override {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
        ++interrupts_;
        changed_.notify_all();
    }
    void clearInterrupt() override {
        std::lock_guard lock(mutex_);
        interrupted_ = false;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<uint8_t> input_;
    std::vector<uint8_t> reply_;
    std::chrono::milliseconds timeout_{5000};
    bool open_ = true;
    bool interrupted_ = false;
    int interrupts_ = 0;
};

class TagLoopPortTest : public ::testing::Test {
protected:
    TagLoopPortTest() {
        auto inner = std::make_unique<BlockingPort>();
        // Taken before the move, which empties inner; the fake itself stays at its address.
        blocking = inner.get();
        port = std::make_unique<tags::TagLoopPort>(std::move(inner));
    }

    // Starts a loop thread that reads byte after byte while `j` is 0, as the tag loop does;
    // every byte it gets is recorded.
    void startLoop() {
        loop = std::thread([this] {
            while (true) {
                try {
                    const bool ran = port->runForLoop([this] { return j.load() == 0; },
                                                      [this](SerialPort& inner) {
                                                          const auto byte = inner.readByte();
                                                          // Locked only after the read, so a test can look at
                                                          // the bytes while the loop waits for one.
                                                          std::lock_guard lock(loopMutex);
                                                          loopBytes.push_back(byte);
                                                      });
                    if (!ran) {
                        return;
                    }
                } catch (const std::exception&) {
                    // An interrupted or closed read ends up here; the next runForLoop call tests j
                    // again and so decides whether the thread ends.
                    ++loopErrors;
                }
            }
        });
    }

    bool waitUntilLoopHoldsPort() {
        const auto deadline = std::chrono::steady_clock::now() + kConditionTimeout;
        while (!port->loopHoldsPort()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    std::vector<uint8_t> bytesTheLoopGot() {
        std::lock_guard lock(loopMutex);
        return loopBytes;
    }

    // Also runs after a fatal assertion. j must be set first, or the loop would take the port
    // again and join() would not return; a thread still joinable when destroyed would terminate
    // the program.
    void TearDown() override {
        j = 1;
        port->takeFromLoop();
        if (loop.joinable()) {
            loop.join();
        }
    }

    BlockingPort* blocking = nullptr;
    std::unique_ptr<tags::TagLoopPort> port;
    std::atomic<uint32_t> j{0};
    std::thread loop;
    std::mutex loopMutex;
    std::vector<uint8_t> loopBytes;
    std::atomic<int> loopErrors{0};
};

TEST_F(TagLoopPortTest, ReplyToACommandAfterTheLoopWasToldToEndGoesToTheCaller) {
    startLoop();
    ASSERT_TRUE(waitUntilLoopHoldsPort());

    j = 1;
    blocking->setReply({0xA1, 0xA2, 0xA3});
    const uint8_t frame[] = {0xFA};
    // The loop still holds the port here. If the write did not get it out first, the reply would
    // wake the loop's read and 0xA1 would go to the loop.
    port->write(frame);
    port->setReadTimeout(500ms);
    EXPECT_EQ(port->readByte(), 0xA1);
    EXPECT_EQ(port->readByte(), 0xA2);
    EXPECT_EQ(port->readByte(), 0xA3);

    loop.join();
    EXPECT_TRUE(bytesTheLoopGot().empty());
    // Only one call had to interrupt; the ones after it found the port free.
    EXPECT_EQ(blocking->interruptsRaised(), 1);
}

TEST_F(TagLoopPortTest, TakingThePortEndsAWaitingLoopReadAndClearsTheInterrupt) {
    startLoop();
    ASSERT_TRUE(waitUntilLoopHoldsPort());

    j = 1;
    const auto started = std::chrono::steady_clock::now();
    port->takeFromLoop();
    // Far below the loop's 5 s read time-out: the read was interrupted, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_FALSE(port->loopHoldsPort());
    loop.join();
    // The interrupted read threw once, and the next test of j ended the thread.
    EXPECT_EQ(loopErrors.load(), 1);

    // The caller's own read is not interrupted.
    blocking->queueInput({0x55});
    EXPECT_EQ(port->readByte(), 0x55);
}

TEST_F(TagLoopPortTest, LoopWhoseTestFailsNeverTouchesThePort) {
    j = 1;
    bool ran = false;
    EXPECT_FALSE(
        port->runForLoop([this] { return j.load() == 0; }, [&ran](SerialPort&) { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(port->loopHoldsPort());
}

TEST_F(TagLoopPortTest, FailingLoopWorkLetsGoOfThePort) {
    EXPECT_THROW(
        port->runForLoop([] { return true; }, [](SerialPort&) { throw SerialPortError("gone"); }),
        SerialPortError);
    // The exception reaches the caller, but the hold on the port must not outlive it.
    EXPECT_FALSE(port->loopHoldsPort());
    blocking->queueInput({0x01});
    EXPECT_EQ(port->readByte(), 0x01);
}

TEST_F(TagLoopPortTest, CloseEndsAWaitingLoopReadWithoutWaitingForIt) {
    startLoop();
    ASSERT_TRUE(waitUntilLoopHoldsPort());
    j = 1;
    port->close();
    loop.join();
    EXPECT_FALSE(port->isOpen());
    // Closing the fake wakes its reader by itself, so no interrupt is raised.
    EXPECT_EQ(blocking->interruptsRaised(), 0);
}

TEST_F(TagLoopPortTest, LoopGoesOnReadingWhileNobodyElseUsesThePort) {
    startLoop();
    ASSERT_TRUE(waitUntilLoopHoldsPort());
    blocking->queueInput({1, 2, 3});
    const auto deadline = std::chrono::steady_clock::now() + kConditionTimeout;
    while (bytesTheLoopGot().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(bytesTheLoopGot(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(port->portName(), "blocking");
}

}  // namespace
