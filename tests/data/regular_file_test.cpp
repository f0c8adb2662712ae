/*
 * Checks that reading and opening for writing accept only a regular file, reached directly or
 * through a symlink, and answer anything else with a status instead of waiting on it. Two tables
 * list the cases; each has a function that makes its file, FIFO or link in a fresh temporary
 * folder and returns the path to try. The last test covers a file whose permissions forbid
 * reading, which needs a user other than root.
 */
#include "data/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "tests/support/file_system_fixtures.h"
#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;
using regular_file::ReadStatus;

void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // anything reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

struct ReadCase {
    const char* name;
    // Makes the thing to read inside the folder and returns its path.
    std::function<fs::path(const fs::path& dir)> make;
    // The largest size in bytes that is still read: a file of 6 bytes passes with a limit of 6 and
    // is too large with 5.
    std::size_t limit;
    ReadStatus status;
    // Empty for every status except Ok.
    std::string bytes;
};

// The length is given because the constructor would otherwise stop at the zero byte. The tables
// below copy this string when they are built, so it has to be defined before them.
const std::string kContent("a\0b\r\n\xFF", 6);

fs::path plain(const fs::path& dir, const std::string& bytes) {
    writeFile(dir / "file", bytes);
    return dir / "file";
}

// Each of these, read as a file, would block, never end or read as nothing at all.
const ReadCase kReadCases[] = {
    {"RegularFile", [](auto& d) { return plain(d, kContent); }, 100, ReadStatus::Ok, kContent},
    {"EmptyFile", [](auto& d) { return plain(d, ""); }, 100, ReadStatus::Ok, ""},
    {"ExactlyTheLimit", [](auto& d) { return plain(d, kContent); }, 6, ReadStatus::Ok, kContent},
    {"OneByteOverTheLimit", [](auto& d) { return plain(d, kContent); }, 5, ReadStatus::TooLarge,
     ""},
    {"OverAMegabyte", [](auto& d) { return plain(d, std::string(1024 * 1024 + 1, 'x')); },
     1024 * 1024, ReadStatus::TooLarge, ""},
    {"SymlinkToARegularFile",
     [](auto& d) {
         plain(d, kContent);
         fs::create_symlink(d / "file", d / "link");
         return d / "link";
     },
     100, ReadStatus::Ok, kContent},
    {"Fifo",
     [](auto& d) {
         ::mkfifo((d / "fifo").c_str(), 0600);
         return d / "fifo";
     },
     100, ReadStatus::NotRegular, ""},
    {"SymlinkToAFifo",
     [](auto& d) {
         ::mkfifo((d / "fifo").c_str(), 0600);
         fs::create_symlink(d / "fifo", d / "link");
         return d / "link";
     },
     100, ReadStatus::NotRegular, ""},
    {"Directory",
     [](auto& d) {
         fs::create_directory(d / "folder");
         return d / "folder";
     },
     100, ReadStatus::NotRegular, ""},
    {"EndlessDevice", [](auto&) { return fs::path("/dev/zero"); }, 100, ReadStatus::NotRegular, ""},
    {"EmptyDevice", [](auto&) { return fs::path("/dev/null"); }, 100, ReadStatus::NotRegular, ""},
    {"Missing", [](auto& d) { return d / "missing"; }, 100, ReadStatus::Unopenable, ""},
    {"DanglingSymlink",
     [](auto& d) {
         fs::create_symlink(d / "missing", d / "link");
         return d / "link";
     },
     100, ReadStatus::Unopenable, ""},
    {"EmptyPath", [](auto&) { return fs::path(); }, 100, ReadStatus::Unopenable, ""},
};

class RegularFileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(RegularFileRead, TakesOnlyARegularFileWithinTheLimit) {
    const ReadCase& c = GetParam();
    test_side_files::TempDir dir;
    const auto result = regular_file::read(c.make(dir.path()), c.limit);
    EXPECT_EQ(result.status, c.status);
    // A file over the limit must give no bytes at all, not the part that would have fitted.
    EXPECT_EQ(result.bytes, c.bytes);
}

// The case name becomes part of the test name, so it must be unique in its table and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, RegularFileRead, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    ReadStatus status;
};

// A FIFO without a reader would block a plain open for ever; the devices would swallow the
// bytes or refuse them with nobody told.
const WriteCase kWriteCases[] = {
    {"NewFile", [](auto& d) { return d / "new"; }, ReadStatus::Ok},
    {"FileThatIsThereIsEmptied", [](auto& d) { return plain(d, kContent); }, ReadStatus::Ok},
    {"SymlinkToARegularFile",
     [](auto& d) {
         plain(d, kContent);
         fs::create_symlink(d / "file", d / "link");
         return d / "link";
     },
     ReadStatus::Ok},
    {"FifoWithoutReader",
     [](auto& d) {
         ::mkfifo((d / "fifo").c_str(), 0600);
         return d / "fifo";
     },
     ReadStatus::NotRegular},
    {"Directory",
     [](auto& d) {
         fs::create_directory(d / "folder");
         return d / "folder";
     },
     ReadStatus::NotRegular},
    {"DeviceThatIsAlwaysFull", [](auto&) { return fs::path("/dev/full"); }, ReadStatus::NotRegular},
    {"DeviceThatSwallowsAll", [](auto&) { return fs::path("/dev/null"); }, ReadStatus::NotRegular},
    {"MissingFolder", [](auto& d) { return d / "missing" / "file"; }, ReadStatus::Unopenable},
    {"EmptyPath", [](auto&) { return fs::path(); }, ReadStatus::Unopenable},
};

// Google Test uses this to print the parameter; without it the output would show the raw bytes of
// the struct. It is found through the type, so it has to stay in the same namespace as WriteCase.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class RegularFileWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(RegularFileWrite, OpensOnlyARegularFileAndEmptiesIt) {
    const WriteCase& c = GetParam();
    test_side_files::TempDir dir;
    const fs::path path = c.make(dir.path());
    // A path with nothing there gives the type not_found, so comparing it again later also shows
    // that a refused opening created nothing.
    const fs::file_type typeBefore = fs::status(path).type();
    const auto opening = regular_file::openForWriting(path);
    ASSERT_EQ(opening.status, c.status);
    if (c.status != ReadStatus::Ok) {
        EXPECT_EQ(opening.fd, -1);
        EXPECT_EQ(fs::status(path).type(), typeBefore) << "left as it was";
        // Only a failed open has to carry a system error number. For NotRegular the status already
        // says why.
        if (c.status == ReadStatus::Unopenable) {
            EXPECT_NE(opening.errorNumber, 0);
        }
        return;
    }
    ASSERT_GE(opening.fd, 0);
    // The descriptor must come back in blocking mode, or a write could fail for lack of room
    // instead of waiting.
    EXPECT_EQ(::fcntl(opening.fd, F_GETFL) & O_NONBLOCK, 0) << "writes wait for room again";
    // The caller owns the descriptor and has to close it. These 3 bytes are fewer than the 6 the
    // file may have held, so any old content would show up in the read below.
    ASSERT_EQ(::write(opening.fd, "new", 3), 3);
    ::close(opening.fd);
    EXPECT_EQ(regular_file::read(path, 100).bytes, "new");
}

INSTANTIATE_TEST_SUITE_P(Cases, RegularFileWrite, testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegularFileReadPermissions, AFileWithoutReadPermissionCannotBeOpened) {
    test_side_files::TempDir dir;
    // The other user must be able to reach the file through the folder, so that the refusal comes
    // from the file's own permissions.
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path locked = plain(dir.path(), kContent);
    fs::permissions(locked, fs::perms::none);
    // Root may read a file whatever its permissions say, so the read runs as another user. The
    // result comes back as text and is empty when privileges cannot be dropped, in which case the
    // test is skipped.
    const auto status = file_system_fixtures::asUnprivilegedUser([&] {
        return std::string(regular_file::describe(regular_file::read(locked, 100).status));
    });
    if (!status) GTEST_SKIP() << "running as root without a way to drop privileges";
    EXPECT_EQ(*status, regular_file::describe(ReadStatus::Unopenable));
}

}  // namespace
