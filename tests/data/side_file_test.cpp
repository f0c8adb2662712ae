#include "data/side_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file, std::string_view bytes = "x\n") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(SideFileLookup, PrefersTheWorkingDirThenTheExecutablesThenTheInstallFolder) {
    test_side_files::TempDir root;
    const side_file::SearchDirs dirs{root.path() / "work", root.path() / "bin",
                                     root.path() / "share"};
    EXPECT_EQ(side_file::find("area.ini", dirs), std::nullopt);
    touch(dirs.installDataDir / "area.ini");
    EXPECT_EQ(side_file::find("area.ini", dirs), dirs.installDataDir / "area.ini");
    touch(dirs.executableDir / "area.ini");
    EXPECT_EQ(side_file::find("area.ini", dirs), dirs.executableDir / "area.ini");
    touch(dirs.workingDir / "area.ini");
    EXPECT_EQ(side_file::find("area.ini", dirs), dirs.workingDir / "area.ini");
    EXPECT_EQ(side_file::find("area.bin", dirs), std::nullopt);
}

TEST(SideFileLookup, SkipsEmptyFolderPathsAndFoldersNamedLikeTheFile) {
    test_side_files::TempDir root;
    fs::create_directories(root.path() / "work" / "ini.ini");
    touch(root.path() / "share" / "ini.ini");
    const side_file::SearchDirs dirs{root.path() / "work", {}, root.path() / "share"};
    EXPECT_EQ(side_file::find("ini.ini", dirs), root.path() / "share" / "ini.ini");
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
