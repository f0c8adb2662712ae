/*
 * Opens files for reading or writing and refuses what is not a regular file, without hanging on a
 * FIFO or device. Both ways open without blocking first and then check the open descriptor rather
 * than the path, so the object checked is the one used. Reading returns the whole content up to a
 * limit; writing hands the caller an emptied file's descriptor, which the caller must close.
 */
#include "data/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace regular_file {
namespace {

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over: with -1 left behind, the destructor closes nothing.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace

ReadResult read(const std::filesystem::path& path, std::size_t maxBytes) {
    ReadResult result;
    if (path.empty()) return result;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return result;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.status = ReadStatus::ReadError;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.status = ReadStatus::NotRegular;
        return result;
    }
    // Refuses by the reported size before memory is reserved for the content.
    if (static_cast<std::size_t>(info.st_size) > maxBytes) {
        result.status = ReadStatus::TooLarge;
        return result;
    }
    // One byte beyond the limit is asked for, so a file that grew since fstat is noticed.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        // The buffer is full, so the file is longer than fstat said. With a limit of 10 and a
        // reported size of 4, it grows from 5 to 10 to 11 bytes; filling all 11 proves the file
        // too large. For a file that kept its size, the spare byte lets the next read report the
        // end without growing.
        if (filled == bytes.size()) {
            if (bytes.size() > maxBytes) {
                result.status = ReadStatus::TooLarge;
                return result;
            }
            bytes.resize(std::min(maxBytes + 1, bytes.size() * 2));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n == 0) break;
        if (n < 0) {
            // Interrupted by a signal before a byte was read: try again.
            if (errno == EINTR) continue;
            result.status = ReadStatus::ReadError;
            return result;
        }
        filled += static_cast<std::size_t>(n);
    }
    if (filled > maxBytes) {
        result.status = ReadStatus::TooLarge;
        return result;
    }
    bytes.resize(filled);
    result.status = ReadStatus::Ok;
    result.bytes = std::move(bytes);
    return result;
}

WriteOpening openForWriting(const std::filesystem::path& path) {
    WriteOpening opening;
    if (path.empty()) {
        opening.errorNumber = ENOENT;
        return opening;
    }
    // No O_TRUNC here: the content is dropped only once the descriptor is known to be a regular
    // file.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        // Kept before stat can overwrite errno. A directory also ends up here, as it cannot be
        // opened for writing, and is reported as NotRegular.
        opening.errorNumber = errno;
        // A FIFO without a reader refuses a non-blocking writer (ENXIO): say what it is.
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            opening.status = ReadStatus::NotRegular;
        }
        return opening;
    }
    // Closes the descriptor on the failure returns below, until release() passes it on.
    Descriptor owned(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        opening.errorNumber = errno;
        return opening;
    }
    if (!S_ISREG(info.st_mode)) {
        opening.status = ReadStatus::NotRegular;
        return opening;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Takes off O_NONBLOCK, which was needed only for the open, and keeps the other flags. The old
    // content is gone from here on, even if the caller writes nothing.
    if (::ftruncate(fd, 0) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        opening.errorNumber = errno;
        return opening;
    }
    opening.status = ReadStatus::Ok;
    opening.fd = owned.release();
    return opening;
}

// Returns string literals, so the caller frees nothing and may keep the pointer.
const char* describe(ReadStatus status) {
    switch (status) {
        case ReadStatus::Ok:
            return "read";
        case ReadStatus::Unopenable:
            return "cannot be opened";
        case ReadStatus::NotRegular:
            return "not a regular file";
        case ReadStatus::TooLarge:
            return "too large";
        case ReadStatus::ReadError:
            return "read error";
    }
    return "cannot be read";
}

}  // namespace regular_file
