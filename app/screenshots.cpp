#include "app/screenshots.h"

#include <QApplication>
#include <QDir>

#include "app/my_form.h"
#include "ui/message_text.h"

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
    const QStringList pages{QStringLiteral("home"), QStringLiteral("settings"),
                            QStringLiteral("tags"), QStringLiteral("update")};
    // The whole page, whatever screen size the platform offers (offscreen: 800 x 600).
    window.resize(window.maximumSize());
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
    // English labels are the longest: they show what the layout must leave room for.
    window.comboBox6->setCurrentIndex(1);
    for (int page = 0; page < pages.size(); ++page) {
        window.tabControl1->setCurrentIndex(page);
        keep(&window, QStringLiteral("page-") + pages[page] + QStringLiteral("-english"));
    }
    window.comboBox6->setCurrentIndex(0);
    window.tabControl1->setCurrentIndex(0);

    window.f2->pictureBox5->setPixmap(window.f2->chinesePicture);
    keep(window.f2.get(), QStringLiteral("dialog-MyForm1-chinese"));
    window.f2->pictureBox5->setPixmap(window.f2->englishPicture);
    keep(window.f2.get(), QStringLiteral("dialog-MyForm1-english"));
    window.f2->hide();

    using message_text::DialogKind;
    const auto text = [&](int number, DialogKind kind) {
        return message_text::compose(window.messageText(number), kind);
    };
    const QString title = window.messageText(0);
    window.f3->showText(title, text(5, DialogKind::Ok));
    keep(window.f3.get(), QStringLiteral("dialog-MyForm2"));
    window.f3->hide();
    // The longest OK text: message 39 with the elapsed time of a matching on a third line.
    window.f3->showText(title, message_text::compose(window.messageText(39), DialogKind::Ok, true,
                                                     message_text::elapsedTimeExtra(75)));
    keep(window.f3.get(), QStringLiteral("dialog-MyForm2-elapsed"));
    window.f3->hide();
    window.f4->showText(title, text(35, DialogKind::YesNo));
    keep(window.f4.get(), QStringLiteral("dialog-MyForm3"));
    window.f4->hide();
    window.f5 = std::make_unique<MyForm4>();
    window.f5->button1->show();
    window.f5->showText(title, text(58, DialogKind::Progress));
    keep(window.f5.get(), QStringLiteral("dialog-MyForm4"));
    window.f5->hide();
    return failed;
}

}  // namespace screenshots
