// SPDX-License-Identifier: Apache-2.0
// The window for the keyboard and for assistive tools: focus for every control that takes
// input, the tab order, label buddies, shortcuts that press buttons as the mouse does, and the
// accessible names, descriptions and tooltips. Texts that the label table holds follow the
// language; the tool's own explanations are English, as the label table has no place for them.

#include "app/keyboard_access.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTabBar>
#include <QTextDocumentFragment>

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "app/configuration/form_support.h"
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
    // active window; the test here keeps that rule where the handler is called. The focus goes
    // to the button first, as a click of the mouse puts it there, so that it comes back there
    // when the workflow ends.
    auto* shortcut = new QShortcut(keys, button);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (!button->isVisible() || !button->isEnabled()) return;
        button->setFocus(Qt::ShortcutFocusReason);
        button->click();
    });
}

QString withMnemonic(const QString& text, QString& taken) {
    const auto free = [&taken](QChar letter) {
        const QChar upper = letter.toUpper();
        return upper >= QLatin1Char('A') && upper <= QLatin1Char('Z') && !taken.contains(upper);
    };
    qsizetype chosen = -1;
    for (qsizetype k = 0; k < text.size() && chosen < 0; ++k) {
        const bool wordStart = k == 0 || !text[k - 1].isLetterOrNumber();
        if (wordStart && free(text[k])) chosen = k;
    }
    for (qsizetype k = 0; k < text.size() && chosen < 0; ++k) {
        if (free(text[k])) chosen = k;
    }
    QString marked;
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (k == chosen) marked += QLatin1Char('&');
        if (text[k] == QLatin1Char('&')) marked += QLatin1Char('&');
        marked += text[k];
    }
    if (chosen >= 0) taken += text[chosen].toUpper();
    return marked;
}

QString withoutMnemonic(const QString& text) {
    QString shown;
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (text[k] == QLatin1Char('&') && k + 1 < text.size()) ++k;
        shown += text[k];
    }
    return shown;
}

namespace {

double relativeLuminance(const QColor& colour) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor focusRingColour() {
    return {0x00, 0x3d, 0xa5};
}

QString countName(const QString& label, const QString& shownCount) {
    const QString count = shownCount.trimmed();
    return count.isEmpty() ? label : QStringLiteral("%1: %2").arg(label, count);
}

QString inLanguage(uint32_t language, const char* english, const char* chinese) {
    return language == 1 ? QString::fromUtf8(english) : QString::fromUtf8(chinese);
}

QString optimiseButtonPurpose(uint32_t language) {
    return inLanguage(language,
                      "Writes this page's settings to the reader first, as Write parameters does,\n"
                      "then matches the reader to its surroundings; it asks before it starts.",
                      "先將本頁的設定寫入讀取器（如同寫入參數），\n再讓讀取器適應周遭環境；開始前會先詢問。");
}

}  // namespace keyboard_access

namespace {

using keyboard_access::nameFromLabel;
using keyboard_access::withShortcut;

// Ctrl+1 .. Ctrl+5 show the pages in tab order, as a click on the tab does.
constexpr int kPageShortcuts = 5;
// Shows the engineering controls, as the fifth click on label11 does.
constexpr QKeyCombination kRevealKeys{Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_E};
// The tag count's name follows its number at most this often.
constexpr std::chrono::milliseconds kCountNameInterval{1000};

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
        if (Qt::mightBeRichText(label->text())) {
            return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
        }
        return label->buddy() != nullptr ? keyboard_access::withoutMnemonic(label->text())
                                         : label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return keyboard_access::withoutMnemonic(button->text());
    }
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

// The bars' keys, the link labels' Enter, label11's Enter and Space (a click, as the mouse
// gives), and the port list read again when the keyboard opens it, as a press of the mouse does.
class KeyboardFilter : public QObject {
    Q_OBJECT

public:
    // The controls are kept apart from the window: while the window is destroyed its children
    // still send events here, and the window is no MyForm any more.
    explicit KeyboardFilter(MyForm& form)
        : QObject(&form),
          form_(form),
          portList_(form.COMPortcomboBox),
          link1_(form.linkLabel1),
          link2_(form.linkLabel2),
          progressLabel_(form.label11) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (auto* bar = qobject_cast<QScrollBar*>(watched)) {
            if (const auto action = barAction(key)) {
                bar->triggerAction(*action);
                return true;
            }
        } else if ((watched == link1_ || watched == link2_) && followsLink(key)) {
            if (watched == link1_) {
                form_.linkLabel1_LinkClicked();
            } else {
                form_.linkLabel2_LinkClicked();
            }
            return true;
        } else if (watched == progressLabel_ && followsLink(key) && !key.isAutoRepeat()) {
            form_.label11_Click();
            return true;
        } else if (watched == portList_ && opensList(*portList_, key)) {
            form_.COMPortcomboBox_MouseClick();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    MyForm& form_;
    QComboBox* portList_;
    QObject* link1_;
    QObject* link2_;
    QObject* progressLabel_;
};

// Drawn on the focused control's parent, around the control (inside a tab, for the tab strip),
// so that the control itself is painted exactly as before. Passes the mouse through.
class FocusRing : public QWidget {
public:
    static constexpr int kWidth = 2;
    // The ring's inner edge keeps this gap from the control.
    static constexpr int kGap = 1;

    explicit FocusRing(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QPen pen(keyboard_access::focusRingColour(), kWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        const qreal half = kWidth / 2.0;
        painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
};

// Follows the keyboard focus in every window of the program: one ring, moved to the parent of
// the control that has the focus and kept over it while it moves, resizes or hides.
class FocusRingTracker : public QObject {
    Q_OBJECT

public:
    explicit FocusRingTracker(QObject* parent) : QObject(parent) {
        setObjectName(QStringLiteral("focusRingTracker"));
        connect(qApp, &QApplication::focusChanged, this, &FocusRingTracker::follow);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_) {
            switch (event->type()) {
                case QEvent::Move:
                case QEvent::Resize:
                case QEvent::Show:
                case QEvent::Hide:
                case QEvent::LayoutRequest:
                    // After the control's own handling, so that its geometry is the new one.
                    QMetaObject::invokeMethod(this, &FocusRingTracker::place, Qt::QueuedConnection);
                    break;
                default:
                    break;
            }
        }
        return false;
    }

private:
    void follow(QWidget*, QWidget* now) {
        // An editable combo box's line edit has the focus for its box.
        if (now != nullptr && qobject_cast<QComboBox*>(now->parentWidget()) != nullptr) {
            now = now->parentWidget();
        }
        if (now == target_) {
            place();
            return;
        }
        if (target_) target_->removeEventFilter(this);
        disconnect(tabConnection_);
        target_ = now;
        if (target_) {
            target_->installEventFilter(this);
            if (auto* tabs = qobject_cast<QTabBar*>(now)) {
                tabConnection_ = connect(tabs, &QTabBar::currentChanged, this,
                                         &FocusRingTracker::place, Qt::QueuedConnection);
            }
        }
        place();
    }

    void place() {
        QWidget* target = target_;
        if (target == nullptr || !target->isVisible() || target->isWindow() ||
            !target->hasFocus()) {
            if (ring_) ring_->hide();
            return;
        }
        QWidget* host = target->parentWidget();
        QRect around;
        if (auto* tabs = qobject_cast<QTabBar*>(target)) {
            // A tab strip sits at the edge of its page frame: the ring goes inside the tab.
            host = tabs;
            around = tabs->tabRect(tabs->currentIndex())
                         .adjusted(kInsideTab, kInsideTab, -kInsideTab, -kInsideTab);
        } else {
            const int margin = FocusRing::kWidth + FocusRing::kGap;
            around = target->geometry().adjusted(-margin, -margin, margin, margin);
        }
        if (!ring_) {
            ring_ = new FocusRing(host);
        } else if (ring_->parentWidget() != host) {
            ring_->setParent(host);
        }
        ring_->setGeometry(around);
        ring_->raise();
        ring_->show();
        ring_->update();
    }

    static constexpr int kInsideTab = 2;
    QPointer<QWidget> target_;
    QPointer<FocusRing> ring_;
    QMetaObject::Connection tabConnection_;
};

// A combo box announced by what it is for, its value apart: Qt on Linux names a combo box by
// its current text, so that "Language" would be heard as "English". The list stays its last
// child, so that the reader follows a change of the selection as before.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name: {
                const QString name = combo()->accessibleName();
                return name.isEmpty() ? value() : name;
            }
            case QAccessible::Value:
                return value();
            default:
                return QAccessibleWidget::text(kind);
        }
    }
    int childCount() const override { return QAccessibleWidget::childCount() + 1; }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own) return QAccessibleWidget::child(index);
        if (index == own) return QAccessible::queryAccessibleInterface(combo()->view());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child != nullptr && child->object() == combo()->view()) {
            return QAccessibleWidget::childCount();
        }
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = combo()->view()->isVisible();
        state.editable = combo()->isEditable();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(object()); }
    QString value() const {
        return combo()->isEditable() && combo()->lineEdit() != nullptr ? combo()->lineEdit()->text()
                                                                       : combo()->currentText();
    }
};

// The properties that make a scroll bar a value control: the sign of the value shown beside
// it (the sensitivity bar's 75 is shown as -75) and its unit.
constexpr char kValueSign[] = "quellmarkValueSign";
constexpr char kValueUnit[] = "quellmarkValueUnit";

// A bar that sets a value: a screen reader hears the value as its label beside it shows it.
// The bar's own range and value stay as they are. Made for every scroll bar, before the
// properties are set (an interface is kept for its control); one without them is a plain bar.
class BarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit BarAccessible(QScrollBar* bar) : QAccessibleWidget(bar, QAccessible::ScrollBar) {}

    QAccessible::Role role() const override {
        return setsValue() ? QAccessible::Slider : QAccessible::ScrollBar;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            const QString value = QString::number(shown(bar()->value()));
            return unit().isEmpty() ? value : QStringLiteral("%1 %2").arg(value, unit());
        }
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return shown(bar()->value()); }
    void setCurrentValue(const QVariant& value) override {
        // Through the bar's action, so that its scroll handler runs as for a key.
        bar()->setSliderPosition(sign() * value.toInt());
        bar()->triggerAction(QAbstractSlider::SliderMove);
    }
    QVariant maximumValue() const override {
        return std::max(shown(bar()->minimum()), shown(bar()->maximum()));
    }
    QVariant minimumValue() const override {
        return std::min(shown(bar()->minimum()), shown(bar()->maximum()));
    }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

private:
    QScrollBar* bar() const { return static_cast<QScrollBar*>(object()); }
    bool setsValue() const { return bar()->property(kValueSign).isValid(); }
    int sign() const { return bar()->property(kValueSign).toInt() < 0 ? -1 : 1; }
    QString unit() const { return bar()->property(kValueUnit).toString(); }
    int shown(int value) const { return sign() * value; }
};

QAccessibleInterface* windowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QComboBox")) {
        if (auto* combo = qobject_cast<QComboBox*>(object)) return new ComboAccessible(combo);
    } else if (className == QLatin1String("QScrollBar")) {
        if (auto* bar = qobject_cast<QScrollBar*>(object)) return new BarAccessible(bar);
    }
    return nullptr;
}

}  // namespace

void keyboard_access::installApplicationWide() {
    if (qApp->findChild<FocusRingTracker*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    new FocusRingTracker(qApp);
    QAccessible::installFactory(windowAccessible);
}

void MyForm::InitializeKeyboardAccess() {
    keyboard_access::installApplicationWide();
    auto* filter = new KeyboardFilter(*this);
    filter->setObjectName(QStringLiteral("keyboardFilter"));
    for (QScrollBar* bar : {PowerBar, DbBar}) {
        bar->setFocusPolicy(Qt::StrongFocus);
        bar->installEventFilter(filter);
    }
    PowerBar->setProperty(kValueSign, 1);
    PowerBar->setProperty(kValueUnit, QStringLiteral("dBm"));
    DbBar->setProperty(kValueSign, -1);
    DbBar->setProperty(kValueUnit, QStringLiteral("dBm"));
    COMPortcomboBox->installEventFilter(filter);
    // One stop each; Qt's own keyboard links would take two (the label, then its link). A click
    // follows the link as before and leaves the focus where it was. label11 counts Enter and
    // Space as clicks, the keyboard's way to the engineering controls.
    for (QLabel* link : {linkLabel1, linkLabel2, label11}) {
        link->setFocusPolicy(Qt::TabFocus);
        link->installEventFilter(filter);
    }
    // One Tab stop for the whole list: Tab goes on to the next control, arrows move inside.
    tagListTable->setTabKeyNavigation(false);
    auto* reveal = new QShortcut(QKeySequence(kRevealKeys), this);
    reveal->setContext(Qt::WindowShortcut);
    connect(reveal, &QShortcut::activated, this, [this] {
        if (isEnabled()) revealEngineeringControls();
    });
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, &MyForm::showHelpOrKeys);
    countNameTimer = new QTimer(this);
    countNameTimer->setObjectName(QStringLiteral("countNameTimer"));
    countNameTimer->setInterval(kCountNameInterval);
    connect(countNameTimer, &QTimer::timeout, this, &MyForm::nameTagCount);
    countNameTimer->start();
    // The page itself is no stop of its own: Tab goes from control to control.
    windowScrollArea->setFocusPolicy(Qt::NoFocus);
    // Made with the tag list page, after every other control: in the order of its row.
    setTabOrder(button13, matchChartButton);

    const std::pair<QLabel*, QWidget*> buddies[] = {
        {label23, linkLabel1},    {label24, linkLabel2},     {label25, textBox3},
        {label22, textBox4},      {label4, COMPortcomboBox}, {label2, AreacomboBox},
        {label13, GroupcomboBox}, {label8, PowerBar},        {label5, Powerlabel},
        {label9, DbBar},          {label17, Dblabel},        {label28, comboBox9},
        {label3, label16},        {label20, label21},        {label26, label27},
        {label36, comboBox12},    {label15, comboBox5},      {label10, comboBox7},
        {label35, comboBox7},     {label6, comboBox3},       {label34, comboBox3},
        {label33, comboBox1},     {label14, comboBox2},      {label12, Countlabel},
        {label29, EPCtextBox},    {label30, TIDtextBox},     {label31, textBox8},
        {label32, comboBox8},     {label1, textBox1},        {label11, progressBar1},
    };
    for (const auto& [label, control] : buddies) label->setBuddy(control);

    for (const auto& [button, keys] : buttonShortcuts(*this)) {
        // F1 is showHelpOrKeys': one key has one shortcut in a window.
        if (button != button6) keyboard_access::addButtonShortcut(button, keys);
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
    // Where the keyboard starts: the tab of the page in front.
    tabControl1->tabBar()->setFocus(Qt::OtherFocusReason);
}

void MyForm::applyAccessibleTexts() {
    struct Described {
        QWidget* control;
        QString name;
        // What the control does, where its name does not say it.
        QString purpose;
    };
    const uint32_t language = textvalue;
    const auto say = [language](const char* english, const char* chinese) {
        return keyboard_access::inLanguage(language, english, chinese);
    };
    const auto own = [](const QWidget* control) { return nameFromLabel(shownText(control)); };
    // Second sentences on lines of their own: a plain tooltip is one line however long.
    const QString stepKeys =
        say("\nArrow keys step 1, Page Up and Page Down step %1, Home and End go to the ends.",
            "\n方向鍵一次 1，Page Up／Page Down 一次 %1，Home／End 到兩端。");
    const QString offsetHelp = say("\nHelp: the ? button (F1).", "\n說明：? 按鈕（F1）。");
    const QString opensSite =
        say("Opens the maker's web site (Enter).", "開啟製造商網站（Enter）。");
    const std::vector<Described> described{
        {panel1, maker_info::name(), {}},
        // Home page.
        {linkLabel1, labelName(label23) + QStringLiteral(": ") + shownText(linkLabel1), opensSite},
        {linkLabel2, labelName(label24) + QStringLiteral(": ") + shownText(linkLabel2), opensSite},
        {comboBox6, say("Language", "語言"),
         say("Language of the labels and messages: 指定語言 (the start-up language), "
             "English or 繁體中文.\nquellmark --lang N starts in it.",
             "標籤與訊息的語言：指定語言（啟動語言）、English 或繁體中文。\n"
             "quellmark --lang N 以它啟動。")},
        {button8, own(button8), {}},
        {button7, own(button7), {}},
        {button2, own(button2), {}},
        {button11, own(button11),
         say("Reads the match values stored in the reader into the box below.",
             "把讀寫器存的匹配值讀進下方的框。")},
        {button12, own(button12),
         say("Saves the match values of the box below as a CSV file.",
             "把下方框中的匹配值存成 CSV 檔。")},
        {button13, own(button13),
         say("Optimises for the environment as the settings page does,\nwith the "
             "power raised by 11 for the T310A and T310B.",
             "如設定頁般做環境參數優化，\nT310A 與 T310B 的功率加 11。")},
        {matchChartButton, own(matchChartButton),
         say("Draws the match values of the box below as a chart over the band.",
             "把下方框中的匹配值畫成頻段上的圖。")},
        {textBox2, say("Match values", "匹配值"),
         say("The match values read from the reader, one record a line.",
             "從讀寫器讀出的匹配值，一行一筆。")},
        {radioButton3, own(radioButton3),
         say("Matching writes the settings, then matches over the whole plan.",
             "匹配先寫入設定，再對整個頻率表匹配。")},
        {radioButton1, own(radioButton1),
         say("Matching writes nothing and matches only the listed channels.",
             "匹配不寫入，只匹配列出的頻道。")},
        {comboBox4, say("Channels", "頻道"),
         say("The channels of Single Match Mode: type one, then add it.",
             "Single Match Mode 的頻道：輸入一個，再新增。")},
        {button14, own(button14),
         say("Adds the typed channel to the list.", "把輸入的頻道加入清單。")},
        {button15, own(button15), say("Empties the channel list.", "清空頻道清單。")},
        {radioButton2, own(radioButton2),
         say("Matching writes the settings with the one frequency typed beside it.",
             "匹配以旁邊輸入的單一頻率寫入設定。")},
        {textBox3, say("Single frequency (%1)", "單一頻率（%1）").arg(own(label25)),
         say("The frequency of Single Freq Mode.", "Single Freq Mode 的頻率。")},
        // Settings page.
        {textBox4, labelName(label22),
         say("Speed of the serial line at the next connect, in bits per second.",
             "下次連線時序列埠的速度，每秒位元數。")},
        {COMPortcomboBox, labelName(label4),
         say("The reader's serial port; the list is read again as it opens.",
             "讀寫器的序列埠；清單打開時重新讀取。")},
        {Connectionbutton, own(Connectionbutton), {}},
        {pictureBox1,
         {},
         say("Link status: red, not connected; green, connected.",
             "連線狀態：紅燈未連線，綠燈已連線。")},
        {AreacomboBox, labelName(label2), {}},
        {GroupcomboBox, labelName(label13), {}},
        {PowerBar, labelName(label8),
         say("RF output power, dBm, 0 to 30.", "射頻輸出功率，dBm，0 到 30。") + stepKeys.arg(5)},
        {DbBar, labelName(label9),
         say("Receive sensitivity, dBm, -49 to -85.", "接收靈敏度，dBm，-49 到 -85。") +
             stepKeys.arg(6)},
        {groupBox2, say("Wiegand report options", "唯根回報選項"), {}},
        {checkBox4, own(checkBox4) + say(": Wiegand report options", "：唯根回報選項"),
         say("Reads and writes this row's Wiegand report options with the parameters.",
             "讀取與寫入參數時一併讀寫這一列的唯根回報選項。")},
        {checkBox1, own(checkBox1), say("The Wiegand report is on.", "唯根回報開啟。")},
        {comboBox10, say("Wiegand report: tag part", "唯根回報：標籤區"),
         say("The part of the tag the Wiegand report sends.", "唯根回報送出的標籤區。")},
        {comboBox11, say("Wiegand report: format", "唯根回報：格式"),
         say("The Wiegand format of the report.", "回報的唯根格式。")},
        {comboBox9, labelName(label28),
         say("Seconds before the same card is reported again.", "同一張卡再次回報前的秒數。")},
        {comboBox12, labelName(label36),
         say("Milliseconds between reports.", "兩次回報之間的毫秒數。")},
        {comboBox5, labelName(label15), {}},
        {comboBox7, labelName(label10), say("Report delay, in seconds.", "回報延遲，單位秒。")},
        {comboBox3, labelName(label6) + QLatin1Char(' ') + own(label34),
         say("Whole bytes the 96-bit tag number is shifted before the Wiegand bits are taken.",
             "取唯根位元前，96 位元標籤號碼位移的整位元組數。") +
             offsetHelp},
        {comboBox1, labelName(label6) + QLatin1Char(' ') + own(label33),
         say("Bits the tag number is shifted after the bytes.",
             "位元組之後標籤號碼再位移的位元數。") +
             offsetHelp},
        {button6, say("Byte/Bit offset help", "Byte/Bit 位移說明"),
         say("Shows the picture that explains the Wiegand offset.", "顯示說明唯根位移的圖。")},
        {comboBox2, labelName(label14),
         say("What the reader sends on RS485.", "讀寫器在 RS485 上送出的內容。")},
        {groupBox3, say("Gen2 options", "Gen2 選項"), {}},
        {checkBox5, own(checkBox5) + say(": Gen2 options", "：Gen2 選項"),
         say("Reads and writes this row's Gen2 options with the parameters.",
             "讀取與寫入參數時一併讀寫這一列的 Gen2 選項。")},
        {comboBox13, say("Gen2: link frequency", "Gen2：鏈路頻率"),
         say("Backscatter link frequency.", "反向散射鏈路頻率。")},
        {comboBox14, say("Gen2: Miller encoding", "Gen2：Miller 編碼"),
         say("Tag-to-reader encoding: FM0, or Miller 2, 4 or 8.",
             "標籤到讀寫器的編碼：FM0，或 Miller 2、4、8。")},
        {comboBox15, say("Gen2: session", "Gen2：工作階段"),
         say("Inventory session.", "盤點的工作階段。")},
        {comboBox16, say("Gen2: pilot tone", "Gen2：導頻"),
         say("Pilot tone: short or long preamble.", "導頻：短或長前導。")},
        {comboBox17, say("Gen2: Tari", "Gen2：Tari"),
         say("Tari, in microseconds.", "Tari，單位微秒。")},
        {comboBox18, say("Gen2: Q", "Gen2：Q"),
         say("Q of the anti-collision rounds.", "防碰撞輪次的 Q。")},
        {comboBox19, say("Gen2: repeat time", "Gen2：重複次數"),
         say("Repeat count.", "重複次數。")},
        {Loadbutton, own(Loadbutton), {}},
        {button3, own(button3), {}},
        {button9, own(button9), keyboard_access::optimiseButtonPurpose(textvalue)},
        // Tags page.
        {Countlabel, keyboard_access::countName(labelName(label12), Countlabel->text()), {}},
        {EPCtextBox, labelName(label29), {}},
        {TIDtextBox, labelName(label30), {}},
        {textBox8, labelName(label31), {}},
        {comboBox8, labelName(label32), {}},
        {Start, own(Start), {}},
        {Stopbutton, own(Stopbutton), {}},
        // Update page.
        {textBox1, labelName(label1),
         say("Path of the firmware image (.bin): type it or choose it.",
             "韌體映像檔（.bin）的路徑：輸入或選擇。")},
        {button1, own(button1), {}},
        {label11, labelName(label11) + say(": engineering controls", "：工程控制項"),
         say("Five clicks, five presses of Enter or Space, or Ctrl+Shift+E show the "
             "engineering controls.",
             "按五下滑鼠、Enter 或空白鍵五次，或 Ctrl+Shift+E，顯示工程控制項。")},
        {progressBar1, labelName(label11), {}},
        {checkBox2, own(checkBox2),
         say("Lets a write change the region between Europe and the others.",
             "允許寫入時在歐洲與其他頻段之間切換。")},
        // Label 35 names both: the check box allows, the button erases.
        {checkBox3, own(checkBox3) + say(": allow an older image", "：允許較舊的映像檔"),
         say("Lets an image older than the reader's firmware go on, after a question.",
             "詢問後，允許比讀寫器韌體舊的映像檔繼續更新。")},
        {button4, own(button4), {}},
        {button5, own(button5), {}},
        {button10, own(button10) + say(": erase now", "：立即清除"),
         say("Erases the reader's program memory without sending an image.",
             "清除讀寫器的程式記憶體，不送映像檔。")},
        // Tag list page.
        // Its tab has the caption as its name.
        {tagListTable, ownLabel(labels::kTagListCaption) + say(": tags read", "：已讀標籤"), {}},
        {tagListClearButton, own(tagListClearButton), {}},
        {tagListExportButton, own(tagListExportButton), {}},
        {tabControl1, say("Pages", "頁面"), {}},
        {tabControl1->tabBar(), say("Pages", "頁面"),
         say("Arrow keys move between the pages; Ctrl+1 to Ctrl+5 show one. F1: the keys.",
             "方向鍵切換頁面；Ctrl+1 到 Ctrl+5 直接顯示。F1：按鍵一覽。")},
    };
    for (const auto& [control, name, purpose] : described) {
        const QKeySequence keys = shortcutOf(*this, control);
        const QString tip = purpose.isEmpty() && keys.isEmpty()
                                ? QString()
                                : withShortcut(purpose.isEmpty() ? name : purpose, keys);
        if (!name.isEmpty()) control->setAccessibleName(name);
        control->setAccessibleDescription(tip);
        control->setToolTip(tip);
        // Its text box and its list are focusable parts of their own.
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            if (combo->lineEdit() != nullptr) combo->lineEdit()->setAccessibleName(name);
            combo->view()->setAccessibleName(name);
        }
    }
    // The help window and its picture, in the window's language.
    f2->setWindowTitle(language == 1 ? QStringLiteral("Byte&Bit offset help")
                                     : QStringLiteral("Byte&Bit位移幫助"));
    f2->pictureBox5->setAccessibleName(say("Byte and Bit offset", "Byte 與 Bit 位移"));
    f2->pictureBox5->setAccessibleDescription(
        say("The 96-bit tag number: the Byte offset skips whole bytes from its start, the Bit "
            "offset then skips bits; the Wiegand bits are taken from there.",
            "96 位元的標籤號碼：Byte 位移從開頭略過整個位元組，Bit 位移再略過位元；唯根位元"
            "從該處取出。"));
    nameLinkLight();
}

void MyForm::applyMnemonics() {
    if (textvalue != 1) return;
    // A text marked before is marked again from the text it came from, not doubled.
    const auto original = [this](const QObject* control, const QString& now) {
        const auto found = markedTexts_.find(control);
        return found != markedTexts_.end() && found->second.marked == now ? found->second.original
                                                                          : now;
    };
    const auto mark = [this, &original](const QObject* control, const QString& now,
                                        QString& taken) {
        const QString from = original(control, now);
        const QString marked = keyboard_access::withMnemonic(from, taken);
        markedTexts_[control] = {from, marked};
        return marked;
    };
    // The tabs answer Alt on every page: their letters first.
    QString tabLetters;
    for (int k = 0; k < tabControl1->count(); ++k) {
        tabControl1->setTabText(k,
                                mark(tabControl1->widget(k), tabControl1->tabText(k), tabLetters));
    }
    std::vector<QWidget*> controls;
    for (const auto& target : labelTargets()) controls.push_back(target.control);
    controls.insert(controls.end(), {tagListClearButton, tagListExportButton});
    for (int k = 0; k < tabControl1->count(); ++k) {
        const QWidget* page = tabControl1->widget(k);
        QString taken = tabLetters;
        for (QWidget* control : controls) {
            if (!page->isAncestorOf(control)) continue;
            if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                button->setText(mark(button, button->text(), taken));
            } else if (auto* label = qobject_cast<QLabel*>(control)) {
                // Only a label that leads to a control that takes the focus shows '&' as a mark.
                const QWidget* buddy = label->buddy();
                if (buddy == nullptr || buddy->focusPolicy() == Qt::NoFocus ||
                    Qt::mightBeRichText(label->text())) {
                    continue;
                }
                label->setText(mark(label, label->text(), taken));
            }
        }
    }
}

void MyForm::nameLinkLight() {
    pictureBox1->setAccessibleName(
        configuration::isRedLight(*this)
            ? keyboard_access::inLanguage(textvalue, "Not connected", "未連線")
            : keyboard_access::inLanguage(textvalue, "Connected", "已連線"));
}

void MyForm::nameTagCount() {
    const QString name = keyboard_access::countName(labelName(label12), Countlabel->text());
    if (name != Countlabel->accessibleName()) Countlabel->setAccessibleName(name);
}

void MyForm::showHelpOrKeys() {
    if (!isEnabled()) return;
    if (button6->isVisible() && button6->isEnabled()) {
        button6->setFocus(Qt::ShortcutFocusReason);
        button6->click();
        return;
    }
    showKeysList();
}

void MyForm::showKeysList() {
    const uint32_t language = textvalue;
    const auto say = [language](const char* english, const char* chinese) {
        return keyboard_access::inLanguage(language, english, chinese);
    };
    const QString keys =
        say("Tab / Shift+Tab: the next / previous control\n"
            "Arrow keys: inside a list, a bar or the page tabs\n"
            "Enter / Space: press the button, follow the link\n"
            "Ctrl+1 … Ctrl+5: show page 1 to 5\n"
            "Ctrl+O / Ctrl+S: load / save a parameter set (home)\n"
            "Ctrl+K: connect; Ctrl+R: read; Ctrl+Shift+W: write (settings)\n"
            "F1: the Byte/Bit offset help where shown, else this list\n"
            "F5 / F6: start / stop reading tags (tags)\n"
            "Ctrl+O: choose the firmware file; Ctrl+Shift+U / F6: update / stop (update)\n"
            "Ctrl+E: save CSV (tag list; match values)\n"
            "Ctrl+Shift+E: show the engineering controls\n"
            "Alt+the underlined letter: that tab, button or labelled control (English)\n"
            "Escape: No, or close the dialog",
            "Tab / Shift+Tab：下一個／上一個控制項\n"
            "方向鍵：在清單、捲軸或頁籤中移動\n"
            "Enter／空白鍵：按下按鈕、開啟連結\n"
            "Ctrl+1 … Ctrl+5：顯示第 1 到 5 頁\n"
            "Ctrl+O／Ctrl+S：載入／儲存自定義設定（首頁）\n"
            "Ctrl+K：連線；Ctrl+R：讀取參數；Ctrl+Shift+W：寫入參數（設定）\n"
            "F1：顯示時為 Byte/Bit 位移說明，否則為本清單\n"
            "F5／F6：開始／停止讀取標籤（標籤）\n"
            "Ctrl+O：選擇韌體更新檔；Ctrl+Shift+U／F6：更新／停止更新（更新）\n"
            "Ctrl+E：另存 CSV（標籤清單；匹配值）\n"
            "Ctrl+Shift+E：顯示工程控制項\n"
            "Alt+底線字母：該頁籤、按鈕或標籤所指的控制項（英文介面）\n"
            "Escape：否，或關閉對話框");
    QMessageBox box(QMessageBox::NoIcon, say("Keys", "按鍵"), keys, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("keysList"));
    box.exec();
}

void MyForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange || !isEnabled() || !focusAfterWorkflow_) return;
    // After the enabling has reached every control: the button may be enabled just after.
    QTimer::singleShot(0, this, [this] {
        QWidget* control = focusAfterWorkflow_;
        if (control == nullptr || !isEnabled() || !control->isVisible() || !control->isEnabled()) {
            return;
        }
        focusAfterWorkflow_ = nullptr;
        control->setFocus(Qt::OtherFocusReason);
    });
}

#include "keyboard_access.moc"
