#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace serial_test {

// A fresh pseudo-terminal; the test holds the master side, the port under test opens the slave.
// The master is non-blocking and raw (the kernel's default for a master).
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    // Writes every byte or fails the test.
    void write(std::span<const uint8_t> bytes);
    // Reads until `count` bytes came or `timeout` passed; returns what came.
    std::vector<uint8_t> read(size_t count, std::chrono::milliseconds timeout);
    // Hangs up the slave side.
    void closeMaster();

private:
    int master_ = -1;
    std::string slavePath_;
};

// The calling thread's kernel id, for waitUntilBlockedInPoll.
pid_t currentThreadId();

// Returns once thread `tid` of this process sits in poll()/ppoll(), so that what the test does
// next happens to a blocked call rather than one that has yet to start. Fails the test after 5 s.
void waitUntilBlockedInPoll(pid_t tid);

// Open descriptors of this process.
int openDescriptorCount();

// A new empty directory under TMPDIR (or /tmp), unique to this call; removed by the caller.
std::string makeTempDir();

}  // namespace serial_test
