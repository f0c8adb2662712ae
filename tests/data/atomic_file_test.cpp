/*
 * Checks that saving a file either puts the whole new content in place or leaves the folder as it
 * was. The first tests cover success: replacing, writing in pieces, permissions and symlinks. The
 * parameterized ones then provoke failures, first with targets that cannot be replaced, then with
 * a full disk, a read-only mount and a folder without write permission. They compare the folder's
 * file names as well as the content, so a leftover temporary file fails them. The last test
 * follows the error number from a failed write to the message shown for it.
 */
#include "data/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "data/parameter_set.h"
#include "tests/support/file_system_fixtures.h"
#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;
using atomic_file::WriteResult;
using file_system_fixtures::SmallTmpfs;

// Reads in binary so that line endings are compared as stored. A file that cannot be opened also
// gives "", so an empty result does not prove that the file exists.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    // Directory iteration has no defined order; without sorting, comparisons with a fixed list
    // could fail at random.
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

TEST(AtomicFileWrite, CreatesOrReplacesTheWholeContentAndLeavesNothingElse) {
    test_side_files::TempDir dir;
    const fs::path target = dir.path() / "set.ini";
    ASSERT_EQ(atomic_file::write(target, "first, longer content"), WriteResult::Written);
    EXPECT_EQ(contentOf(target), "first, longer content");
    // Shorter than the first content, so any tail left from the old file would show.
    ASSERT_EQ(atomic_file::write(target, "second"), WriteResult::Written);
    EXPECT_EQ(contentOf(target), "second");
    ASSERT_EQ(atomic_file::write(target, ""), WriteResult::Written);
    EXPECT_EQ(contentOf(target), "");
    // Proves that the file written empty is still there, which reading "" back cannot.
    EXPECT_EQ(namesIn(dir.path()), Names{"set.ini"});
}

// Written in pieces around and beyond its buffer: the target shows nothing until finish(), then
// every byte in order; a writer dropped unfinished leaves the old file and nothing beside it.
TEST(AtomicFileWriter, ShowsThePiecesOnlyWhenFinishedAndLeavesNothingWhenDropped) {
    test_side_files::TempDir dir;
    const fs::path target = dir.path() / "receipts.csv";
    ASSERT_EQ(atomic_file::write(target, "old"), WriteResult::Written);
    std::string expected;
    {
        atomic_file::Writer writer(target);
        for (std::size_t size : {std::size_t{1}, std::size_t{40'000}, std::size_t{30'000},
                                 std::size_t{200'000}, std::size_t{3}}) {
            // The letter depends on the bytes written so far, giving a, b, n, j and r for the five
            // pieces, so a lost or swapped piece changes the result.
            const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
            ASSERT_TRUE(writer.append(piece));
            expected += piece;
        }
        EXPECT_EQ(contentOf(target), "old");
        // Starts at -1 so that the 0 expected below can only come from finish().
        int errorNumber = -1;
        EXPECT_EQ(writer.finish(errorNumber), WriteResult::Written);
        EXPECT_EQ(errorNumber, 0);
    }
    EXPECT_EQ(contentOf(target), expected);
    {
        // Never finished: its destructor runs at the end of this block, before the checks on what
        // is left behind.
        atomic_file::Writer dropped(target);
        ASSERT_TRUE(dropped.append(std::string(100'000, 'z')));
    }
    EXPECT_EQ(contentOf(target), expected);
    EXPECT_EQ(namesIn(dir.path()), Names{"receipts.csv"});
}

TEST(AtomicFileWrite, AReplacedFileKeepsItsPermissionsANewOneFollowsTheUmask) {
    test_side_files::TempDir dir;
    const fs::path kept = dir.path() / "kept.ini";
    writeFile(kept, "old");
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    ASSERT_EQ(atomic_file::write(kept, "new"), WriteResult::Written);
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0640));

    // The umask belongs to the whole process, so it is restored before the result is asserted: a
    // failing ASSERT returns at once and would leave it changed for later tests. With 022 a new
    // file gets 0666 without the write bits for group and others, which is 0644.
    const mode_t previous = ::umask(022);
    const auto result = atomic_file::write(dir.path() / "fresh.ini", "new");
    ::umask(previous);
    ASSERT_EQ(result, WriteResult::Written);
    EXPECT_EQ(fs::status(dir.path() / "fresh.ini").permissions(), fs::perms(0644));
}

// Renaming a new file onto link.ini would replace the link itself, so the write has to reach the
// file behind it. The folder of that file is checked for leftovers too.
TEST(AtomicFileWrite, WritesThroughASymlinkAndKeepsTheLink) {
    test_side_files::TempDir dir;
    fs::create_directory(dir.path() / "sets");
    writeFile(dir.path() / "sets" / "real.ini", "old");
    fs::create_symlink(dir.path() / "sets" / "real.ini", dir.path() / "link.ini");
    ASSERT_EQ(atomic_file::write(dir.path() / "link.ini", "new"), WriteResult::Written);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.ini"));
    EXPECT_EQ(contentOf(dir.path() / "sets" / "real.ini"), "new");
    EXPECT_EQ(namesIn(dir.path() / "sets"), Names{"real.ini"});
}

// What is at the target before the write, and what must be there after a failed one.
struct RefusedCase {
    const char* name;
    // Prepares the obstacle inside the given folder and returns the path to write to.
    std::function<fs::path(const fs::path& dir)> make;
    WriteResult result;
};

// The Fifo case also guards against a hang: a normal open for writing on a FIFO waits until
// something reads from it.
const RefusedCase kRefusedCases[] = {
    {"Directory",
     [](auto& d) {
         fs::create_directory(d / "target");
         return d / "target";
     },
     WriteResult::CannotCreate},
    {"Fifo",
     [](auto& d) {
         ::mkfifo((d / "target").c_str(), 0600);
         return d / "target";
     },
     WriteResult::CannotCreate},
    {"MissingFolder", [](auto& d) { return d / "no-such-folder" / "target"; },
     WriteResult::CannotCreate},
};

class AtomicFileRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(AtomicFileRefused, LeavesWhatIsThereAsItWas) {
    const RefusedCase& c = GetParam();
    test_side_files::TempDir dir;
    const fs::path target = c.make(dir.path());
    const Names before = namesIn(dir.path());
    // For a path that does not exist this gives the type not_found instead of throwing, so the
    // same comparison covers the MissingFolder case.
    const auto typeBefore = fs::symlink_status(target).type();
    EXPECT_EQ(atomic_file::write(target, "new"), c.result);
    EXPECT_EQ(namesIn(dir.path()), before);
    EXPECT_EQ(fs::symlink_status(target).type(), typeBefore);
}

// The names become part of the test names, where GoogleTest accepts no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileRefused, testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The writers whose failures must never damage a file: a parameter set and a CSV export.
struct Writer {
    const char* name;
    // True only when the save reports success; reducing both result types to bool lets one test
    // body serve both writers.
    std::function<bool(const fs::path& target)> write;
};

parameter_set::SavedValues someSet() {
    return {30, 75, "USA", "A", "0.5", "26", "1", "0", "0"};
}

// 52 rows as an export has them.
std::string csvText() {
    std::string text;
    // Each row is 16 bytes, so the text is 832 bytes and fits the small disk used below unless
    // that disk is filled first.
    for (int row = 0; row < 52; ++row) text += std::to_string(902250 + 500 * row) + ",1,2,3,4\r\n";
    return text;
}

const Writer kWriters[] = {
    {"ParameterSet",
     [](const fs::path& target) {
         return parameter_set::save(target, someSet()) == parameter_set::SaveResult::Saved;
     }},
    {"CsvExport",
     [](const fs::path& target) {
         return atomic_file::write(target, csvText()) == WriteResult::Written;
     }},
};

// Where the save is tried: what makes it fail.
enum class Place { FullDisk, ReadOnlyMount, ReadOnlyFolderUnprivileged };

struct FailedSaveCase {
    std::string name;
    Writer writer;
    Place place;
    bool targetExists;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it, it
// would dump the raw bytes of the struct.
void PrintTo(const FailedSaveCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds the full product: 2 writers, 3 places and 2 target states make 12 cases, with names such
// as ParameterSetFullDiskOver.
std::vector<FailedSaveCase> failedSaveCases() {
    const std::pair<Place, const char*> places[] = {
        {Place::FullDisk, "FullDisk"},
        {Place::ReadOnlyMount, "ReadOnlyMount"},
        {Place::ReadOnlyFolderUnprivileged, "ReadOnlyFolderUnprivileged"},
    };
    std::vector<FailedSaveCase> cases;
    for (const auto& writer : kWriters) {
        for (const auto& [place, placeName] : places) {
            for (const bool exists : {true, false}) {
                cases.push_back({std::string(writer.name) + placeName + (exists ? "Over" : "New"),
                                 writer, place, exists});
            }
        }
    }
    return cases;
}

class FailedSave : public testing::TestWithParam<FailedSaveCase> {};

TEST_P(FailedSave, LeavesThePreviousFileIntactAndNothingElse) {
    const FailedSaveCase& c = GetParam();
    SmallTmpfs disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const fs::path target = disk.path() / "saved.txt";
    const std::string previous = "the previous, good file\r\n";
    if (c.targetExists) {
        // The old file has to be written before the disk is filled or locked. Mode 0666 leaves the
        // file itself writable to everyone, so in the unprivileged case only the folder stands in
        // the way, and a writer that overwrote the file in place would succeed and fail the test.
        writeFile(target, previous);
        ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    }
    // Stays empty unless a branch sets it, and an empty optional does not equal false, so a place
    // that is not handled fails the check below.
    std::optional<bool> saved;
    switch (c.place) {
        case Place::FullDisk:
            disk.fill();
            saved = c.writer.write(target);
            break;
        case Place::ReadOnlyMount:
            ASSERT_TRUE(disk.makeReadOnly());
            saved = c.writer.write(target);
            break;
        case Place::ReadOnlyFolderUnprivileged: {
            // Root ignores permission bits, so the save has to run as another user for mode 0555
            // to have any effect.
            ASSERT_EQ(::chmod(disk.path().c_str(), 0555), 0);
            const auto outcome = file_system_fixtures::asUnprivilegedUser(
                [&] { return std::string(c.writer.write(target) ? "saved" : "failed"); });
            if (!outcome) GTEST_SKIP() << "running as root without a way to drop privileges";
            saved = *outcome == "saved";
            break;
        }
    }
    EXPECT_EQ(saved, false);
    if (c.targetExists) {
        EXPECT_EQ(contentOf(target), previous);
    } else {
        EXPECT_FALSE(fs::exists(target));
    }
    // Filling the disk leaves a file named "filler", which belongs to the expected names; anything
    // beyond these is a leftover of the failed save.
    Names expected;
    if (c.place == Place::FullDisk) expected.push_back("filler");
    if (c.targetExists) expected.push_back("saved.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(disk.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedSave, testing::ValuesIn(failedSaveCases()),
                         [](const auto& info) { return info.param.name; });

// What the user is told of a failed save: the system's own reason.
TEST(FailedSaveReason, IsTheSystemsReasonOfTheStepThatFailed) {
    // The steps share one disk and their order matters: the folder is made while there is room,
    // the disk is filled while it can still be written, and it becomes read-only last.
    SmallTmpfs disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const fs::path target = disk.path() / "saved.csv";
    fs::create_directory(disk.path() / "folder");
    int errorNumber = -1;
    EXPECT_EQ(atomic_file::write(disk.path() / "folder", "new", errorNumber),
              WriteResult::CannotCreate);
    EXPECT_EQ(atomic_file::describeFailure(WriteResult::CannotCreate, errorNumber),
              "cannot be created: not a regular file");

    disk.fill();
    // On the full disk the failure comes while writing, after the file could be created; on the
    // read-only mount below, creating it already fails. The two results keep these stages apart.
    const auto full = atomic_file::write(target, csvText(), errorNumber);
    EXPECT_EQ(full, WriteResult::WriteFailed);
    EXPECT_EQ(atomic_file::describeFailure(full, errorNumber),
              "not saved: No space left on device");

    ASSERT_TRUE(disk.makeReadOnly());
    const auto readOnly = atomic_file::write(target, "new", errorNumber);
    EXPECT_EQ(readOnly, WriteResult::CannotCreate);
    EXPECT_EQ(atomic_file::describeFailure(readOnly, errorNumber),
              "cannot be created: Read-only file system");

    // Reset so that the 0 below shows that success clears the number; the write goes to a new
    // folder because the disk is now read-only.
    errorNumber = -1;
    test_side_files::TempDir dir;
    EXPECT_EQ(atomic_file::write(dir.path() / "saved.csv", "new", errorNumber),
              WriteResult::Written);
    EXPECT_EQ(errorNumber, 0);
}

}  // namespace
