/*
 * Tests the path helpers behind the file dialogs, without showing a dialog. The suffix rules are a
 * table run through one loop, each row giving chosen name, suffix and expected result. The folder
 * rules are tried on a real temporary directory, because a remembered folder counts only while it
 * exists.
 */
#include "app/file_dialogs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(FileDialogSuffix, IsAddedOnlyWhenTheNameHasNone) {
    struct Case {
        const char* chosen;
        const char* suffix;
        const char* saved;
    };
    // A lone trailing dot is replaced, a dot in a folder name or at the start of a hidden file is
    // no suffix, and an existing suffix stays whatever its case.
    const Case cases[] = {
        {"/home/op/set1", "ini", "/home/op/set1.ini"},
        {"/home/op/set1.", "ini", "/home/op/set1.ini"},
        {"/home/op/set1.ini", "ini", "/home/op/set1.ini"},
        {"/home/op/set1.INI", "ini", "/home/op/set1.INI"},
        {"/home/op/set1.txt", "ini", "/home/op/set1.txt"},
        {"/home/op.d/set1", "ini", "/home/op.d/set1.ini"},
        {"/home/op/.hidden", "ini", "/home/op/.hidden.ini"},
        {"/home/op/set1", "", "/home/op/set1"},
        {"", "ini", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_dialogs::withDefaultSuffix(QString::fromUtf8(c.chosen),
                                                  QString::fromUtf8(c.suffix)),
                  QString::fromUtf8(c.saved))
            << c.chosen;
    }
}

TEST(FileDialogFolder, StartsInTheRememberedFolderWhileItExists) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = QStringLiteral("/home/op");
    EXPECT_EQ(file_dialogs::startFolder(QString(), home), home);
    EXPECT_EQ(file_dialogs::startFolder(dir.path(), home), dir.path());
    EXPECT_EQ(file_dialogs::startFolder(dir.filePath(QStringLiteral("gone")), home), home);
    EXPECT_EQ(file_dialogs::folderOf(dir.filePath(QStringLiteral("a.ini"))), dir.path());
    EXPECT_NE(file_dialogs::folderKey(QStringLiteral("firmware")),
              file_dialogs::folderKey(QStringLiteral("parameterSets")));
}

}  // namespace
