#include "app/dialogs.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include "app/fonts.h"
#include "app/message_text.h"
#include "app/pictures.h"

namespace {

// Keeps the buttons of a short (or empty) message inside the window.
constexpr int kMinimumTextWidth = 200;
constexpr QPoint kTextOrigin{20, message_text::kTextTop};

QFont dialogFont() {
    return fonts::kai(12, true);
}

// The minimum width also holds through adjustSize, so an empty text still measures 200 wide.
QLabel* makeTextLabel(QWidget* parent, const QString& name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setMinimumWidth(kMinimumTextWidth);
    label->move(kTextOrigin);
    return label;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->resize(75, 28);
    return button;
}

// Sizes the label to its text and returns that size (W, H of the layout rules). A text wider
// than its dialog's screen allows wraps at word boundaries, to the widest width allowed.
QSize sizeLabel(QLabel* label, const QString& text) {
    label->setWordWrap(false);
    label->setText(text);
    label->adjustSize();
    const QScreen* screen = label->window()->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return label->size();
    const int widest = message_text::maximumTextWidth(screen->availableGeometry().width());
    if (label->width() > widest) {
        label->setWordWrap(true);
        label->resize(widest, label->heightForWidth(widest));
    }
    return label->size();
}

// The layout rules place buttons relative to the text, which starts at kTextOrigin.
QPoint besideText(QPoint p) {
    // Only x is shifted: a button laid out at (50, 60) lands at (70, 60).
    return {p.x() + kTextOrigin.x(), p.y()};
}

// CustomizeWindowHint drops the default title bar buttons, leaving a title without a close button.
constexpr Qt::WindowFlags kNoTitleButtons =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

}  // namespace

MyForm1::MyForm1(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      chinesePicture(
          pictures::helpPicture(pictures::HelpLanguage::Chinese, qApp->devicePixelRatio())),
      englishPicture(
          pictures::helpPicture(pictures::HelpLanguage::English, qApp->devicePixelRatio())) {
    setObjectName(QStringLiteral("MyForm1"));
    setWindowTitle(QStringLiteral("Byte&Bit位移幫助"));
    setFont(dialogFont());
    pictureBox5 = new QLabel(this);
    pictureBox5->setObjectName(QStringLiteral("pictureBox5"));
    pictureBox5->setPixmap(chinesePicture);
    // In logical pixels: a picture of 800 x 600 pixels with a device pixel ratio of 2 takes 400 x
    // 300 here.
    const QSize pictureSize = chinesePicture.deviceIndependentSize().toSize();
    pictureBox5->setGeometry(QRect(QPoint(0, 0), pictureSize));
    pictureBox6 = new QLabel(this);
    pictureBox6->setObjectName(QStringLiteral("pictureBox6"));
    pictureBox6->setGeometry(0, 0, 1, 1);
    // One pixel beneath pictureBox5, so it stays out of sight; the full-size picture remains in
    // englishPicture.
    pictureBox6->setPixmap(englishPicture.scaled(1, 1));
    pictureBox6->lower();
    setFixedSize(pictureSize);
}

void MyForm1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

MyForm2::MyForm2(QWidget* parent) : QDialog(parent, kNoTitleButtons) {
    setObjectName(QStringLiteral("MyForm2"));
    setWindowTitle(QStringLiteral("MyForm2"));
    setFont(dialogFont());
    label2 = makeTextLabel(this, QStringLiteral("label2"), QStringLiteral("  "));
    button2 = makeButton(this, QStringLiteral("button2"), QStringLiteral("OK"));
    button2->setDefault(true);
    connect(button2, &QPushButton::clicked, this, &QDialog::accept);
}

void MyForm2::showText(const QString& title, const QString& text) {
    setWindowTitle(title);
    // sizeLabel runs first and also changes the shown text, so the layout is worked out from the
    // new text's size.
    const auto layout =
        message_text::layoutFor(message_text::DialogKind::Ok, sizeLabel(label2, text));
    button2->move(besideText(layout.firstButton));
    setFixedSize(layout.window);
}

MyForm3::MyForm3(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MyForm3"));
    setWindowTitle(QStringLiteral("MyForm3"));
    setFont(dialogFont());
    label1 = makeTextLabel(this, QStringLiteral("label1"), QStringLiteral("label1"));
    button1 = makeButton(this, QStringLiteral("button1"), QStringLiteral("Yes"));
    button2 = makeButton(this, QStringLiteral("button2"), QStringLiteral("No"));
    button1->setDefault(true);
    connect(button1, &QPushButton::clicked, this, [this] {
        check_temp_value = true;
        accept();
    });
    connect(button2, &QPushButton::clicked, this, [this] {
        check_temp_value = false;
        reject();
    });
}

void MyForm3::showText(const QString& title, const QString& text) {
    setWindowTitle(title);
    const auto layout =
        message_text::layoutFor(message_text::DialogKind::YesNo, sizeLabel(label1, text));
    button1->move(besideText(layout.firstButton));
    button2->move(besideText(layout.secondButton));
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Measured after the buttons have moved, as they count too. right() is the last pixel inside:
    // if nothing reaches beyond a label 200 wide at x = 20, it is 219 and the window becomes 239
    // wide.
    const QRect content = childrenRect();
    setFixedSize(content.right() + kTextOrigin.x(), content.bottom() + kTextOrigin.y());
}

void MyForm3::keyPressEvent(QKeyEvent* event) {
    // QDialog's own Escape would reject without touching check_temp_value, and an earlier Yes
    // would still stand as the answer.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        button2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

MyForm4::MyForm4(QWidget* parent) : QDialog(parent, kNoTitleButtons) {
    setObjectName(QStringLiteral("MyForm4"));
    setWindowTitle(QStringLiteral("MyForm4"));
    setFont(dialogFont());
    label1 = makeTextLabel(this, QStringLiteral("label1"), QStringLiteral("label1"));
    button1 = makeButton(this, QStringLiteral("button1"), QStringLiteral("Cancel"));
    QFont cancelFont(QStringLiteral("Times New Roman"), 12);
    cancelFont.setBold(true);
    button1->setFont(cancelFont);
    // Hidden explicitly, so showing the dialog does not bring the button up with it.
    button1->hide();
    connect(button1, &QPushButton::clicked, this, [this] {
        // Nothing in this class sets the flag back to false; a Cancel stays recorded until the
        // dialog's user clears it.
        check_temp_value = true;
        close();
    });
}

void MyForm4::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Escape is consumed even while Cancel is hidden, since QDialog would otherwise close the
        // note.
        if (button1->isVisible()) button1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MyForm4::closeEvent(QCloseEvent* event) {
    closed_ = true;
    QDialog::closeEvent(event);
}

void MyForm4::showText(const QString& title, const QString& text) {
    setWindowTitle(title);
    const auto layout =
        message_text::layoutFor(message_text::DialogKind::Progress, sizeLabel(label1, text));
    // Placed even while hidden, so Cancel can be shown later without another layout.
    button1->move(besideText(layout.firstButton));
    setFixedSize(layout.window);
}
