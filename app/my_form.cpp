/*
 * Builds the main window and brings it to its start-up state. The constructor makes the dialogs,
 * the port and its worker, then the controls, then fills the boxes from the port listing and
 * area.ini, and makes the start-up selections once the handlers are connected, so those selections
 * run them. Label texts arrive as Big5 bytes and go through applyLabels to the controls.
 * eventFilter turns focus and mouse events of some controls into handler calls. The destructor
 * stops the workers before the objects they use go away.
 */
#include "app/my_form.h"

#include "app/keyboard_access.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFont>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/configuration/form_support.h"
#include "app/fonts.h"
#include "app/maker_info.h"
#include "app/pictures.h"
#include "app/port_box_watch.h"
#include "app/port_worker.h"
#include "app/window_fit.h"
#include "configuration/parameter_codec.h"
#include "data/big5.h"
#include "data/side_file.h"
#include "protocol/posix_serial_port.h"

// One table for the whole program, not one per window: readAreaIniAtStartup zeroes it and then
// copies the file's values in, so it stays all zero when area.ini cannot be read.
std::array<int32_t, kBandEntries> band{};

namespace {

// The page has exactly this size and the window can grow no larger. The tab control's size is
// derived from it: 920 - 8 = 912 wide and 620 - 80 - 8 = 532 high.
constexpr QSize kWindowSize{920, 620};
constexpr int kBannerHeight = 80;

// Hands the widget back with its own type, so that the make functions can create, name and place a
// control in one expression. The geometry counts from the parent's top-left corner, not the
// window's.
template <typename W>
W* named(W* widget, const char* name, QRect geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    return named(new QLabel(text, parent), name, geometry);
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    return named(new QPushButton(text, parent), name, geometry);
}

QCheckBox* makeCheckBox(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    return named(new QCheckBox(text, parent), name, geometry);
}

QRadioButton* makeRadio(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    return named(new QRadioButton(text, parent), name, geometry);
}

// A drop-down list (editable == false) or an editable combo box, with nothing selected: the
// start-up selections are then real changes and run the selection-changed handlers.
QComboBox* makeCombo(QWidget* parent, const char* name, bool editable, const QStringList& items,
                     const QString& text, QRect geometry) {
    auto* combo = named(new QComboBox(parent), name, geometry);
    combo->setEditable(editable);
    // Without this, pressing Enter in an editable box would add the typed text to its list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    // Adding items to an empty box selects the first one; this takes that selection back.
    combo->setCurrentIndex(-1);
    // Comes after the index is cleared, because clearing it also empties the edit field and would
    // wipe the text.
    if (editable) {
        combo->setEditText(text);
    }
    return combo;
}

QPlainTextEdit* makeMultiLine(QWidget* parent, const char* name, const QString& text,
                              QRect geometry) {
    auto* box = named(new QPlainTextEdit(text, parent), name, geometry);
    // Tab moves on to the next control instead of typing a tab character into the text.
    box->setTabChangesFocus(true);
    return box;
}

QLineEdit* makeLine(QWidget* parent, const char* name, QRect geometry) {
    return named(new QLineEdit(parent), name, geometry);
}

QGroupBox* makeGroup(QWidget* parent, const char* name, QRect geometry) {
    return named(new QGroupBox(parent), name, geometry);
}

// A horizontal bar with the range of its Windows counterpart: a workflow may set any value up to
// windowsMaximum, but the user's scrolling reaches windowsMaximum - largeStep + 1 at most.
QScrollBar* makeBar(QWidget* parent, const char* name, int minimum, int windowsMaximum,
                    int largeStep, int value, QRect geometry) {
    auto* bar = named(new QScrollBar(Qt::Horizontal, parent), name, geometry);
    bar->setRange(minimum, windowsMaximum);
    bar->setPageStep(largeStep);
    bar->setSingleStep(1);
    bar->setValue(value);
    // The power bar has maximum 34 and large step 5, so the user reaches 34 - 5 + 1 = 30; the
    // sensitivity bar has 90 and 6, which gives 85.
    const int reachable = windowsMaximum - largeStep + 1;
    // Runs before a user's action moves the value, so the value never passes `reachable`.
    QObject::connect(bar, &QScrollBar::actionTriggered, bar, [bar, reachable] {
        if (bar->sliderPosition() > reachable) {
            bar->setSliderPosition(reachable);
        }
    });
    return bar;
}

// A link label's text as a link; its closing line break only ends the line.
QString linkText(QString text) {
    // A loop, so several closing line breaks go too; breaks inside the text stay.
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    // The text can come from the settings file or area.ini, so it is escaped: a "&" or "<" in it
    // would otherwise be read as markup. The target "maker" is only a marker that makes the label
    // clickable; linkLabel1_LinkClicked works out the real address itself.
    return QStringLiteral("<a href=\"maker\">%1</a>").arg(text.toHtmlEscaped());
}

// Both ends are included, so numbers(1, 5) gives five items; the list is empty when `from` is
// greater than `to`.
QStringList numbers(int from, int to) {
    QStringList list;
    for (int k = from; k <= to; ++k) {
        list << QString::number(k);
    }
    return list;
}

// The file's texts are Big5 bytes, so they go through UTF-8 to reach a QString; fromStdString on
// the raw bytes would garble them.
QString fromBig5(const std::string& bytes) {
    return QString::fromStdString(big5::toUtf8(bytes));
}

// Adding to an empty combo box selects its first item, which would run its selection-changed
// handler before anyone chose anything: items are added quietly and nothing stays selected.
// An editable box keeps the text it showed.
void addItemsUnselected(QComboBox* combo, const QStringList& items) {
    // Read before anything changes: both the automatic selection and its withdrawal below
    // overwrite the edit field of an editable box.
    const QString shown = combo->currentText();
    const QSignalBlocker quiet(combo);
    // This is -1 for a box with nothing selected, and setting it again undoes the automatic
    // selection. The signals stay blocked until the function returns, so handlers see neither
    // change.
    const int selected = combo->currentIndex();
    combo->addItems(items);
    combo->setCurrentIndex(selected);
    if (combo->isEditable()) {
        combo->setEditText(shown);
    }
}

}  // namespace

MyForm::MyForm(MyFormOptions options) : options_(std::move(options)) {
    // Before any control exists: an accessible interface, once made, is kept for its control.
    keyboard_access::installApplicationWide();
    // 1. Members and the reusable dialogs.
    f2 = std::make_unique<MyForm1>();
    // These two dialogs are kept and reused for every message and question; displaymesgbox and
    // displaymesgbox1 make a temporary one only while the kept one is already open.
    f3 = std::make_unique<MyForm2>();
    f4 = std::make_unique<MyForm3>();
    // A port handed in through the options is moved out, so options_.port is empty from here on
    // and serialPort1 is the owner. Without one, the real serial port is used.
    serialPort1 = options_.port ? std::move(options_.port) : std::make_unique<PosixSerialPort>();
    // The worker keeps working on *serialPort1 and its callback uses this form, so the port must
    // exist before the worker is made and both must outlive it; the destructor ends the worker
    // first for the same reason.
    portWorker_ = std::make_unique<PortWorker>(
        *serialPort1, [this](const std::string& reason) { lineLostWhileIdle(reason); });
    // Loaded before InitializeComponent, which paints both lights into the status pictures.
    redLight = pictures::redLight();
    greenLight = pictures::greenLight();
    // 2. Controls, 3. ports, status light, area.ini and start-up selections.
    InitializeComponent();
    followLanguageInQtTexts();
    InitializeTagListPage();
    InitializeKeyboardAccess();
    // Must exist before findPorts, which fills the port box through availablePortNames and so asks
    // this object for its listing.
    portBoxWatch = new PortBoxWatch(*this);
    findPorts();
    // In a demo the first extra port is taken, and options_.selectedPort counts only when there is
    // no such port or no demo.
    const QString selected = options_.demo && !options_.extraPortNames.isEmpty()
                                 ? options_.extraPortNames.front()
                                 : options_.selectedPort;
    // The name must match a listed port exactly. An empty or unlisted name leaves the box with
    // nothing selected, as findPorts left it.
    if (const int listed = COMPortcomboBox->findText(selected);
        !selected.isEmpty() && listed >= 0) {
        COMPortcomboBox->setCurrentIndex(listed);
    }
    portBoxWatch->boxFilled();
    portBoxWatch->start();
    // A language given in the options wins; the one kept from earlier is looked up only when the
    // options ask for it, and with neither the language box is left alone.
    const std::optional<uint32_t> startLanguage =
        options_.language ? options_.language
                          : (options_.keepsLanguage ? keptLanguage() : std::nullopt);
    // The language number is used directly as the box's index. The box has three items, so 0 to 2
    // are accepted and a larger number, perhaps from a stored setting, is ignored.
    if (startLanguage && *startLanguage < static_cast<uint32_t>(comboBox6->count())) {
        comboBox6->setCurrentIndex(static_cast<int>(*startLanguage));
    }
    // Assigned after the start-up selection, so the handler that selection runs does not yet see
    // this option; later choices do.
    languageChoicesKept_ = options_.keepsLanguage;
    MyForm_Load();
}

MyForm::~MyForm() {
    // Set before the waiting workers are let go, so that whatever they look at next already finds
    // the window closing.
    closing_ = true;
    releaseWaitingWorkers();
    j = 1;
    // With j_value no longer 0, resumeProgress does not show the progress dialog again while the
    // window is being taken down.
    j_value = 1;
    if (timer1 != nullptr) {
        timer1->stop();
    }
    // Ends every read blocked in a worker, so the joins below return promptly.
    serialPort1->close();
    // Ended by hand here, while the port and this form still exist, rather than left to the order
    // in which the members are destroyed: the worker uses both.
    portWorker_.reset();
    // The progress dialog is made only when a workflow first needs it, so it may not exist.
    if (f5) {
        f5->close();
    }
}

void MyForm::MyForm_Load() {}

// Both must hold: no workflow counted as running and nothing left for the port worker. Either one
// alone could be true while the other side is still busy.
bool MyForm::workflowIdle() const {
    return workflowsInFlight_ == 0 && portWorker_->idle();
}

// Qt widgets may be touched only on the thread that owns them. A call already on that thread runs
// the task at once, and a call from any other thread is handed over through runOnWindowThread.
void MyForm::onWindowThread(const std::function<void()>& task) {
    if (QThread::currentThread() == thread()) {
        task();
    } else {
        runOnWindowThread(task);
    }
}

// The progress dialog is a window of its own without this form as its parent, so it would stay on
// the screen if it were not closed here.
void MyForm::closeEvent(QCloseEvent* event) {
    if (f5) {
        f5->close();
    }
    QWidget::closeEvent(event);
}

// Buttons draw their text with ButtonText and labels with WindowText. Setting both lets one
// function serve either kind, such as the grey range labels and the black Loadbutton.
void MyForm::setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Creates the controls page by page, hides the engineering ones, and connects the handlers only
// after that. Values set while building, such as the checked radio button or the bars' positions,
// therefore run none of the form's handlers. The start-up selections come later, from findPorts,
// and do run them. Control positions are fixed numbers within each page, so a control that grows
// or moves must be checked against its neighbours.
void MyForm::InitializeComponent() {
    setObjectName(QStringLiteral("MyForm"));
    setWindowTitle(QStringLiteral("Quellmark"));
    // The flags name the title bar's buttons one by one and leave out maximise, in keeping with
    // the maximum size set below.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(fonts::kai(9, false));
    // The controls sit on a page of the window's designed size; the window shows all of it, or
    // scrolls it where the screen is too small.
    windowScrollArea = named(new QScrollArea(this), "windowScrollArea", QRect({}, kWindowSize));
    windowScrollArea->setFrameShape(QFrame::NoFrame);
    windowContent = new QWidget;
    windowContent->setObjectName(QStringLiteral("windowContent"));
    // A fixed size keeps the scroll area from squeezing the page: when the window is smaller,
    // scroll bars appear and the controls keep their places.
    windowContent->setFixedSize(kWindowSize);
    windowScrollArea->setWidget(windowContent);
    auto* fill = new QVBoxLayout(this);
    // With any margin the scroll area would be smaller than the page even in a full-sized window,
    // and scroll bars would show.
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(windowScrollArea);
    setMaximumSize(kWindowSize);

    timer1 = new QTimer(this);
    timer1->setObjectName(QStringLiteral("timer1"));
    // One tick a second once started; nothing here starts it.
    timer1->setInterval(1000);
    connect(timer1, &QTimer::timeout, this, &MyForm::timer1_Tick);

    panel1 = makeLabel(windowContent, "panel1", QString(),
                       QRect(0, 0, kWindowSize.width(), kBannerHeight));
    // The banner is drawn for the screen's pixel ratio, so that it stays sharp on a scaled
    // display.
    panel1->setPixmap(pictures::banner(maker_info::name(), kWindowSize.width(), kBannerHeight,
                                       qApp->devicePixelRatio()));
    pictureBox2 = makeLabel(panel1, "pictureBox2", QString(), QRect(0, 0, 19, 19));
    {
        // The light is painted as the label's background through the Window brush, which Qt fills
        // in for a child widget only when autoFillBackground is on.
        QPalette palette = pictureBox2->palette();
        palette.setBrush(QPalette::Window, QBrush(redLight));
        pictureBox2->setPalette(palette);
        pictureBox2->setAutoFillBackground(true);
    }
    pictureBox2->setEnabled(false);
    pictureBox2->hide();

    tabControl1 = named(new QTabWidget(windowContent), "tabControl1",
                        QRect(4, kBannerHeight + 4, kWindowSize.width() - 8,
                              kWindowSize.height() - kBannerHeight - 8));
    tabControl1->setFont(fonts::kai(12, true));
    tabControl1->setCursor(Qt::PointingHandCursor);
    // The pages' names do not follow their order on the screen: tabPage4 is the home page and has
    // tab index 0, and tabPage1 to tabPage3 follow as 1 to 3. Comparing pages by pointer, as
    // placeDialog does, avoids mixing the two up.
    tabPage4 = new QWidget;
    tabPage4->setObjectName(QStringLiteral("tabPage4"));
    tabPage1 = new QWidget;
    tabPage1->setObjectName(QStringLiteral("tabPage1"));
    tabPage2 = new QWidget;
    tabPage2->setObjectName(QStringLiteral("tabPage2"));
    tabPage3 = new QWidget;
    tabPage3->setObjectName(QStringLiteral("tabPage3"));
    tabControl1->addTab(tabPage4, QStringLiteral("首頁"));
    tabControl1->addTab(tabPage1, QStringLiteral("設定"));
    tabControl1->addTab(tabPage2, QStringLiteral("標籤"));
    tabControl1->addTab(tabPage3, QStringLiteral("更新"));
    tabControl1->setCurrentIndex(0);
    // 920 - 14 = 906, a little less than the 912 of the tab control, which leaves room for its
    // border. Full-width boxes are measured from this.
    const int pageWidth = kWindowSize.width() - 14;

    // Home page.
    QWidget* page = tabPage4;
    label23 = makeLabel(page, "label23", QStringLiteral("製造商:"), QRect(20, 18, 190, 28));
    linkLabel1 = makeLabel(page, "linkLabel1", linkText(maker_info::name() + QLatin1Char('\n')),
                           QRect(215, 18, 500, 28));
    label24 = makeLabel(page, "label24", QStringLiteral("官方網站:"), QRect(20, 52, 190, 28));
    linkLabel2 =
        makeLabel(page, "linkLabel2", linkText(maker_info::webAddress() + QLatin1Char('\n')),
                  QRect(215, 52, 500, 28));
    label26 = makeLabel(page, "label26", QStringLiteral("版本:"), QRect(20, 86, 190, 28));
    label27 = makeLabel(page, "label27", QStringLiteral("0.9.8.2"), QRect(215, 86, 200, 28));
    // The item order carries meaning, because the constructor uses a language number as the index:
    // 1 must stay English and 2 Traditional Chinese.
    comboBox6 = makeCombo(
        page, "comboBox6", true,
        {QStringLiteral("指定語言"), QStringLiteral("English"), QStringLiteral("繁體中文")},
        QStringLiteral("指定語言"), QRect(20, 126, 200, 32));
    comboBox6->setFont(fonts::ming(12, true));
    comboBox6->setCursor(Qt::PointingHandCursor);
    button8 =
        makeButton(page, "button8", QStringLiteral("載入自定義設定"), QRect(20, 172, 220, 40));
    button7 =
        makeButton(page, "button7", QStringLiteral("儲存自定義設定"), QRect(255, 172, 220, 40));
    button2 =
        makeButton(page, "button2", QStringLiteral("載入原廠設定值"), QRect(490, 172, 220, 40));
    button11 = makeButton(page, "button11", QStringLiteral("Match Value"), QRect(20, 222, 150, 32));
    button12 = makeButton(page, "button12", QStringLiteral("另存CSV"), QRect(180, 222, 120, 32));
    button13 =
        makeButton(page, "button13", QStringLiteral("Single Match"), QRect(310, 222, 150, 32));
    groupBox1 = makeGroup(page, "groupBox1", QRect(20, 258, pageWidth - 40, 82));
    radioButton3 =
        makeRadio(groupBox1, "radioButton3", QStringLiteral("不使用"), QRect(10, 8, 100, 30));
    radioButton1 = makeRadio(groupBox1, "radioButton1", QStringLiteral("Single Match Mode"),
                             QRect(115, 8, 210, 30));
    comboBox4 = makeCombo(groupBox1, "comboBox4", true, {}, QString(), QRect(330, 8, 140, 30));
    button14 = makeButton(groupBox1, "button14", QStringLiteral("新增"), QRect(480, 7, 80, 32));
    button15 = makeButton(groupBox1, "button15", QStringLiteral("清除"), QRect(570, 7, 80, 32));
    radioButton2 = makeRadio(groupBox1, "radioButton2", QStringLiteral("Single Freq Mode"),
                             QRect(115, 44, 210, 30));
    textBox3 = makeMultiLine(groupBox1, "textBox3", QString(), QRect(330, 44, 140, 32));
    label25 = makeLabel(groupBox1, "label25", QStringLiteral("Hz"), QRect(480, 46, 40, 28));
    // The three radio buttons share groupBox1 as parent, so Qt keeps them exclusive and checking
    // another one clears this one.
    radioButton3->setChecked(true);
    textBox2 = makeMultiLine(page, "textBox2", QString(), QRect(0, 346, pageWidth, 124));
    textBox2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textBox2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textBox2->setLineWrapMode(QPlainTextEdit::NoWrap);

    // Settings page.
    page = tabPage1;
    page->setAttribute(Qt::WA_InputMethodEnabled, false);
    label22 = makeLabel(page, "label22", QStringLiteral("Baudrate:"), QRect(10, 10, 170, 28));
    textBox4 = makeMultiLine(page, "textBox4", QStringLiteral("9600"), QRect(185, 8, 110, 32));
    label4 = makeLabel(page, "label4", QStringLiteral("COM Port:"), QRect(10, 50, 170, 28));
    COMPortcomboBox =
        makeCombo(page, "COMPortcomboBox", false, {}, QString(), QRect(185, 48, 170, 32));
    Connectionbutton =
        makeButton(page, "Connectionbutton", QStringLiteral("連線"), QRect(365, 46, 120, 36));
    pictureBox1 = makeLabel(page, "pictureBox1", QString(), QRect(495, 54, 19, 19));
    {
        // Green is only the background here. findPorts sets the red light as the label's pixmap,
        // which is drawn over it.
        QPalette palette = pictureBox1->palette();
        palette.setBrush(QPalette::Window, QBrush(greenLight));
        pictureBox1->setPalette(palette);
        pictureBox1->setAutoFillBackground(true);
    }
    label3 = makeLabel(page, "label3", QStringLiteral("模組型號:"), QRect(620, 50, 170, 28));
    label16 = makeLabel(page, "label16", QStringLiteral("     "), QRect(790, 50, 110, 28));
    label20 = makeLabel(page, "label20", QStringLiteral("韌體版本:"), QRect(620, 92, 170, 28));
    label21 = makeLabel(page, "label21", QStringLiteral("    "), QRect(790, 92, 110, 28));
    label2 = makeLabel(page, "label2", QStringLiteral("頻段:"), QRect(10, 92, 170, 28));
    // These names last only until readAreaIniAtStartup, which empties the box even when area.ini
    // cannot be read and otherwise fills it with the file's regions.
    AreacomboBox = makeCombo(
        page, "AreacomboBox", false,
        {QStringLiteral("歐洲"), QStringLiteral("日本"), QStringLiteral("美國"),
         QStringLiteral("中國"), QStringLiteral("南韓"), QStringLiteral("台灣"),
         QStringLiteral("印度尼西亞"), QStringLiteral("馬來西亞"), QStringLiteral("新加坡")},
        QString(), QRect(185, 90, 170, 32));
    label13 = makeLabel(page, "label13", QStringLiteral("頻率組別:"), QRect(365, 92, 165, 28));
    GroupcomboBox =
        makeCombo(page, "GroupcomboBox", false, {QStringLiteral("A"), QStringLiteral("B")},
                  QString(), QRect(530, 90, 70, 32));
    label8 = makeLabel(page, "label8", QStringLiteral("射頻功率:"), QRect(10, 134, 170, 28));
    // The arguments are lowest value, highest value, large step and start value. The user can drag
    // from 0 to 30, and the start value 30 agrees with the text of Powerlabel below.
    PowerBar = makeBar(page, "PowerBar", 0, 34, 5, 30, QRect(185, 137, 280, 22));
    Powerlabel = makeLabel(page, "Powerlabel", QStringLiteral("30"), QRect(475, 134, 45, 28));
    label5 = makeLabel(page, "label5", QStringLiteral("dBm"), QRect(520, 134, 50, 28));
    label18 = makeLabel(page, "label18", QStringLiteral("(dbm:0~30)"),
                        QRect(pageWidth + 20, 134, 140, 28));
    label9 = makeLabel(page, "label9", QStringLiteral("靈敏度:"), QRect(10, 172, 170, 28));
    // The bar holds the level without its sign, since the label beside it shows -85 for the value
    // 85. Moving it right therefore means a lower dBm figure.
    DbBar = makeBar(page, "DbBar", 49, 90, 6, 85, QRect(185, 175, 280, 22));
    Dblabel = makeLabel(page, "Dblabel", QStringLiteral("-85"), QRect(475, 172, 45, 28));
    label17 = makeLabel(page, "label17", QStringLiteral("dBm"), QRect(520, 172, 50, 28));
    label19 = makeLabel(page, "label19", QStringLiteral("(dbm:-49~-85)"),
                        QRect(pageWidth + 20, 172, 160, 28));
    for (QLabel* grey : {label18, label19}) {
        setTextColour(grey, Qt::gray);
    }

    groupBox2 = makeGroup(page, "groupBox2", QRect(10, 206, pageWidth - 20, 46));
    checkBox4 = makeCheckBox(groupBox2, "checkBox4", QStringLiteral("SET"), QRect(8, 8, 70, 30));
    checkBox1 =
        makeCheckBox(groupBox2, "checkBox1", QStringLiteral("472_WG"), QRect(80, 8, 100, 30));
    comboBox10 =
        makeCombo(groupBox2, "comboBox10", false, {QStringLiteral("EPC"), QStringLiteral("TID")},
                  QString(), QRect(185, 7, 80, 32));
    comboBox11 = makeCombo(groupBox2, "comboBox11", false,
                           {QStringLiteral("WG26"), QStringLiteral("WG34"), QStringLiteral("WG66")},
                           QString(), QRect(275, 7, 90, 32));
    label28 = makeLabel(groupBox2, "label28", QStringLiteral("同卡s:"), QRect(380, 9, 80, 28));
    comboBox9 =
        makeCombo(groupBox2, "comboBox9", false, numbers(1, 5), QString(), QRect(460, 7, 60, 32));
    label36 = makeLabel(groupBox2, "label36", QStringLiteral("回傳ms:"), QRect(535, 9, 90, 28));
    comboBox12 = makeCombo(
        groupBox2, "comboBox12", false,
        {QStringLiteral("0"), QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("150"),
         QStringLiteral("200"), QStringLiteral("250"), QStringLiteral("300")},
        QString(), QRect(625, 7, 80, 32));

    label7 = makeLabel(page, "label7", QStringLiteral("輸出格式:"), QRect(10, 262, 170, 28));
    label15 = makeLabel(page, "label15", QStringLiteral("唯根介面:"), QRect(185, 262, 180, 28));
    comboBox5 = makeCombo(page, "comboBox5", true,
                          configuration::choiceItems(configuration::kNewStyleWiegandChoices),
                          QStringLiteral("TID/WG34"), QRect(370, 260, 150, 32));
    label10 = makeLabel(page, "label10", QStringLiteral("延遲時間:"), QRect(540, 262, 130, 28));
    comboBox7 = makeCombo(
        page, "comboBox7", true,
        {QStringLiteral("0"), QStringLiteral("0.1"), QStringLiteral("0.2"), QStringLiteral("0.3"),
         QStringLiteral("0.4"), QStringLiteral("0.5"), QStringLiteral("0.8"), QStringLiteral("1"),
         QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("8"),
         QStringLiteral("10")},
        QStringLiteral("0"), QRect(670, 260, 80, 32));
    label35 = makeLabel(page, "label35", QStringLiteral("秒"), QRect(755, 262, 60, 28));
    label6 = makeLabel(page, "label6", QStringLiteral("唯根偏移:"), QRect(185, 304, 180, 28));
    label34 = makeLabel(page, "label34", QStringLiteral("Byte"), QRect(370, 304, 50, 28));
    // Left without items here and filled by findPorts with 0 to 8, as comboBox1 is with 0 to 7.
    // The text given here stays visible until then, because addItemsUnselected puts it back.
    comboBox3 =
        makeCombo(page, "comboBox3", true, {}, QStringLiteral("0"), QRect(420, 302, 60, 32));
    label33 = makeLabel(page, "label33", QStringLiteral("Bit"), QRect(490, 304, 40, 28));
    comboBox1 =
        makeCombo(page, "comboBox1", true, {}, QStringLiteral("1"), QRect(530, 302, 60, 32));
    button6 = makeButton(page, "button6", QStringLiteral("?"), QRect(598, 302, 32, 32));
    setTextColour(button6, Qt::black);
    label14 = makeLabel(page, "label14", QStringLiteral("RS485:"), QRect(650, 304, 80, 28));
    comboBox2 = makeCombo(page, "comboBox2", false,
                          {QStringLiteral("EPC+TID"), QStringLiteral("EPC"), QStringLiteral("TID"),
                           QStringLiteral("Not output")},
                          QString(), QRect(730, 302, 140, 32));

    groupBox3 = makeGroup(page, "groupBox3", QRect(10, 342, pageWidth - 20, 46));
    checkBox5 = makeCheckBox(groupBox3, "checkBox5", QStringLiteral("SET"), QRect(8, 8, 70, 30));
    comboBox13 =
        makeCombo(groupBox3, "comboBox13", false,
                  {QStringLiteral("40KHz"), QStringLiteral("160KHz"), QStringLiteral("213KHz"),
                   QStringLiteral("256KHz"), QStringLiteral("320KHz"), QStringLiteral("640KHz")},
                  QString(), QRect(80, 7, 110, 32));
    comboBox14 = makeCombo(
        groupBox3, "comboBox14", false,
        {QStringLiteral("FM0"), QStringLiteral("M2"), QStringLiteral("M4"), QStringLiteral("M8")},
        QString(), QRect(198, 7, 80, 32));
    comboBox15 = makeCombo(
        groupBox3, "comboBox15", false,
        {QStringLiteral("S0"), QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3")},
        QString(), QRect(286, 7, 70, 32));
    comboBox16 =
        makeCombo(groupBox3, "comboBox16", false, {QStringLiteral("Short"), QStringLiteral("Long")},
                  QString(), QRect(364, 7, 90, 32));
    comboBox17 = makeCombo(groupBox3, "comboBox17", false,
                           {QStringLiteral("6.25"), QStringLiteral("12.5"), QStringLiteral("25")},
                           QString(), QRect(462, 7, 80, 32));
    QStringList qValues;
    // Sixteen items, Q0 to Q15, whose index equals the number in the text.
    for (int q = 0; q <= 15; ++q) {
        qValues << QStringLiteral("Q%1").arg(q);
    }
    comboBox18 =
        makeCombo(groupBox3, "comboBox18", false, qValues, QString(), QRect(550, 7, 80, 32));
    comboBox19 =
        makeCombo(groupBox3, "comboBox19", true, {}, QStringLiteral("1"), QRect(638, 7, 70, 32));

    Loadbutton =
        makeButton(page, "Loadbutton", QStringLiteral("讀取參數"), QRect(185, 400, 200, 42));
    setTextColour(Loadbutton, Qt::black);
    button3 = makeButton(page, "button3", QStringLiteral("寫入參數"), QRect(400, 400, 200, 42));
    button9 = makeButton(page, "button9", QStringLiteral("環境參數優化"), QRect(615, 400, 270, 42));

    // Tags page.
    page = tabPage2;
    label12 = makeLabel(page, "label12", QStringLiteral("  標籤讀取計數:"), QRect(10, 20, 230, 28));
    Countlabel = makeLabel(page, "Countlabel", QStringLiteral(" "), QRect(245, 20, 150, 28));
    label29 = makeLabel(page, "label29", QStringLiteral("EPC:"), QRect(10, 66, 170, 28));
    EPCtextBox = makeMultiLine(page, "EPCtextBox", QString(), QRect(185, 62, 700, 64));
    label30 = makeLabel(page, "label30", QStringLiteral("TID:"), QRect(10, 142, 170, 28));
    TIDtextBox = makeLine(page, "TIDtextBox", QRect(185, 138, 700, 34));
    label31 = makeLabel(page, "label31", QStringLiteral("   卡號:"), QRect(10, 190, 175, 28));
    textBox8 = makeLine(page, "textBox8", QRect(185, 186, 700, 34));
    label32 = makeLabel(page, "label32", QStringLiteral("         顯示卡號模式:"),
                        QRect(10, 240, 340, 28));
    comboBox8 =
        makeCombo(page, "comboBox8", true, {QStringLiteral("WG 5:5"), QStringLiteral("ABA")},
                  QString(), QRect(355, 236, 150, 32));
    Start = makeButton(page, "Start", QStringLiteral("開始"), QRect(185, 300, 150, 44));
    Stopbutton = makeButton(page, "Stopbutton", QStringLiteral("停止"), QRect(355, 300, 150, 44));

    // Update page.
    page = tabPage3;
    label1 = makeLabel(page, "label1", QStringLiteral("更新檔案:"), QRect(20, 34, 200, 30));
    label1->setFont(fonts::kai(12.75, true));
    textBox1 = makeMultiLine(page, "textBox1", QString(), QRect(225, 24, 400, 64));
    button1 =
        makeButton(page, "button1", QStringLiteral("←選擇韌體更新檔\n\n"), QRect(640, 24, 250, 64));
    button1->setFont(fonts::kai(9.75, true));
    label11 = makeLabel(page, "label11", QStringLiteral("更新進度:"), QRect(20, 112, 200, 30));
    label11->setFont(fonts::kai(12.75, true));
    progressBar1 = named(new QProgressBar(page), "progressBar1", QRect(225, 112, 400, 30));
    progressBar1->setRange(0, 237);
    progressBar1->setValue(0);
    progressBar1->setTextVisible(false);
    checkBox2 =
        makeCheckBox(page, "checkBox2", QStringLiteral("Unlock_area"), QRect(225, 160, 170, 30));
    checkBox3 =
        makeCheckBox(page, "checkBox3", QStringLiteral("強制更新韌體"), QRect(405, 160, 280, 30));
    button4 = makeButton(page, "button4", QStringLiteral("停止更新"), QRect(225, 214, 190, 44));
    button5 = makeButton(page, "button5", QStringLiteral("更新韌體"), QRect(430, 214, 190, 44));
    button10 = makeButton(page, "button10", QStringLiteral("強制清除"), QRect(635, 214, 250, 44));

    // Engineering controls start hidden; the fifth click on label11 shows them.
    // The chart button is made later, with the tag list page, and hides itself.
    for (QWidget* hidden : engineeringControls()) {
        // The list includes matchChartButton, which has not been made at this point.
        if (hidden != nullptr) hidden->hide();
    }
    // This button is not among engineeringControls, so the fifth click on label11 does not bring
    // it back.
    button6->hide();
    // label25 is inside groupBox1 but has its own hidden state.
    label25->hide();

    // Events.
    connect(comboBox6, &QComboBox::currentIndexChanged, this,
            &MyForm::comboBox6_SelectedIndexChanged_1);
    connect(comboBox5, &QComboBox::currentIndexChanged, this,
            &MyForm::comboBox5_SelectedIndexChanged);
    connect(comboBox3, &QComboBox::currentIndexChanged, this,
            &MyForm::comboBox3_SelectedIndexChanged);
    connect(comboBox2, &QComboBox::currentIndexChanged, this,
            &MyForm::comboBox2_SelectedIndexChanged);
    connect(AreacomboBox, &QComboBox::currentIndexChanged, this,
            &MyForm::AreacomboBox_SelectedIndexChanged);
    // A scroll event reports a user's action; the handler sees the value it moved to.
    connect(PowerBar, &QScrollBar::actionTriggered, this, &MyForm::PowerBar_Scroll,
            Qt::QueuedConnection);
    // The signal comes before the bar takes its new value, so a direct call would read the old
    // one; the queued call runs once the value is set.
    connect(DbBar, &QScrollBar::actionTriggered, this, &MyForm::DbBar_Scroll, Qt::QueuedConnection);
    connect(linkLabel1, &QLabel::linkActivated, this, &MyForm::linkLabel1_LinkClicked);
    connect(linkLabel2, &QLabel::linkActivated, this, &MyForm::linkLabel2_LinkClicked);
    connect(button8, &QPushButton::clicked, this, &MyForm::button8_Click);
    connect(button7, &QPushButton::clicked, this, &MyForm::button7_Click);
    connect(button2, &QPushButton::clicked, this, &MyForm::button2_Click);
    connect(button11, &QPushButton::clicked, this, &MyForm::button11_Click);
    connect(button12, &QPushButton::clicked, this, &MyForm::button12_Click);
    connect(button13, &QPushButton::clicked, this, &MyForm::button13_Click);
    connect(button14, &QPushButton::clicked, this, &MyForm::button14_Click);
    connect(button15, &QPushButton::clicked, this, &MyForm::button15_Click);
    connect(Connectionbutton, &QPushButton::clicked, this, &MyForm::Connectionbutton_Click);
    connect(button6, &QPushButton::clicked, this, &MyForm::button6_Click);
    connect(Loadbutton, &QPushButton::clicked, this, &MyForm::Loadbutton_Click);
    connect(button3, &QPushButton::clicked, this, &MyForm::button3_Click);
    connect(button9, &QPushButton::clicked, this, &MyForm::button9_Click);
    connect(Start, &QPushButton::clicked, this, &MyForm::Start_Click);
    connect(Stopbutton, &QPushButton::clicked, this, &MyForm::Stopbutton_Click);
    connect(button1, &QPushButton::clicked, this, &MyForm::button1_Click);
    connect(button4, &QPushButton::clicked, this, &MyForm::button4_Click);
    connect(button5, &QPushButton::clicked, this, &MyForm::button5_Click);
    connect(button10, &QPushButton::clicked, this, &MyForm::button10_Click);
    // `toggled` also fires when code changes the box, not only when the user clicks it.
    connect(checkBox3, &QCheckBox::toggled, this, &MyForm::checkBox3_CheckedChanged);
    // A control named in eventFilter gets its handlers only if it is in this list too. It holds
    // the six boxes with focus handlers, the label whose clicks are counted and the port box.
    for (QObject* watched :
         std::initializer_list<QObject*>{comboBox6, comboBox5, comboBox7, comboBox3, comboBox1,
                                         textBox4, label11, COMPortcomboBox}) {
        watched->installEventFilter(this);
    }

    // Without a primary screen the designed size at the origin stands in for the free area, so
    // that placement still has a rectangle to work with.
    const QRect screen = QGuiApplication::primaryScreen() != nullptr
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(QPoint(0, 0), kWindowSize);
    const QRect placed = window_fit::placement(kWindowSize, screen);
    // On a small screen the fitted size may be below the designed one, and the scroll area then
    // makes the rest of the page reachable.
    resize(placed.size());
    move(placed.topLeft());
}

// Sees the events of the watched controls before they do, and runs the matching handler first. It
// passes the event on to the base class afterwards and never swallows it, so the control still
// behaves as usual.
bool MyForm::eventFilter(QObject* watched, QEvent* event) {
    struct FocusHandlers {
        QObject* control;
        void (MyForm::*enter)();
        void (MyForm::*leave)();
    };
    // Built on each call from the current member pointers. A null entry means there is nothing to
    // run: textBox4 has a leave handler but no enter handler.
    const std::array<FocusHandlers, 6> focusHandlers{{
        {comboBox6, &MyForm::comboBox6_Enter, &MyForm::comboBox6_Leave},
        {comboBox5, &MyForm::comboBox5_Enter, &MyForm::comboBox5_Leave},
        {comboBox7, &MyForm::comboBox7_Enter, &MyForm::comboBox7_Leave},
        {comboBox3, &MyForm::comboBox3_Enter, &MyForm::comboBox3_Leave},
        {comboBox1, &MyForm::comboBox1_Enter, &MyForm::comboBox1_Leave},
        {textBox4, nullptr, &MyForm::textBox4_Leave},
    }};
    const auto type = event->type();
    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        // Opening or closing a combo box's own list is not leaving or entering the box, and
        // neither is another window (a dialog, another program) taking the keyboard for a while:
        // the box still holds what was typed when the window comes back.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            for (const auto& handlers : focusHandlers) {
                if (watched != handlers.control) {
                    continue;
                }
                const auto handler = type == QEvent::FocusIn ? handlers.enter : handlers.leave;
                if (handler != nullptr) {
                    (this->*handler)();
                }
            }
        }
    } else if (type == QEvent::MouseButtonRelease && watched == label11) {
        // Only the left button counts towards the clicks that reveal the engineering controls.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            label11_Click();
        }
    } else if (type == QEvent::MouseButtonPress && watched == COMPortcomboBox) {
        // Before the list opens, so that it shows the ports present now.
        COMPortcomboBox_MouseClick();
    }
    return QWidget::eventFilter(watched, event);
}

QStringList MyForm::availablePortNames() const { return portBoxWatch->listing(); }

// A listing function from the options comes first, even if skipSystemPorts is also set; next,
// skipSystemPorts gives an empty list; only then is the real system asked.
std::vector<adapters::SerialAdapter> MyForm::systemAdapters() const {
    if (options_.systemPorts) return options_.systemPorts();
    return options_.skipSystemPorts ? std::vector<adapters::SerialAdapter>{}
                                    : adapters::systemAdapters();
}

// Makes its choice in the same order as systemAdapters, so the folders and the adapters come from
// the same source. If one function changes its order, the other has to follow.
QStringList MyForm::portFolders() const {
    if (options_.systemPorts) return options_.portFolders;
    if (options_.skipSystemPorts) return {};
    return {QStringLiteral("/dev"), QStringLiteral("/dev/serial"),
            QStringLiteral("/dev/serial/by-id"), QStringLiteral("/dev/serial/by-path")};
}

// A folder given in the options is used as it is, without checking that the file is there.
// Otherwise side_file::locate decides where to look.
std::filesystem::path MyForm::sideFilePath(const std::string& fileName) const {
    if (!options_.sideFileDir.empty()) {
        return options_.sideFileDir / fileName;
    }
    return side_file::locate(fileName);
}

// Fills everything that depends on the machine or on area.ini. The selections come last because
// they look items up by their text: the regions and the number lists must already be in the boxes,
// or "Taiwan" and "0" would not be found.
void MyForm::findPorts() {
    ptr2 = {};
    // No port is selected by this; the constructor chooses one afterwards.
    addItemsUnselected(COMPortcomboBox, availablePortNames());
    pictureBox1->setPixmap(redLight);
    readAreaIniAtStartup();
    addItemsUnselected(comboBox3, numbers(0, 8));
    addItemsUnselected(comboBox1, numbers(0, 7));
    selectStartupItems();
}

// Clears the old contents first and reads afterwards. If the file cannot be read, the region box
// stays empty, `band` stays zero, the messages stay as findPorts emptied them, and the controls
// keep the texts that InitializeComponent gave them.
void MyForm::readAreaIniAtStartup() {
    {
        // Keeps the region handler from running while the box is being emptied; the inner braces
        // end the blocking straight after that.
        const QSignalBlocker quiet(AreacomboBox);
        AreacomboBox->clear();
    }
    band.fill(0);
    const auto bytes = side_file::readBytes(sideFilePath(std::string(side_file::kAreaIni)));
    if (!bytes) {
        return;
    }
    const area_ini::StartupContents contents = area_ini::readStartup(*bytes);
    QStringList regions;
    for (const std::string& name : contents.regionNames) {
        regions << fromBig5(name);
    }
    addItemsUnselected(AreacomboBox, regions);
    // Stored before selectStartupItems picks a region, so the handler that the choice runs finds
    // the file's values in place.
    band = contents.band;
    ptr2 = contents.messages;
    applyLabels(contents.labels, LabelMode::Startup);
}

// The boxes start with nothing selected, so each item found here is a real change and runs the
// handler of a box that has one, such as comboBox5 or AreacomboBox.
void MyForm::selectStartupItems() {
    const auto selectText = [](QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        // A text that is not in the list leaves the box as it was. Without area.ini, for example,
        // no region is selected.
        if (index >= 0) {
            combo->setCurrentIndex(index);
        }
    };
    selectText(comboBox5, QStringLiteral("TID/WG34"));
    selectText(comboBox7, QStringLiteral("0"));
    selectText(comboBox3, QStringLiteral("0"));
    selectText(comboBox1, QStringLiteral("1"));
    selectText(comboBox2, QStringLiteral("EPC+TID"));
    selectText(GroupcomboBox, QStringLiteral("A"));
    // Found only if area.ini names the region exactly so, as the built-in names have been cleared
    // by now.
    selectText(AreacomboBox, QStringLiteral("Taiwan"));
    // From here on the items are chosen by position, so reordering a list in InitializeComponent
    // changes the default. The positions stand for 3, EPC, WG34, 300, 256KHz, M4, S0, Short, 12.5
    // and Q7, in the order of the lines.
    comboBox9->setCurrentIndex(2);
    comboBox10->setCurrentIndex(0);
    comboBox11->setCurrentIndex(1);
    comboBox12->setCurrentIndex(6);
    comboBox13->setCurrentIndex(3);
    comboBox14->setCurrentIndex(2);
    comboBox15->setCurrentIndex(0);
    comboBox16->setCurrentIndex(0);
    comboBox17->setCurrentIndex(1);
    comboBox18->setCurrentIndex(7);
}

// Pairs a position in area.ini's label list with the control that shows it. The numbers are fixed
// by the file, so a new control needs its own position there. Position 35 appears twice because
// checkBox3 and button10 show the same text.
std::vector<MyForm::LabelTarget> MyForm::labelTargets() const {
    return {{0, tabPage4},    {1, tabPage1},  {2, tabPage2},   {3, tabPage3}, {4, Connectionbutton},
            {5, label8},      {6, label9},    {7, label2},     {8, label3},   {9, label20},
            {10, label13},    {11, label7},   {12, label10},   {13, label15}, {14, label6},
            {15, Loadbutton}, {16, button3},  {17, button9},   {18, label35}, {19, button8},
            {20, button7},    {21, button2},  {22, label23},   {23, label24}, {24, label26},
            {25, label12},    {26, label31},  {27, label32},   {28, Start},   {29, Stopbutton},
            {30, label1},     {31, button1},  {32, label11},   {33, button4}, {34, button5},
            {35, checkBox3},  {35, button10}, {36, linkLabel1}};
}

// The one list used both for hiding at start-up and for showing later, so the two cannot drift
// apart. Controls inside the group boxes that are listed themselves carry their own hidden state,
// and showing the group alone would not bring them back. label11_Click shows every entry without a
// null check, so it relies on matchChartButton having been made by then.
std::vector<QWidget*> MyForm::engineeringControls() const {
    return {button10, checkBox3, checkBox2,    textBox2,     textBox3,        button11,
            button12, button13,  radioButton1, radioButton2, radioButton3,    label22,
            textBox4, groupBox1, groupBox2,    groupBox3,    matchChartButton};
}

// Puts one language's texts on the controls. `mode` matters only for the hints, where it is passed
// on to replaceHint.
void MyForm::applyLabels(const std::vector<std::string>& labels, LabelMode mode) {
    for (const auto& [number, control] : labelTargets()) {
        // A short list is allowed: controls beyond its end keep the text they have.
        if (number >= labels.size()) continue;
        const QString text = fromBig5(labels[number]);
        // A page's title belongs to the tab control, not to the page, so pages are recognised
        // first. indexOf gives -1 for anything that is not a page, and the control is then tried
        // as a button, which covers check boxes, and after that as a label.
        if (const int tab = tabControl1->indexOf(control); tab >= 0) {
            tabControl1->setTabText(tab, text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setText(text);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            // linkLabel1 needs its text wrapped as a link again, or it would stop reacting to
            // clicks.
            label->setText(control == linkLabel1 ? linkText(text) : text);
        }
    }
    // Each hint is checked by itself: a list of 45 entries replaces hints 43 and 44 and leaves 45
    // alone.
    for (const int hint : {43, 44, 45}) {
        if (static_cast<std::size_t>(hint) < labels.size()) {
            replaceHint(hint, fromBig5(labels[static_cast<std::size_t>(hint)]), mode);
        }
    }
    applyOwnLabels(labels);
    // Runs after all texts are set, because setText replaces a button's whole text and with it any
    // mnemonic put there before.
    applyMnemonics();
    applyAccessibleTexts();
}

// Only the call that brings the count to exactly five shows the controls. Later clicks go on
// counting but change nothing, and nothing here hides the controls again.
void MyForm::label11_Click() {
    ++count_i;
    if (count_i != 5) {
        return;
    }
    for (QWidget* engineering : engineeringControls()) {
        engineering->show();
    }
}

// Shows the engineering controls without the clicks by going through label11_Click: the count is
// set to 4, so that call becomes the fifth. At 5 or more they have been shown already and nothing
// is done.
void MyForm::revealEngineeringControls() {
    if (count_i >= 5) return;
    count_i = 4;
    label11_Click();
}
