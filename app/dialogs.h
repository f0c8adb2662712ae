#pragma once

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QString>

// The four small dialogs of the window. Window thread only; the message functions of
// MyForm set their texts and titles before showing them.

// Byte/Bit offset help: pictureBox5 shows the help picture of the current language.
class MyForm1 : public QDialog {
    Q_OBJECT

public:
    explicit MyForm1(QWidget* parent = nullptr);

    QLabel* pictureBox5 = nullptr;
    QLabel* pictureBox6 = nullptr;
    QPixmap chinesePicture;
    QPixmap englishPicture;
};

// Text and OK.
class MyForm2 : public QDialog {
    Q_OBJECT

public:
    explicit MyForm2(QWidget* parent = nullptr);
    // Sets the title and text, then places OK and sizes the window to the text.
    void showText(const QString& title, const QString& text);

    QLabel* label2 = nullptr;
    QPushButton* button2 = nullptr;
};

// Text, Yes and No. check_temp_value keeps the last answer; closing by the title bar
// leaves it as it was.
class MyForm3 : public QDialog {
    Q_OBJECT

public:
    explicit MyForm3(QWidget* parent = nullptr);
    void showText(const QString& title, const QString& text);

    QLabel* label1 = nullptr;
    QPushButton* button1 = nullptr;
    QPushButton* button2 = nullptr;
    bool check_temp_value = false;

protected:
    // Escape is no answer: it would leave the former answer in place as if it were given.
    void keyPressEvent(QKeyEvent* event) override;
};

// Progress note, shown without blocking; Cancel (hidden unless a workflow shows it) sets
// check_temp_value and closes the dialog.
class MyForm4 : public QDialog {
    Q_OBJECT

public:
    explicit MyForm4(QWidget* parent = nullptr);
    void showText(const QString& title, const QString& text);

    QLabel* label1 = nullptr;
    QPushButton* button1 = nullptr;
    bool check_temp_value = false;

protected:
    // Escape does not close it: the workflow closes it, and only Cancel cancels.
    void keyPressEvent(QKeyEvent* event) override;
};
