#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Replacing a file's contents so that a failure can never leave it damaged: the bytes go to a
// new file in the same folder, which is flushed to the disk and then renamed over the target.
namespace atomic_file {

enum class WriteResult {
    Written,
    CannotCreate,  // no file could be created beside the target; nothing changed
    WriteFailed,   // writing, flushing or the rename failed; the target is as it was
};

// Writes `bytes` as the whole content of `target`. The target, if it exists, keeps its old
// content until the new one is complete on disk; on any failure it is unchanged and nothing is
// left behind. A target that exists keeps its permission bits; a new one gets 0666 less the
// umask, as a plain create would. A symlink is written through, not replaced; an existing
// target that is no regular file (a directory, a FIFO) is refused as CannotCreate.
WriteResult write(const std::filesystem::path& target, std::string_view bytes);

// As above; `errorNumber` is set to the system's reason of a failure, 0 when the target is no
// regular file or the write succeeded.
WriteResult write(const std::filesystem::path& target, std::string_view bytes, int& errorNumber);

// The same, written piece by piece: for content too large to hold whole (an export). Nothing
// is visible at the target before finish(); a writer dropped unfinished leaves nothing behind.
class Writer {
public:
    explicit Writer(const std::filesystem::path& target);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Appends `bytes`, gathered in a buffer; false once anything failed (finish() then says why).
    bool append(std::string_view bytes);
    // Flushes, syncs and renames over the target.
    WriteResult finish(int& errorNumber);

private:
    bool flushBuffer();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool existed_ = false;
    unsigned existingMode_ = 0;
    WriteResult failure_ = WriteResult::Written;
    int errorNumber_ = 0;
    std::string buffer_;
};

// Why a write failed, for one-line error texts: "cannot be created: Permission denied",
// "not saved: No space left on device", "cannot be created: not a regular file".
std::string describeFailure(WriteResult result, int errorNumber);

}  // namespace atomic_file
