#include "app/screenshots.h"

#include <QApplication>
#include <QDir>

#include "app/my_form.h"

namespace screenshots {

namespace {

// Keeps the main window and a dialog apart: dialogs are grabbed on their own.
bool save(QWidget* widget, const QString& path) {
    widget->show();
    QApplication::processEvents();
    return widget->grab().save(path, "PNG");
}

}  // namespace

QStringList renderAll(MyForm& window, const QString& dir) {
    QStringList failed;
    const auto keep = [&](QWidget* widget, const QString& name) {
        const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
        if (!save(widget, path)) {
            failed << path;
        }
    };
    const QStringList pages{QStringLiteral("home"), QStringLiteral("settings"), QStringLiteral("tags"),
                            QStringLiteral("update")};
    window.show();
    for (int page = 0; page < pages.size(); ++page) {
        window.tabControl1->setCurrentIndex(page);
        keep(&window, QStringLiteral("page-") + pages[page]);
    }
    for (int click = 0; click < 5; ++click) {
        window.label11_Click();
    }
    for (int page = 0; page < pages.size(); ++page) {
        window.tabControl1->setCurrentIndex(page);
        keep(&window, QStringLiteral("page-") + pages[page] + QStringLiteral("-engineering"));
    }
    window.tabControl1->setCurrentIndex(0);

    window.f2->pictureBox5->setPixmap(window.f2->chinesePicture);
    keep(window.f2.get(), QStringLiteral("dialog-MyForm1-chinese"));
    window.f2->pictureBox5->setPixmap(window.f2->englishPicture);
    keep(window.f2.get(), QStringLiteral("dialog-MyForm1-english"));
    window.f2->hide();

    const auto text = [&](int number) {
        return window.messageText(number);
    };
    window.f3->showText(text(0), text(28) + QStringLiteral("        "));
    keep(window.f3.get(), QStringLiteral("dialog-MyForm2"));
    window.f3->hide();
    window.f4->showText(text(0), text(35) + QStringLiteral("        "));
    keep(window.f4.get(), QStringLiteral("dialog-MyForm3"));
    window.f4->hide();
    window.f5 = std::make_unique<MyForm4>();
    window.f5->button1->show();
    window.f5->showText(text(0), text(58) + QStringLiteral("        "));
    keep(window.f5.get(), QStringLiteral("dialog-MyForm4"));
    window.f5->hide();
    return failed;
}

}  // namespace screenshots
