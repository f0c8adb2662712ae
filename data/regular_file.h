#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Reading a file named by the user or found beside the program, when only a regular file will
// do: a FIFO, a device or a directory of that name must never block or flood the program.
namespace regular_file {

enum class ReadStatus {
    Ok,
    Unopenable,  // missing, no permission, or the name cannot be opened at all
    NotRegular,  // a directory, FIFO, socket or device
    TooLarge,    // more than the caller's limit
    ReadError,   // opened, but reading failed
};

struct ReadResult {
    ReadStatus status = ReadStatus::Unopenable;
    std::string bytes;  // the whole file when status is Ok; empty otherwise
};

// Opens `path` without blocking (a FIFO's open would wait for a writer), checks on the open
// descriptor that it is a regular file of at most maxBytes, then reads it whole. A symlink is
// followed. A file that grows past maxBytes while it is read is TooLarge too.
ReadResult read(const std::filesystem::path& path, std::size_t maxBytes);

// A file opened for writing by openForWriting(); the descriptor belongs to the caller.
struct WriteOpening {
    ReadStatus status = ReadStatus::Unopenable;  // Ok, Unopenable or NotRegular
    int fd = -1;                                 // >= 0 exactly when status is Ok
    int errorNumber = 0;                         // the system's reason when Unopenable
};

// Opens `path` to be written from its start, created (0666 less the umask) or emptied, as the
// reads above open: without blocking (a FIFO without a reader would wait for ever) and only
// when it is a regular file; anything else is left as it was. The descriptor blocks again
// when it is returned, so that writes wait for room as usual.
WriteOpening openForWriting(const std::filesystem::path& path);

// One word on why a read failed, for one-line error texts ("not a regular file").
const char* describe(ReadStatus status);

}  // namespace regular_file
