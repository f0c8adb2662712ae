// SPDX-License-Identifier: Apache-2.0
// The window for the keyboard and for assistive tools: focus for every control that takes
// input, the tab order, label buddies, shortcuts that press buttons as the mouse does, and the
// accessible names, descriptions and tooltips. Texts that the label table holds follow the
// language; the tool's own explanations are English, as the label table has no place for them.

#include "app/keyboard_access.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QTabBar>
#include <QTextDocumentFragment>

#include <optional>
#include <vector>

#include "app/maker_info.h"
#include "app/my_form.h"
#include "data/extra_labels.h"

namespace keyboard_access {

QString nameFromLabel(const QString& text) {
    QString name = text.trimmed();
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A))) {
        name.chop(1);
        name = name.trimmed();
    }
    return name;
}

QString withShortcut(const QString& text, const QKeySequence& keys) {
    if (keys.isEmpty()) return text;
    return QStringLiteral("%1 (%2)").arg(text, keys.toString(QKeySequence::NativeText));
}

void addButtonShortcut(QAbstractButton* button, const QKeySequence& keys) {
    // Owned by the button: Qt offers it only while the button is visible and enabled in the
    // active window; the test here keeps that rule where the handler is called.
    auto* shortcut = new QShortcut(keys, button);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isVisible() && button->isEnabled()) button->click();
    });
}

QString optimiseButtonPurpose(uint32_t language) {
    if (language == 1) {
        return QStringLiteral(
            "Writes this page's settings to the reader first, as Write parameters does,\nthen "
            "matches the reader to its surroundings; it asks before it starts.");
    }
    return QStringLiteral(
        "先將本頁的設定寫入讀取器（如同寫入參數），\n再讓讀取器適應周遭環境；開始前會先詢問。");
}

}  // namespace keyboard_access

namespace {

using keyboard_access::nameFromLabel;
using keyboard_access::withShortcut;

// Ctrl+1 .. Ctrl+5 show the pages in tab order, as a click on the tab does.
constexpr int kPageShortcuts = 5;

struct ButtonKeys {
    QAbstractButton* button;
    QKeySequence keys;
};

// One shortcut may serve buttons on different pages: only the page in front offers its button.
// The writes to the reader take Shift as well, so that no everyday chord starts one.
std::vector<ButtonKeys> buttonShortcuts(const MyForm& form) {
    return {
        {form.button8, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {form.button7, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {form.button12, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {form.Connectionbutton, QKeySequence(Qt::CTRL | Qt::Key_K)},
        {form.Loadbutton, QKeySequence(Qt::CTRL | Qt::Key_R)},
        {form.button3, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)},
        {form.button6, QKeySequence(Qt::Key_F1)},
        {form.Start, QKeySequence(Qt::Key_F5)},
        {form.Stopbutton, QKeySequence(Qt::Key_F6)},
        {form.button1, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {form.button5, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U)},
        {form.button4, QKeySequence(Qt::Key_F6)},
        {form.tagListExportButton, QKeySequence(Qt::CTRL | Qt::Key_E)},
    };
}

QKeySequence shortcutOf(const MyForm& form, const QWidget* control) {
    for (const auto& [button, keys] : buttonShortcuts(form)) {
        if (button == control) return keys;
    }
    return {};
}

// The text a control shows, as plain text (a link label's is a link).
QString shownText(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return Qt::mightBeRichText(label->text())
                   ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                   : label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    return {};
}

QString labelName(const QLabel* label) {
    return nameFromLabel(shownText(label));
}

// The keys step a bar as its arrows and its trough do under the mouse: right and up add,
// left and down take away. A scroll bar's own keys run the other way (it inverts them for
// scrolling a page), which is wrong for a value.
std::optional<QAbstractSlider::SliderAction> barAction(const QKeyEvent& key) {
    if (key.modifiers() & ~Qt::KeypadModifier) return std::nullopt;
    switch (key.key()) {
        case Qt::Key_Right:
        case Qt::Key_Up:
            return QAbstractSlider::SliderSingleStepAdd;
        case Qt::Key_Left:
        case Qt::Key_Down:
            return QAbstractSlider::SliderSingleStepSub;
        case Qt::Key_PageUp:
            return QAbstractSlider::SliderPageStepAdd;
        case Qt::Key_PageDown:
            return QAbstractSlider::SliderPageStepSub;
        case Qt::Key_Home:
            return QAbstractSlider::SliderToMinimum;
        case Qt::Key_End:
            return QAbstractSlider::SliderToMaximum;
        default:
            return std::nullopt;
    }
}

// Enter and Space follow a focused link label's link.
bool followsLink(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Space;
}

// The keys with which QComboBox opens its list.
bool opensList(const QComboBox& combo, const QKeyEvent& key) {
    const bool alt = key.modifiers() & Qt::AltModifier;
    switch (key.key()) {
        case Qt::Key_F4:
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            return alt;
        case Qt::Key_Space:
            return !combo.isEditable() && !alt;
        default:
            return false;
    }
}

// The bars' keys, the link labels' Enter, the focus mark of both (Fusion draws none on them),
// and the port list read again when the keyboard opens it, as a press of the mouse does.
class KeyboardFilter : public QObject {
    Q_OBJECT

public:
    // The controls are kept apart from the window: while the window is destroyed its children
    // still send focus events here, and the window is no MyForm any more.
    KeyboardFilter(MyForm& form, QWidget* frameParent)
        : QObject(&form),
          form_(form),
          portList_(form.COMPortcomboBox),
          link1_(form.linkLabel1),
          link2_(form.linkLabel2),
          focusFrame_(new QFocusFrame(frameParent)) {
        focusFrame_->setObjectName(QStringLiteral("focusFrame"));
        focusFrame_->hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* bar = qobject_cast<QScrollBar*>(watched);
        const bool framed = bar != nullptr || isLink(watched);
        switch (event->type()) {
            case QEvent::KeyPress: {
                const auto& key = *static_cast<QKeyEvent*>(event);
                if (bar != nullptr) {
                    if (const auto action = barAction(key)) {
                        bar->triggerAction(*action);
                        return true;
                    }
                } else if (isLink(watched) && followsLink(key)) {
                    if (watched == link1_) {
                        form_.linkLabel1_LinkClicked();
                    } else {
                        form_.linkLabel2_LinkClicked();
                    }
                    return true;
                } else if (watched == portList_ && opensList(*portList_, key)) {
                    form_.COMPortcomboBox_MouseClick();
                }
                break;
            }
            case QEvent::FocusIn:
                if (framed && focusFrame_) focusFrame_->setWidget(static_cast<QWidget*>(watched));
                break;
            case QEvent::FocusOut:
                if (framed && focusFrame_) focusFrame_->setWidget(nullptr);
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool isLink(const QObject* watched) const { return watched == link1_ || watched == link2_; }

    MyForm& form_;
    QComboBox* portList_;
    QObject* link1_;
    QObject* link2_;
    QPointer<QFocusFrame> focusFrame_;
};

}  // namespace

void MyForm::InitializeKeyboardAccess() {
    auto* filter = new KeyboardFilter(*this, windowContent);
    filter->setObjectName(QStringLiteral("keyboardFilter"));
    for (QScrollBar* bar : {PowerBar, DbBar}) {
        bar->setFocusPolicy(Qt::StrongFocus);
        bar->installEventFilter(filter);
    }
    COMPortcomboBox->installEventFilter(filter);
    // One stop each; Qt's own keyboard links would take two (the label, then its link). A click
    // follows the link as before and leaves the focus where it was.
    for (QLabel* link : {linkLabel1, linkLabel2}) {
        link->setFocusPolicy(Qt::TabFocus);
        link->installEventFilter(filter);
    }
    // The page itself is no stop of its own: Tab goes from control to control.
    windowScrollArea->setFocusPolicy(Qt::NoFocus);
    // Made with the tag list page, after every other control: in the order of its row.
    setTabOrder(button13, matchChartButton);

    const std::pair<QLabel*, QWidget*> buddies[] = {
        {label23, linkLabel1},    {label24, linkLabel2},     {label25, textBox3},
        {label22, textBox4},      {label4, COMPortcomboBox}, {label2, AreacomboBox},
        {label13, GroupcomboBox}, {label8, PowerBar},        {label5, PowerBar},
        {label9, DbBar},          {label17, DbBar},          {label28, comboBox9},
        {label36, comboBox12},    {label15, comboBox5},      {label10, comboBox7},
        {label35, comboBox7},     {label6, comboBox3},       {label34, comboBox3},
        {label33, comboBox1},     {label14, comboBox2},      {label12, Countlabel},
        {label29, EPCtextBox},    {label30, TIDtextBox},     {label31, textBox8},
        {label32, comboBox8},     {label1, textBox1},        {label11, progressBar1},
    };
    for (const auto& [label, control] : buddies) label->setBuddy(control);

    for (const auto& [button, keys] : buttonShortcuts(*this)) {
        keyboard_access::addButtonShortcut(button, keys);
    }
    for (int page = 0; page < kPageShortcuts; ++page) {
        const auto key = static_cast<Qt::Key>(Qt::Key_1 + page);
        auto* shortcut =
            new QShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, key)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, page] {
            if (isEnabled()) tabControl1->setCurrentIndex(page);
        });
    }
    applyAccessibleTexts();
}

void MyForm::applyAccessibleTexts() {
    struct Described {
        QWidget* control;
        QString name;
        // What the control does, where its name does not say it; English.
        QString purpose;
    };
    const auto own = [](const QWidget* control) { return nameFromLabel(shownText(control)); };
    // Second sentences on lines of their own: a plain tooltip is one line however long.
    const QString stepKeys = QStringLiteral(
        "\nArrow keys step 1, Page Up and Page Down step %1, Home and End go to the ends.");
    const QString offsetHelp = QStringLiteral("\nHelp: the ? button (F1).");
    const std::vector<Described> described{
        {panel1, maker_info::name(), {}},
        // Home page.
        {linkLabel1, labelName(label23) + QStringLiteral(": ") + shownText(linkLabel1),
         QStringLiteral("Opens the maker's web site (Enter).")},
        {linkLabel2, labelName(label24) + QStringLiteral(": ") + shownText(linkLabel2),
         QStringLiteral("Opens the maker's web site (Enter).")},
        {comboBox6, QStringLiteral("Language"),
         QStringLiteral("Language of the labels and messages: 指定語言 (the start-up language), "
                        "English or 繁體中文.\nquellmark --lang N starts in it.")},
        {button8, own(button8), {}},
        {button7, own(button7), {}},
        {button2, own(button2), {}},
        {button11, own(button11),
         QStringLiteral("Reads the match values stored in the reader into the box below.")},
        {button12, own(button12),
         QStringLiteral("Saves the match values of the box below as a CSV file.")},
        {button13, own(button13),
         QStringLiteral("Optimises for the environment as the settings page does,\nwith the "
                        "power raised by 11 for the T310A and T310B.")},
        {matchChartButton, own(matchChartButton),
         QStringLiteral("Draws the match values of the box below as a chart over the band.")},
        {textBox2, QStringLiteral("Match values"),
         QStringLiteral("The match values read from the reader, one record a line.")},
        {radioButton3, own(radioButton3),
         QStringLiteral("Matching writes the settings, then matches over the whole plan.")},
        {radioButton1, own(radioButton1),
         QStringLiteral("Matching writes nothing and matches only the listed channels.")},
        {comboBox4, QStringLiteral("Channels"),
         QStringLiteral("The channels of Single Match Mode: type one, then add it.")},
        {button14, own(button14), QStringLiteral("Adds the typed channel to the list.")},
        {button15, own(button15), QStringLiteral("Empties the channel list.")},
        {radioButton2, own(radioButton2),
         QStringLiteral("Matching writes the settings with the one frequency typed beside it.")},
        {textBox3, QStringLiteral("Single frequency (%1)").arg(own(label25)),
         QStringLiteral("The frequency of Single Freq Mode.")},
        // Settings page.
        {textBox4, labelName(label22),
         QStringLiteral("Speed of the serial line at the next connect, in bits per second.")},
        {COMPortcomboBox, labelName(label4),
         QStringLiteral("The reader's serial port; the list is read again as it opens.")},
        {Connectionbutton, own(Connectionbutton), {}},
        {pictureBox1, QStringLiteral("Link status"),
         QStringLiteral("Red: not connected. Green: connected.")},
        {AreacomboBox, labelName(label2), {}},
        {GroupcomboBox, labelName(label13), {}},
        {PowerBar, labelName(label8),
         QStringLiteral("RF output power, dBm, 0 to 30.") + stepKeys.arg(5)},
        {DbBar, labelName(label9),
         QStringLiteral("Receive sensitivity, -dBm, 49 to 85.") + stepKeys.arg(6)},
        {groupBox2, QStringLiteral("Wiegand report options"), {}},
        {checkBox4, own(checkBox4) + QStringLiteral(": Wiegand report options"),
         QStringLiteral("Reads and writes this row's Wiegand report options with the "
                        "parameters.")},
        {checkBox1, own(checkBox1), QStringLiteral("The Wiegand report is on.")},
        {comboBox10, QStringLiteral("Wiegand report: tag part"),
         QStringLiteral("The part of the tag the Wiegand report sends.")},
        {comboBox11, QStringLiteral("Wiegand report: format"),
         QStringLiteral("The Wiegand format of the report.")},
        {comboBox9, labelName(label28),
         QStringLiteral("Seconds before the same card is reported again.")},
        {comboBox12, labelName(label36), QStringLiteral("Milliseconds between reports.")},
        {comboBox5, labelName(label15), {}},
        {comboBox7, labelName(label10), QStringLiteral("Report delay, in seconds.")},
        {comboBox3, labelName(label6) + QLatin1Char(' ') + own(label34),
         QStringLiteral("Whole bytes the 96-bit tag number is shifted before the Wiegand bits "
                        "are taken.") +
             offsetHelp},
        {comboBox1, labelName(label6) + QLatin1Char(' ') + own(label33),
         QStringLiteral("Bits the tag number is shifted after the bytes.") + offsetHelp},
        {button6, QStringLiteral("Byte/Bit offset help"),
         QStringLiteral("Shows the picture that explains the Wiegand offset.")},
        {comboBox2, labelName(label14), QStringLiteral("What the reader sends on RS485.")},
        {groupBox3, QStringLiteral("Gen2 options"), {}},
        {checkBox5, own(checkBox5) + QStringLiteral(": Gen2 options"),
         QStringLiteral("Reads and writes this row's Gen2 options with the parameters.")},
        {comboBox13, QStringLiteral("Gen2: link frequency"),
         QStringLiteral("Backscatter link frequency.")},
        {comboBox14, QStringLiteral("Gen2: Miller encoding"),
         QStringLiteral("Tag-to-reader encoding: FM0, or Miller 2, 4 or 8.")},
        {comboBox15, QStringLiteral("Gen2: session"), QStringLiteral("Inventory session.")},
        {comboBox16, QStringLiteral("Gen2: pilot tone"),
         QStringLiteral("Pilot tone: short or long preamble.")},
        {comboBox17, QStringLiteral("Gen2: Tari"), QStringLiteral("Tari, in microseconds.")},
        {comboBox18, QStringLiteral("Gen2: Q"), QStringLiteral("Q of the anti-collision rounds.")},
        {comboBox19, QStringLiteral("Gen2: repeat time"), QStringLiteral("Repeat count.")},
        {Loadbutton, own(Loadbutton), {}},
        {button3, own(button3), {}},
        {button9, own(button9), keyboard_access::optimiseButtonPurpose(textvalue)},
        // Tags page.
        {Countlabel, labelName(label12), {}},
        {EPCtextBox, labelName(label29), {}},
        {TIDtextBox, labelName(label30), {}},
        {textBox8, labelName(label31), {}},
        {comboBox8, labelName(label32), {}},
        {Start, own(Start), {}},
        {Stopbutton, own(Stopbutton), {}},
        // Update page.
        {textBox1, labelName(label1),
         QStringLiteral("Path of the firmware image (.bin): type it or choose it.")},
        {button1, own(button1), {}},
        {progressBar1, labelName(label11), {}},
        {checkBox2, own(checkBox2),
         QStringLiteral("Lets a write change the region between Europe and the others.")},
        {checkBox3, own(checkBox3),
         QStringLiteral("Lets an image older than the reader's firmware go on, after a "
                        "question.")},
        {button4, own(button4), {}},
        {button5, own(button5), {}},
        {button10, own(button10),
         QStringLiteral("Erases the reader's program memory without sending an image.")},
        // Tag list page.
        {tagListTable, ownLabel(labels::kTagListCaption), {}},
        {tagListClearButton, own(tagListClearButton), {}},
        {tagListExportButton, own(tagListExportButton), {}},
        {tabControl1, QStringLiteral("Pages"), {}},
        {tabControl1->tabBar(), QStringLiteral("Pages"),
         QStringLiteral("Arrow keys move between the pages; Ctrl+1 to Ctrl+5 show one.")},
    };
    for (const auto& [control, name, purpose] : described) {
        const QKeySequence keys = shortcutOf(*this, control);
        const QString tip = purpose.isEmpty() && keys.isEmpty()
                                ? QString()
                                : withShortcut(purpose.isEmpty() ? name : purpose, keys);
        control->setAccessibleName(name);
        control->setAccessibleDescription(tip);
        control->setToolTip(tip);
        // Its text box and its list are focusable parts of their own.
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            if (combo->lineEdit() != nullptr) combo->lineEdit()->setAccessibleName(name);
            combo->view()->setAccessibleName(name);
        }
    }
}

#include "keyboard_access.moc"
