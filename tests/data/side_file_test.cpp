/*
 * Checks where side files are looked for, how a missing or unreadable one is reported, and which
 * paths can be read at all. The lookup tests fill a `side_file::SearchDirs` by hand with folders
 * under a temporary root, or take the defaults, and use `touch` to put files in place. The reading
 * tests then go to `readBytes` and `hasFirstLine` directly, with plain files, folders, FIFOs and a
 * device.
 */
#include "data/side_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "data/regular_file.h"
#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;

// Makes the missing parent folders first, since a stream does not create them and would fail
// without a sign. An existing file is overwritten.
void touch(const fs::path& file, std::string_view bytes = "x\n") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(SideFileLookup, SearchesTheFoldersInOrder) {
    test_side_files::TempDir root;
    side_file::SearchDirs dirs;
    dirs.workingDir = root.path() / "work";
    dirs.executableDir = root.path() / "bin";
    dirs.relativeDataDir = root.path() / "share" / "quellmark";
    dirs.installDataDir = root.path() / "configured";
    dirs.buildTreeDir = root.path() / "build";
    // None of the five folders exists yet, so this also shows that absent folders are passed over
    // without an exception.
    EXPECT_EQ(side_file::find("area.ini", dirs), std::nullopt);
    // Each folder put in, from the last to the first, takes over.
    for (const auto& dir : {dirs.buildTreeDir, dirs.installDataDir, dirs.relativeDataDir,
                            dirs.executableDir, dirs.workingDir}) {
        // The files placed in earlier rounds stay, so each round proves that the new folder wins
        // over all those already filled.
        touch(dir / "area.ini");
        EXPECT_EQ(side_file::find("area.ini", dirs), dir / "area.ini");
    }
    EXPECT_EQ(side_file::find("area.bin", dirs), std::nullopt);
}

// The working folder holds a folder called ini.ini, which must not end the search; the regular
// file in the later folder is the one found.
TEST(SideFileLookup, SkipsEmptyFolderPathsAndFoldersNamedLikeTheFile) {
    test_side_files::TempDir root;
    fs::create_directories(root.path() / "work" / "ini.ini");
    touch(root.path() / "share" / "ini.ini");
    side_file::SearchDirs dirs;
    dirs.workingDir = root.path() / "work";
    dirs.installDataDir = root.path() / "share";
    EXPECT_EQ(side_file::find("ini.ini", dirs), root.path() / "share" / "ini.ini");
    // The three members left unset are empty paths and drop out, since an empty path joined with a
    // file name would point into the current folder.
    EXPECT_EQ(dirs.inOrder(), (std::vector<fs::path>{dirs.workingDir, dirs.installDataDir}));
}

TEST(SideFileReport, NamesTheMissingFileAndEveryFolderSearched) {
    test_side_files::TempDir root;
    side_file::SearchDirs dirs;
    dirs.workingDir = root.path() / "work";
    dirs.relativeDataDir = root.path() / "share";
    const std::string missing = side_file::problemReport("area.bin", dirs);
    EXPECT_EQ(missing, "cannot find area.bin; looked in: " + dirs.workingDir.string() + ", " +
                           dirs.relativeDataDir.string());
    touch(dirs.relativeDataDir / "area.bin");
    // An empty report means that the file was found and could be read.
    EXPECT_EQ(side_file::problemReport("area.bin", dirs), "");
}

TEST(SideFileReport, NamesAFileThatIsThereButCannotBeRead) {
    // Permission bits do not hold root back, so the file would be readable and the expected report
    // would not come.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    test_side_files::TempDir root;
    side_file::SearchDirs dirs;
    dirs.workingDir = root.path();
    touch(root.path() / "ini.ini");
    fs::permissions(root.path() / "ini.ini", fs::perms::none);
    EXPECT_EQ(side_file::problemReport("ini.ini", dirs),
              "cannot read " + (root.path() / "ini.ini").string() + ": " +
                  regular_file::describe(regular_file::ReadStatus::Unopenable));
}

// A FIFO of that name is passed over like a missing file, so start-up never waits on it.
TEST(SideFileReport, TakesAFifoForAMissingFile) {
    test_side_files::TempDir root;
    side_file::SearchDirs dirs;
    dirs.workingDir = root.path();
    const auto fifo = root.path() / "area.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(side_file::problemReport("area.ini", dirs),
              "cannot find area.ini; looked in: " + root.path().string());
}

TEST(SideFileLookup, DefaultsFindTheDataFolderBesideAMovedProgramFolder) {
    const auto dirs = side_file::defaultSearchDirs();
    // Stops here on an empty path, because the comparison below derives its expected folder from
    // this one.
    ASSERT_FALSE(dirs.executableDir.empty());
    EXPECT_EQ(dirs.relativeDataDir, dirs.executableDir.parent_path() / "share" / "quellmark");
    // The tests run from a build tree (tests/data/...), whose root is not the executable's parent.
    EXPECT_TRUE(dirs.buildTreeDir.empty());
}

TEST(SideFileLookup, DefaultsSearchTheWorkingDirFirst) {
    test_side_files::TempDir dir;
    // Declared after `dir`, so it is destroyed first, while the temporary folder still exists.
    test_side_files::ScopedWorkingDir inside(dir.path());
    const auto dirs = side_file::defaultSearchDirs();
    // Both sides are resolved because the temporary folder may be reached through a symlink, which
    // would make equal folders compare as different paths.
    EXPECT_EQ(fs::canonical(dirs.workingDir), fs::canonical(dir.path()));
    EXPECT_FALSE(dirs.executableDir.empty());
    EXPECT_FALSE(dirs.installDataDir.empty());
    touch(dir.path() / "no-such-side-file.ini");
    EXPECT_EQ(fs::canonical(side_file::locate("no-such-side-file.ini")),
              fs::canonical(dir.path() / "no-such-side-file.ini"));
    // A file found nowhere still gives a path ending in its name, neither an empty path nor an
    // exception.
    EXPECT_EQ(side_file::locate("missing-side-file.ini").filename(), "missing-side-file.ini");
}

TEST(SideFileRead, ReadsTheWholeFileWithinTheLimit) {
    test_side_files::TempDir dir;
    // The length 6 is given because the text holds a zero byte, where a plain C string would stop
    // after "a".
    const std::string bytes("a\0b\r\n\xFF", 6);
    touch(dir.path() / "f", bytes);
    EXPECT_EQ(side_file::readBytes(dir.path() / "f"), bytes);
    // The limit is inclusive: 6 bytes pass a limit of 6, while the next test refuses 6 bytes under
    // a limit of 5.
    EXPECT_EQ(side_file::readBytes(dir.path() / "f", 6), bytes);
    EXPECT_TRUE(side_file::hasFirstLine(dir.path() / "f"));
}

// Each of these counts as missing: a FIFO named area.ini must not hang the start-up, a device
// must not be read for ever, a huge file is a wrong one.
TEST(SideFileRead, WhatIsNoRegularFileOfAtMostAMegabyteCountsAsMissing) {
    test_side_files::TempDir dir;
    touch(dir.path() / "big", std::string(side_file::kMaxFileBytes + 1, 'x'));
    touch(dir.path() / "six", "abcdef");
    touch(dir.path() / "empty", "");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    const struct {
        fs::path path;
        std::size_t limit;
    } cases[] = {
        {dir.path() / "missing", side_file::kMaxFileBytes}, {dir.path(), side_file::kMaxFileBytes},
        {dir.path() / "fifo", side_file::kMaxFileBytes},    {"/dev/zero", side_file::kMaxFileBytes},
        {dir.path() / "big", side_file::kMaxFileBytes},     {dir.path() / "six", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(side_file::readBytes(c.path, c.limit), std::nullopt) << c.path;
        // `hasFirstLine` takes no limit, so the six-byte file, refused only because of its limit
        // of 5, is left out of this check.
        if (c.limit == side_file::kMaxFileBytes) {
            EXPECT_FALSE(side_file::hasFirstLine(c.path)) << c.path;
        }
    }
    EXPECT_FALSE(side_file::hasFirstLine(dir.path() / "empty"));
}

}  // namespace
