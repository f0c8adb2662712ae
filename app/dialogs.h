#pragma once

#include <QCloseEvent>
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

protected:
    // Enter closes it as Escape does: it has no button to press.
    void keyPressEvent(QKeyEvent* event) override;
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
// leaves it as it was. Enter is Yes unless No has the focus; Escape is No.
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
    // Escape presses No, so that it ends the question as No does.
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
    // True once closed (by its workflow's ending or by Cancel), also while it was hidden for a
    // message: such a dialog is not shown again.
    bool closed() const { return closed_; }

protected:
    // Escape presses Cancel when it is shown; otherwise it does nothing: the workflow closes
    // the dialog.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool closed_ = false;
};
