#include "data/side_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <vector>

#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;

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
    EXPECT_EQ(side_file::find("area.ini", dirs), std::nullopt);
    // Each folder put in, from the last to the first, takes over.
    for (const auto& dir : {dirs.buildTreeDir, dirs.installDataDir, dirs.relativeDataDir,
                            dirs.executableDir, dirs.workingDir}) {
        touch(dir / "area.ini");
        EXPECT_EQ(side_file::find("area.ini", dirs), dir / "area.ini");
    }
    EXPECT_EQ(side_file::find("area.bin", dirs), std::nullopt);
}

TEST(SideFileLookup, SkipsEmptyFolderPathsAndFoldersNamedLikeTheFile) {
    test_side_files::TempDir root;
    fs::create_directories(root.path() / "work" / "ini.ini");
    touch(root.path() / "share" / "ini.ini");
    side_file::SearchDirs dirs;
    dirs.workingDir = root.path() / "work";
    dirs.installDataDir = root.path() / "share";
    EXPECT_EQ(side_file::find("ini.ini", dirs), root.path() / "share" / "ini.ini");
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
    EXPECT_EQ(side_file::problemReport("area.bin", dirs), "");
}

TEST(SideFileReport, NamesAFileThatIsThereButCannotBeRead) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    test_side_files::TempDir root;
    side_file::SearchDirs dirs;
    dirs.workingDir = root.path();
    touch(root.path() / "ini.ini");
    fs::permissions(root.path() / "ini.ini", fs::perms::none);
    EXPECT_EQ(side_file::problemReport("ini.ini", dirs),
              "cannot read " + (root.path() / "ini.ini").string());
}

TEST(SideFileLookup, DefaultsFindTheDataFolderBesideAMovedProgramFolder) {
    const auto dirs = side_file::defaultSearchDirs();
    ASSERT_FALSE(dirs.executableDir.empty());
    EXPECT_EQ(dirs.relativeDataDir, dirs.executableDir.parent_path() / "share" / "quellmark");
    // The tests run from a build tree (tests/data/...), whose root is not the executable's parent.
    EXPECT_TRUE(dirs.buildTreeDir.empty());
}

TEST(SideFileLookup, DefaultsSearchTheWorkingDirFirst) {
    test_side_files::TempDir dir;
    test_side_files::ScopedWorkingDir inside(dir.path());
    const auto dirs = side_file::defaultSearchDirs();
    EXPECT_EQ(fs::canonical(dirs.workingDir), fs::canonical(dir.path()));
    EXPECT_FALSE(dirs.executableDir.empty());
    EXPECT_FALSE(dirs.installDataDir.empty());
    touch(dir.path() / "no-such-side-file.ini");
    EXPECT_EQ(fs::canonical(side_file::locate("no-such-side-file.ini")),
              fs::canonical(dir.path() / "no-such-side-file.ini"));
    EXPECT_EQ(side_file::locate("missing-side-file.ini").filename(), "missing-side-file.ini");
}

TEST(SideFileRead, ReadsBytesUpToTheLimit) {
    test_side_files::TempDir dir;
    const std::string bytes("a\0b\r\n\xFF", 6);
    touch(dir.path() / "f", bytes);
    EXPECT_EQ(side_file::readBytes(dir.path() / "f"), bytes);
    EXPECT_EQ(side_file::readBytes(dir.path() / "f", 3), std::string("a\0b", 3));
    EXPECT_EQ(side_file::readBytes(dir.path() / "missing"), std::nullopt);
    EXPECT_EQ(side_file::readBytes(dir.path()), std::nullopt);
}

}  // namespace
