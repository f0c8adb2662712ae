#include "data/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace atomic_file {
namespace {

// The file the bytes end up in: a symlink's target, so that saving through a link keeps it.
std::filesystem::path resolved(const std::filesystem::path& target) {
    std::error_code error;
    if (!std::filesystem::is_symlink(target, error)) return target;
    const auto followed = std::filesystem::weakly_canonical(target, error);
    return error ? target : followed;
}

// A name no other writer uses: the process id and a counter, hidden beside the target.
std::filesystem::path temporaryName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    const std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) +
                             "." + std::to_string(counter++) + ".tmp";
    return target.parent_path() / name;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// So that the rename itself survives a power cut; a folder that cannot be synced changes
// nothing about the file.
void syncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

WriteResult write(const std::filesystem::path& target, std::string_view bytes) {
    int errorNumber = 0;
    return write(target, bytes, errorNumber);
}

WriteResult write(const std::filesystem::path& requested, std::string_view bytes,
                  int& errorNumber) {
    Writer writer(requested);
    writer.append(bytes);
    return writer.finish(errorNumber);
}

namespace {
constexpr std::size_t kWriterBuffer = 64 * 1024;
}  // namespace

Writer::Writer(const std::filesystem::path& requested) : target_(resolved(requested)) {
    struct stat existing {};
    existed_ = ::stat(target_.c_str(), &existing) == 0;
    if (existed_ && !S_ISREG(existing.st_mode)) {
        failure_ = WriteResult::CannotCreate;
        return;
    }
    existingMode_ = existing.st_mode & 07777;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporary_ = temporaryName(target_);
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        errorNumber_ = errno;
        failure_ = WriteResult::CannotCreate;
    }
}

Writer::~Writer() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
}

bool Writer::flushBuffer() {
    if (failure_ != WriteResult::Written) return false;
    if (!writeAll(fd_, buffer_)) {
        errorNumber_ = errno;
        failure_ = WriteResult::WriteFailed;
        return false;
    }
    buffer_.clear();
    return true;
}

bool Writer::append(std::string_view bytes) {
    if (failure_ != WriteResult::Written) return false;
    if (buffer_.size() + bytes.size() > kWriterBuffer && !flushBuffer()) return false;
    if (bytes.size() >= kWriterBuffer) {
        if (writeAll(fd_, bytes)) return true;
        errorNumber_ = errno;
        failure_ = WriteResult::WriteFailed;
        return false;
    }
    buffer_.append(bytes);
    return true;
}

WriteResult Writer::finish(int& errorNumber) {
    // Each step runs only when the one before it worked; the first failure's reason is kept.
    const auto step = [this](bool done) {
        if (!done && errorNumber_ == 0) errorNumber_ = errno;
        if (!done) failure_ = WriteResult::WriteFailed;
        return done;
    };
    if (failure_ == WriteResult::Written) flushBuffer();
    bool ok = failure_ == WriteResult::Written;
    if (fd_ >= 0) {
        if (ok && existed_) ok = step(::fchmod(fd_, existingMode_) == 0);
        ok = ok && step(::fsync(fd_) == 0);
        ok = step(::close(fd_) == 0) && ok;
        fd_ = -1;
        ok = ok && step(::rename(temporary_.c_str(), target_.c_str()) == 0);
        if (!ok) ::unlink(temporary_.c_str());
    }
    errorNumber = errorNumber_;
    if (!ok) return failure_;
    syncFolder(target_.parent_path());
    return WriteResult::Written;
}

std::string describeFailure(WriteResult result, int errorNumber) {
    const std::string reason =
        errorNumber != 0 ? std::system_category().message(errorNumber) : "not a regular file";
    switch (result) {
        case WriteResult::Written:
            return "saved";
        case WriteResult::CannotCreate:
            return "cannot be created: " + reason;
        case WriteResult::WriteFailed:
            return "not saved: " + reason;
    }
    return "not saved";
}

}  // namespace atomic_file
