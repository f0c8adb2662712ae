#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/my_form.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/test_side_files.h"

namespace quellmark::test {

// A window offscreen with no system ports, reading its side files from a fresh folder, its
// dialogs answered by `driver` and its web links recorded instead of opened.
class WindowTest : public ::testing::Test {
protected:
    void makeWindow(bool withAreaIni = true, MyFormOptions options = {}) {
        if (withAreaIni) {
            test_side_files::copySideFiles(dir.path(), {test_side_files::SideFile::TestAreaIni});
        }
        options.skipSystemPorts = true;
        options.sideFileDir = dir.path();
        options.urlOpener = [this](const QUrl& url) { opened.push_back(url); };
        form = driver.makeForm(std::move(options));
    }

    static QString message(int n, int language = 0) {
        return QString::fromStdString(test_side_files::expectedMessageText(n, language));
    }
    static QString label(int k, int language = 0) {
        return QString::fromStdString(test_side_files::expectedLabelText(k, language));
    }

    DialogDriver driver;
    test_side_files::TempDir dir;
    std::vector<QUrl> opened;
    std::unique_ptr<MyForm> form;
};

}  // namespace quellmark::test
