#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "adapters/serial_adapters.h"
#include "app/dialogs.h"
#include "app/message_text.h"
#include "data/area_ini.h"
#include "protocol/rfid.h"
#include "protocol/serial_port.h"
#include "tags/tag_list_feed.h"

class PortBoxWatch;
class PortWorker;
class WorkflowRun;

namespace tags {
class TagListModel;
class TagListSortModel;
}  // namespace tags
class MatchChartWindow;

// Raised by every marshalled view function and message function once the window is
// closing: a worker blocked in (or entering) such a call is released with it and must
// treat it as "stop" and return. The port's worker catches it around each operation.
class WindowClosedError : public std::runtime_error {
public:
    WindowClosedError() : std::runtime_error("the window is closing") {}
};

// What the window asks of a file dialog. The filter is in Qt's form:
// "bin files (*.bin);;All files (*)".
struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString title;
    // Empty: the folder last used for this fileKind, the first time the home folder. A bare
    // file name: that name, suggested in the same folder.
    QString directory;
    QString filter;
    // The kind of file, under which the folder last used is remembered ("parameterSets").
    QString fileKind;
    // Added to a saved name that has no suffix ("ini").
    QString defaultSuffix;
};

// Returns the chosen path, or an empty text for Cancel.
using FileDialogFunction = std::function<QString(const FileDialogRequest&)>;

// How a MyForm is built. The defaults give the program's own behaviour.
struct MyFormOptions {
    // Folder holding area.ini, area.bin and ini.ini. Empty: the first of side_file's search
    // folders that has the file (working directory, beside the executable, the data folder
    // relative to it, the configured data folder, the build tree).
    std::filesystem::path sideFileDir;
    // Port names listed after the system's ports (pseudo-terminals of --port and --demo).
    QStringList extraPortNames;
    // Lists no system ports at all (tests: the machine's own ports must not leak in).
    bool skipSystemPorts = false;
    // Stands in for the system's list of serial ports, in its order (tests play plugging and
    // pulling with it); null: the system's own list, unless skipSystemPorts.
    std::function<std::vector<adapters::SerialAdapter>()> systemPorts;
    // With systemPorts: the folders whose changes mean its list may have changed.
    QStringList portFolders;
    // Set by --demo: the simulator's path is in extraPortNames and is selected at start-up.
    bool demo = false;
    // Without demo: this port is selected at start-up when it is listed (--port's first).
    QString selectedPort;
    // The language chosen in comboBox6 at start-up, as the user would (--lang); none keeps
    // language 0 without running the switch.
    std::optional<uint32_t> language;
    // The port the window talks through; null gives a PosixSerialPort.
    std::unique_ptr<SerialPort> port;
    // Replaces the system's file dialogs (tests, scripted runs); null uses QFileDialog.
    FileDialogFunction fileDialog;
    // The settings file that remembers the file dialogs' folders (and the language, below);
    // empty: the user's settings (QSettings "Quellmark"/"quellmark").
    QString settingsFile;
    // Keeps the language chosen in comboBox6 in the settings file and, without `language`,
    // starts in the one kept there (a kept language 0, or one that is not 0, 1 or 2, leaves the
    // first start's language 0). The program sets it; a language given by `language` is not kept.
    bool keepsLanguage = false;
    // Opens a web address; null uses QDesktopServices::openUrl (the default browser).
    std::function<void(const QUrl&)> urlOpener;
};

// The message table: 3 languages x 61 entries, each a byte string in Big5 of at most
// 149 bytes (entry n of language x is message n). Empty entries until findPorts.
using MessageTable = area_ini::MessageTable;

// Number of frequency groups of each region, in the order of AreacomboBox's items.
inline constexpr int kBandEntries = 255;
extern std::array<int32_t, kBandEntries> band;

// The main window. Owns all state the workflows share; every workflow is one of its
// handlers. Controls belong to the window's thread; worker threads reach the window only
// through the marshalled view functions and the message functions.
class MyForm : public QWidget {
    Q_OBJECT

public:
    explicit MyForm(MyFormOptions options = {});
    ~MyForm() override;

    // Callback types of the marshalled functions: each binds one member function.
    using SetTextDelegate = void (MyForm::*)(QString);
    using SetTextDelegate1 = void (MyForm::*)(QString, QString, QString, QString, QString);
    using SetTextDelegate3 = void (MyForm::*)();
    using SetTextDelegate4 = void (MyForm::*)(int32_t);
    using SetTextDelegate5 = void (MyForm::*)(int32_t, int32_t, QString);

    // ---- Shared state. Flags touched by several threads are atomic. ----
    std::unique_ptr<MyForm1> f2;
    std::unique_ptr<MyForm2> f3;
    std::unique_ptr<MyForm3> f4;
    // Replaced by each workflow that shows progress: f5 = std::make_unique<MyForm4>();
    std::unique_ptr<MyForm4> f5;
    MessageTable ptr2;
    uint32_t textvalue = 0;
    std::atomic<uint32_t> i{0};
    std::atomic<uint32_t> j{1};
    std::atomic<uint32_t> j_value{1};
    std::atomic<uint32_t> lock{0};
    std::atomic<uint32_t> n{0};
    uint32_t RS485ID = 0;
    uint32_t baudrate_temp = 9600;
    uint32_t Outputvalue2 = 0;
    uint32_t Byte_1 = 0;
    uint32_t Bit_1 = 0;
    std::atomic<uint32_t> stopvalue{1};
    std::atomic<int32_t> stop_lock{1};
    uint32_t count_i = 0;
    std::atomic<int32_t> match_time{0};
    QString key_str_temp;
    QString time_temp;
    // Path of the chosen firmware image, as the file system spells it (QFile::encodeName).
    std::string Filename;
    std::unique_ptr<SerialPort> serialPort1;
    QTimer* timer1 = nullptr;

    // ---- Controls (objectName() == member name). ----
    // The page every control below sits on, in a scroll area that fills the window.
    QScrollArea* windowScrollArea = nullptr;
    QWidget* windowContent = nullptr;
    QLabel* panel1 = nullptr;
    QLabel* pictureBox2 = nullptr;
    QTabWidget* tabControl1 = nullptr;
    QWidget* tabPage4 = nullptr;
    QWidget* tabPage1 = nullptr;
    QWidget* tabPage2 = nullptr;
    QWidget* tabPage3 = nullptr;

    // Home page.
    QLabel* label23 = nullptr;
    QLabel* linkLabel1 = nullptr;
    QLabel* label24 = nullptr;
    QLabel* linkLabel2 = nullptr;
    QLabel* label26 = nullptr;
    QLabel* label27 = nullptr;
    QComboBox* comboBox6 = nullptr;
    QPushButton* button8 = nullptr;
    QPushButton* button7 = nullptr;
    QPushButton* button2 = nullptr;
    QPushButton* button11 = nullptr;
    QPushButton* button12 = nullptr;
    QPushButton* button13 = nullptr;
    QPlainTextEdit* textBox2 = nullptr;
    QGroupBox* groupBox1 = nullptr;
    QRadioButton* radioButton3 = nullptr;
    QRadioButton* radioButton1 = nullptr;
    QComboBox* comboBox4 = nullptr;
    QPushButton* button14 = nullptr;
    QPushButton* button15 = nullptr;
    QRadioButton* radioButton2 = nullptr;
    QPlainTextEdit* textBox3 = nullptr;
    QLabel* label25 = nullptr;

    // Settings page.
    QLabel* label22 = nullptr;
    QPlainTextEdit* textBox4 = nullptr;
    QLabel* label4 = nullptr;
    QComboBox* COMPortcomboBox = nullptr;
    QPushButton* Connectionbutton = nullptr;
    QLabel* pictureBox1 = nullptr;
    QLabel* label3 = nullptr;
    QLabel* label16 = nullptr;
    QLabel* label20 = nullptr;
    QLabel* label21 = nullptr;
    QLabel* label2 = nullptr;
    QComboBox* AreacomboBox = nullptr;
    QLabel* label13 = nullptr;
    QComboBox* GroupcomboBox = nullptr;
    QLabel* label8 = nullptr;
    QScrollBar* PowerBar = nullptr;
    QLabel* Powerlabel = nullptr;
    QLabel* label5 = nullptr;
    QLabel* label9 = nullptr;
    QScrollBar* DbBar = nullptr;
    QLabel* Dblabel = nullptr;
    QLabel* label17 = nullptr;
    QLabel* label18 = nullptr;
    QLabel* label19 = nullptr;
    QGroupBox* groupBox2 = nullptr;
    QCheckBox* checkBox4 = nullptr;
    QCheckBox* checkBox1 = nullptr;
    QComboBox* comboBox10 = nullptr;
    QComboBox* comboBox11 = nullptr;
    QLabel* label28 = nullptr;
    QComboBox* comboBox9 = nullptr;
    QLabel* label36 = nullptr;
    QComboBox* comboBox12 = nullptr;
    QLabel* label7 = nullptr;
    QLabel* label15 = nullptr;
    QComboBox* comboBox5 = nullptr;
    QLabel* label10 = nullptr;
    QComboBox* comboBox7 = nullptr;
    QLabel* label35 = nullptr;
    QLabel* label6 = nullptr;
    QLabel* label34 = nullptr;
    QComboBox* comboBox3 = nullptr;
    QLabel* label33 = nullptr;
    QComboBox* comboBox1 = nullptr;
    QPushButton* button6 = nullptr;
    QLabel* label14 = nullptr;
    QComboBox* comboBox2 = nullptr;
    QGroupBox* groupBox3 = nullptr;
    QCheckBox* checkBox5 = nullptr;
    QComboBox* comboBox13 = nullptr;
    QComboBox* comboBox14 = nullptr;
    QComboBox* comboBox15 = nullptr;
    QComboBox* comboBox16 = nullptr;
    QComboBox* comboBox17 = nullptr;
    QComboBox* comboBox18 = nullptr;
    QComboBox* comboBox19 = nullptr;
    QPushButton* Loadbutton = nullptr;
    QPushButton* button3 = nullptr;
    QPushButton* button9 = nullptr;

    // Tags page.
    QLabel* label12 = nullptr;
    QLabel* Countlabel = nullptr;
    QLabel* label29 = nullptr;
    QPlainTextEdit* EPCtextBox = nullptr;
    QLabel* label30 = nullptr;
    QLineEdit* TIDtextBox = nullptr;
    QLabel* label31 = nullptr;
    QLineEdit* textBox8 = nullptr;
    QLabel* label32 = nullptr;
    QComboBox* comboBox8 = nullptr;
    QPushButton* Start = nullptr;
    QPushButton* Stopbutton = nullptr;

    // Update page.
    QLabel* label1 = nullptr;
    QPlainTextEdit* textBox1 = nullptr;
    QPushButton* button1 = nullptr;
    QLabel* label11 = nullptr;
    QProgressBar* progressBar1 = nullptr;
    QCheckBox* checkBox2 = nullptr;
    QCheckBox* checkBox3 = nullptr;
    QPushButton* button4 = nullptr;
    QPushButton* button5 = nullptr;
    QPushButton* button10 = nullptr;

    // ---- Pictures (drawn in code). ----
    QPixmap redLight;
    QPixmap greenLight;

    // ---- Construction helpers. ----
    void InitializeComponent();
    void findPorts();
    void MyForm_Load();
    // The system's serial ports in the order it lists them, then the extra names (those not seen
    // gone, see PortBoxWatch).
    QStringList availablePortNames() const;
    // The system's serial ports with their adapters (or what MyFormOptions plays instead).
    std::vector<adapters::SerialAdapter> systemAdapters() const;
    // The names of --port and --demo, as given.
    const QStringList& givenPortNames() const { return options_.extraPortNames; }
    // The folders whose changes mean a system port came or went; empty without system ports.
    QStringList portFolders() const;
    // True when the real system's ports are listed, whose comings udev announces.
    bool followsUdev() const { return !options_.systemPorts && !options_.skipSystemPorts; }
    // Keeps COMPortcomboBox following the ports as they come and go (port_box_watch.cpp).
    PortBoxWatch* portBoxWatch = nullptr;
    // Where a side file (area.ini, area.bin, ini.ini) is read from; see MyFormOptions.
    std::filesystem::path sideFilePath(const std::string& fileName) const;
    // The system's file dialog, or the injected one, started in the request's folder or the one
    // remembered for its kind of file; remembers the chosen file's folder. Window thread only.
    QString chooseFile(const FileDialogRequest& request);
    QString runFileDialog(const FileDialogRequest& request);
    // The message text of the current language, whole, converted from Big5.
    QString messageText(int32_t number) const;
    int32_t crc16(const uint8_t* buffer, int32_t size) { return rfid::crc16(buffer, size); }
    // Text colour of a button (black at the normal ending, dark red while it runs).
    static void setTextColour(QWidget* widget, const QColor& colour);
    // One of the three fixed, untranslated notes ("area.ini file lose" / "warning", "輸入頻率錯誤"
    // and "清除資料完成" / "注意") in a standard message box with OK. Callable from any thread,
    // like the message functions.
    void showStandardNote(QString text, QString title);

    // ---- Message functions: callable from any thread; a worker waits for the answer. ----
    // OK dialog f3; the extra text is appended only when En is non-zero.
    void displaymesgbox(int32_t number, int32_t En, QString extra);
    // Yes/No dialog f4; the answer is f4->check_temp_value afterwards.
    void displaymesgbox1(int32_t number);
    // Progress dialog f5 (created by the caller), not blocking; disables the window.
    void displaymesgbox2(int32_t number);

    // ---- Marshalled view functions: callable from any thread, gate tested on both threads. ----
    void SetText(QString text);
    void SetText1(QString text);
    void SetText2(QString text);
    void SetText3(QString a, QString b, QString c, QString d, QString e);
    void SetText4(QString a, QString b, QString c, QString d, QString e);
    void SetText5(QString a, QString b, QString c, QString d, QString e);
    // Throws std::invalid_argument when an offset box does not hold a whole number.
    void check_Outputvalue2();
    void SetMyForm_Lock();
    void Setbutton2();
    void Setbutton1();
    void Settab();
    void SetImage();
    void Reset_match();
    void Setbutton();
    void Setbar();
    // `steps` steps of Setbar at once: one hand-over to the window's thread for all of them.
    void stepBar(int steps);
    void Setbarvalue();

    // ---- Presentation handlers. ----
    void comboBox6_SelectedIndexChanged_1();
    // Qt's own dialog texts and standard buttons in the language of textvalue.
    void followLanguageInQtTexts();
    void comboBox6_Enter();
    void comboBox6_Leave();
    void button6_Click();
    void linkLabel1_LinkClicked();
    void linkLabel2_LinkClicked();
    void label11_Click();

    // ---- Configuration handlers. ----
    void Connectionbutton_Click();
    // A line lost while no workflow used it (the port has closed itself): message 1 with the
    // port's words, the red light; the next workflow finds the port closed. Port's worker.
    void lineLostWhileIdle(const std::string& reason);
    void COMPortcomboBox_MouseClick();
    void Loadbutton_Click();
    void button3_Click();
    void comboBox5_SelectedIndexChanged();
    void comboBox3_SelectedIndexChanged();
    void comboBox2_SelectedIndexChanged();
    void AreacomboBox_SelectedIndexChanged();
    void PowerBar_Scroll();
    void DbBar_Scroll();
    void comboBox5_Enter();
    void comboBox5_Leave();
    void comboBox7_Enter();
    void comboBox7_Leave();
    void comboBox3_Enter();
    void comboBox3_Leave();
    void comboBox1_Enter();
    void comboBox1_Leave();
    void textBox4_Leave();
    void button7_Click();
    void button8_Click();
    void button2_Click();

    // ---- Tag handlers. ----
    void Start_Click();
    void Stopbutton_Click();
    // The tag reading loop, on the port's worker, until Stop, another workflow or a later
    // Start (a newer generation) ends it.
    void readTags(SerialPort& port, uint64_t generation, std::stop_token stop);
    // True from Start until its loop has returned on the worker.
    bool tagLoopRunning() const { return tagLoopsInFlight_ > 0; }
    // Ends a running tag loop; a read it waits in ends at once (window thread).
    void endTagLoop();
    // A workflow's opening that ends a running tag loop itself: j 1 and the read count
    // `readCount`, at once, before the workflow shows anything (window thread).
    void openingEndsTagLoop(uint32_t readCount);
    // The loop's ending when its line is lost: message 1 with the port's words, the red light.
    // Port's worker.
    void endOnLostLine(uint64_t generation, const std::string& reason);
    // The card-number choice of SetText3/4/5 (window thread; the candidates in call order).
    QString chooseCardText3(const QString& a, const QString& b, const QString& c, const QString& d,
                            const QString& e);
    QString chooseCardText4(const QString& a, const QString& b, const QString& c, const QString& d,
                            const QString& e);
    QString chooseCardText5(const QString& a, const QString& b, const QString& c, const QString& d,
                            const QString& e);

    // ---- Tuning handlers. ----
    void button9_Click();
    void button11_Click();
    void button12_Click();
    void button13_Click();
    void button14_Click();
    void button15_Click();
    // Port's worker: the matching supervision's wait for Set_Match and its endings, after
    // startMatchSupervision has run on the window's thread.
    void Match_Thread_Safe(SerialPort& port);
    void timer1_Tick();
    // Hands the open progress dialog over to the matching supervision: Cancel shown, 420 s
    // read time-out, time_temp kept, timer1 started. Window thread only, while the port's
    // worker waits in Match_Thread_Safe.
    void startMatchSupervision();

    // ---- Firmware handlers. ----
    void button1_Click();
    void button4_Click();
    void button5_Click();
    void button10_Click();
    // Checks the request and hands the update, opened by button5_Click as `run`, to the
    // port's worker (window thread).
    void Update_Thread_Safe(const std::shared_ptr<WorkflowRun>& run);
    void checkBox3_CheckedChanged();
    // What button5_Click hands the update worker, taken on the window's thread: the image
    // path as textBox1 shows it (empty when the box is) and whether checkBox3 is ticked.
    struct UpdateRequest {
        std::filesystem::path image;
        bool forceOlder = false;
    };
    UpdateRequest updateRequest;
    // Enables the main window while the image goes out, so that button4 can be pressed; the
    // other pages stay disabled. Gated by j_value; callable from any thread.
    void enableWindowForTransfer();

    // A stop question (message 45) still open when the transfer has ended is closed as a No,
    // before the ending's message shows: answered later it would act on a transfer that is over.
    // Callable from any thread.
    void closeStaleStopQuestion();

    // One dialog at a time: the message functions hide a progress dialog that is shown before
    // their dialog opens. A workflow that goes on after such a message (and still has its
    // progress dialog, not closed since) shows it again with resumeProgress. Any thread.
    void resumeProgress();
    // While the update page is in front, a progress dialog or question stands beside its bar
    // and stop button, never over them (message_placement); elsewhere a dialog opens where the
    // window system puts it. Window thread.
    void placeDialog(QWidget* dialog);

    // ---- Keyboard and accessibility (keyboard_access.cpp). ----
    // Focus for the bars and link labels, the tab order, label buddies and the shortcuts; once,
    // after every control is built.
    void InitializeKeyboardAccess();
    // Accessible names and descriptions and the tooltips, from the texts the controls show now:
    // after InitializeKeyboardAccess and after every change of the labels' language.
    void applyAccessibleTexts();
    // In English, Alt mnemonics on the tabs, the buttons and the labels that lead to a control,
    // one letter once on each page (the tabs' letters on every page); the texts show as the
    // side files give them, underlined. Other languages keep their texts as they are. After
    // every change of the labels.
    void applyMnemonics();
    // Shows the engineering controls at once, as the fifth click on label11 does (Ctrl+Shift+E).
    void revealEngineeringControls();
    // The link light's accessible name says what it shows, in the window's language; after
    // every change of the light.
    void nameLinkLight();
    // The tag count's accessible name with the count shown now, when it changed; at most once
    // a second (countNameTimer), so that a screen reader is not flooded by the tag stream.
    void nameTagCount();
    QTimer* countNameTimer = nullptr;
    // F1: the offset help picture where the page shows its button, else the list of keys.
    void showHelpOrKeys();
    void showKeysList();
    // The control that gets the focus back when the window is enabled after a workflow: the
    // button that started it (WorkflowRun). Window thread only.
    void returnFocusAfterWorkflow(QWidget* control) { focusAfterWorkflow_ = control; }

    // True once the window has begun to close; marshalled calls then throw WindowClosedError.
    bool isClosing() const { return closing_.load(); }

    // ---- The tag list page and the match value chart (ours, beyond the original window). ----
    // Every line the tag loop reads, taken on the window's thread by tagListTimer in batches.
    tags::TagListFeed tagListFeed;
    QTimer* tagListTimer = nullptr;
    tags::TagListModel* tagListModel = nullptr;
    tags::TagListSortModel* tagListSortModel = nullptr;
    QWidget* tagListPage = nullptr;
    QLabel* tagListTotalsLabel = nullptr;
    QTableView* tagListTable = nullptr;
    QPushButton* tagListClearButton = nullptr;
    QPushButton* tagListExportButton = nullptr;
    // Shown with the engineering controls, beside button12.
    QPushButton* matchChartButton = nullptr;
    // A window of its own, owned by this one: it closes with it and never keeps the program.
    MatchChartWindow* matchChartWindow = nullptr;
    // Texts of labels 46 onwards in the current language; entry k is label 46 + k.
    QStringList ownLabels;
    // Builds the fifth page and the chart button; the constructor calls it after
    // InitializeComponent, before area.ini is read.
    void InitializeTagListPage();
    // Labels 46 onwards applied to the tag list page, the chart button and the chart window.
    void applyOwnLabels(const std::vector<std::string>& labels);
    QString ownLabel(int number) const;
    // Takes the fed lines into the list; every few ticks also refreshTagList() while the page
    // is shown.
    void tagListTimer_Tick();
    int tagListTicks = 0;
    // Counts, rates, greying, order and totals as they are now.
    void refreshTagList();
    void tagListClearButton_Click();
    void tagListExportButton_Click();
    void matchChartButton_Click();
    // The card number the tags page would show for a tag line with the settings now.
    QString cardNumberForLine(std::string_view line);

    // The one thread that uses serialPort1 (see PortWorker). Lives as long as the window.
    PortWorker& portWorker() { return *portWorker_; }
    // True when no workflow waits to start or runs on the port's worker.
    bool workflowIdle() const;
    // A workflow's operation was handed to start() / has returned (WorkflowRun). Any thread.
    void noteWorkflowStarting() { ++workflowsInFlight_; }
    void noteWorkflowEnded() { --workflowsInFlight_; }
    // Runs task at once on the window's thread, else there, waiting for it (runOnWindowThread).
    void onWindowThread(const std::function<void()>& task);

signals:
    // Emitted on the window's thread once a matching supervision has taken over a workflow.
    void matchSupervisionStarted();
    // Emitted on the window's thread each time a message function shows message `number`,
    // with the dialog's title and composed text, just before the dialog is shown.
    void messageShown(int number, message_text::DialogKind kind, const QString& title,
                      const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The window enabled again gives the focus back to focusAfterWorkflow_.
    void changeEvent(QEvent* event) override;
    // Closes the progress dialog with the window, so that the program ends with its window.
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs task on the window's thread and blocks until it has run there. Rethrows what the
    // task threw; throws WindowClosedError if the window closes first.
    void runOnWindowThread(std::function<void()> task);
    // Queues task for the window's thread, after every call issued before it, and returns at
    // once. Throws WindowClosedError once the window is closing.
    void postToWindowThread(std::function<void()> task);

    // False on the window's thread; otherwise re-issues fn with the arguments there and
    // returns true once it has run.
    template <typename... Params, typename... Args>
    bool marshalled(void (MyForm::*fn)(Params...), Args&&... args) {
        if (QThread::currentThread() == thread()) {
            return false;
        }
        runOnWindowThread(
            [this, fn, tuple = std::make_tuple(std::forward<Args>(args)...)]() mutable {
                std::apply([this, fn](auto&... a) { (this->*fn)(a...); }, tuple);
            });
        return true;
    }

    // How labels 43 to 45 treat the tag-page boxes: at start-up they replace a text only when
    // the box shows one; on a language switch they replace a built-in hint or empty the page.
    enum class LabelMode { Startup, Switch };
    // Which control shows which label of area.ini: a tab page its tab's text, a button or
    // label its text. One label may have several controls. Labels 43 to 45 go to replaceHint.
    struct LabelTarget {
        std::size_t label;
        QWidget* control;
    };
    std::vector<LabelTarget> labelTargets() const;
    // The controls hidden until the fifth click on label11.
    std::vector<QWidget*> engineeringControls() const;
    void applyLabels(const std::vector<std::string>& labels, LabelMode mode);
    // Label 43, 44 or 45 applied to its tag-page box (see LabelMode).
    void replaceHint(int label, const QString& text, LabelMode mode);
    void readAreaIniAtStartup();
    // The settings file of options_.settingsFile (or the user's).
    std::unique_ptr<QSettings> openSettings() const;
    // The language kept in the settings file, when it is one to start in.
    std::optional<uint32_t> keptLanguage() const;
    // comboBox6's choices are written to the settings file from the end of the constructor on.
    bool languageChoicesKept_ = false;
    void selectStartupItems();
    void releaseWaitingWorkers();

    // Shared by the window and the calls waiting for it, so that a call released at shutdown
    // never touches the window again.
    struct CallHub {
        std::mutex mutex;
        std::condition_variable served;
        bool closing = false;
    };
    MyFormOptions options_;
    std::atomic<bool> closing_{false};
    // Qt's catalogue for the current language, installed in the application; its objectName
    // is the catalogue's name.
    std::unique_ptr<QTranslator> qtTranslator_;
    std::shared_ptr<CallHub> hub_ = std::make_shared<CallHub>();
    std::atomic<int> workflowsInFlight_{0};
    std::unique_ptr<PortWorker> portWorker_;
    std::atomic<int> tagLoopsInFlight_{0};
    std::atomic<uint64_t> tagLoopGeneration_{0};
    // The running loop's stop; replaced by each Start that begins a loop. Window thread only.
    std::stop_source tagLoopStop_;
    // The Yes/No dialog displaymesgbox1 runs now (the innermost), and whether button4_Click
    // asked it. Window thread only.
    MyForm3* questionShown_ = nullptr;
    QPointer<QWidget> focusAfterWorkflow_;
    // The texts applyMnemonics marked, with the texts they were marked from.
    struct MarkedText {
        QString original;
        QString marked;
    };
    std::map<const QObject*, MarkedText> markedTexts_;
    bool stopQuestionShown_ = false;
    // Set when closeStaleStopQuestion closed the stop question: the transfer is over.
    bool stopQuestionClosedStale_ = false;
    // Hides a progress dialog that is shown, before a message opens. Window thread.
    void hideProgressForMessage();
};
