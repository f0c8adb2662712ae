// Reading the reader's parameters into the settings page.

#include "app/my_form.h"
#include "configuration/form_support.h"
#include "configuration/parameter_codec.h"
#include "configuration/reader_kind.h"
#include "ui/workflow_run.h"

using configuration::ReaderKind;
using configuration::setComboText;

namespace {

const QStringList kNewStyleWiegand{"EPC/WG26", "EPC/WG34", "EPC/WG66",  "TID/WG26",
                                   "TID/WG34", "TID/WG66", "Not output"};
const QStringList kOldStyleWiegand{"WG26", "WG34"};

// A reply value that does not fit its control ends the read on the silent path.
class ValueDoesNotFit : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// QScrollBar::setValue would silently clamp a value outside the bar's range and show a wrong
// number, so the range is tested first and a misfit throws.
void setBarValue(QScrollBar* bar, uint32_t value) {
    // Restores the sign of a value that was passed as unsigned: sensitivity word 300 gives -44,
    // which arrives as 4294967252 and becomes -44 again before the range test.
    const auto v = static_cast<int64_t>(static_cast<int32_t>(value));
    if (v < bar->minimum() || v > bar->maximum()) {
        throw ValueDoesNotFit(bar->objectName().toStdString() + ": value out of range");
    }
    bar->setValue(static_cast<int>(v));
}

// An index at or past the item count throws instead of reaching the box; an empty box therefore
// refuses every index.
void setIndex(QComboBox* box, uint32_t index) {
    if (index >= static_cast<uint32_t>(box->count())) {
        throw ValueDoesNotFit(box->objectName().toStdString() + ": index beyond the items");
    }
    box->setCurrentIndex(static_cast<int>(index));
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr int kNoConnection = 9;
constexpr int kPortNotOpen = 22;
constexpr int kReading = 24;
constexpr int kReadDone = 28;
constexpr int kCommandFailed = 29;
constexpr int kReaderNotSupported = 57;

// Window thread: the parameter record onto the page.
void showRecord(MyForm& f, ReaderKind kind, const std::array<uint32_t, 30>& record) {
    // The controls are filled in order and nothing is rolled back. A misfit here leaves the page
    // as it was, while one at the sensitivity bar leaves the new power already showing.
    setBarValue(f.PowerBar, record[0]);
    f.Powerlabel->setText(QString::number(record[0]));
    const int32_t sensitivity = configuration::sensitivityBarValue(record[1]);
    setBarValue(f.DbBar, static_cast<uint32_t>(sensitivity));
    f.Dblabel->setText(text(configuration::sensitivityText(sensitivity)));
    setComboText(f.comboBox7, text(configuration::delayText(record[2], record[3])));

    // The kind decides how words 5 and 6 are read: a new-style reader gives an offset and a
    // bit-coded format, an old-style one a plain format code and no offset.
    const bool newStyle = kind == ReaderKind::NewStyle;
    const bool oldStyle = kind == ReaderKind::OldStyle;
    const QList<QWidget*> offsetControls{f.label13,   f.label6,    f.label34, f.label33,
                                         f.comboBox3, f.comboBox1, f.button6};
    if (newStyle) {
        const auto offset = configuration::splitOffset(record[6]);
        setComboText(f.comboBox3, QString::number(offset.byteOffset));
        setComboText(f.comboBox1, QString::number(offset.bitOffset));
        configuration::replaceItems(f.comboBox5, kNewStyleWiegand);
        for (QWidget* w : offsetControls) w->setVisible(true);
        // An old-style read hid the group box; a new-style reader has groups again.
        f.GroupcomboBox->setVisible(true);
        // Showing the box is not enough, because the end of an old-style read also disables it.
        f.GroupcomboBox->setEnabled(true);
    } else if (oldStyle) {
        // The item list is exchanged before the format code picks a text further down, so the
        // choices on offer belong to this kind of reader.
        configuration::replaceItems(f.comboBox5, kOldStyleWiegand);
        setComboText(f.comboBox3, QStringLiteral("0"));
        setComboText(f.comboBox1, QStringLiteral("1"));
        for (QWidget* w : offsetControls) w->setVisible(false);
        f.GroupcomboBox->setVisible(false);
    }

    setComboText(f.AreacomboBox,
                 configuration::regionNameForCode(configuration::areaIniBytes(f), record[4]));

    if (newStyle) {
        // One word carries both choices: 0x45 gives "EPC" here and "EPC/WG34" below. A code
        // without a text leaves its box showing what it had.
        if (auto rs485 = configuration::rs485Text(record[5]))
            setComboText(f.comboBox2, text(*rs485));
        if (auto wiegand = configuration::wiegandText(record[5])) {
            setComboText(f.comboBox5, text(*wiegand));
        }
    } else if (oldStyle) {
        if (auto wiegand = configuration::oldStyleWiegandText(record[5])) {
            setComboText(f.comboBox5, text(*wiegand));
        }
    }

    setComboText(f.GroupcomboBox, text(configuration::groupLetter(record[8])));
    // Both rules work from the chosen Wiegand and RS485 texts, so they have to run after comboBox5
    // and comboBox2 are filled.
    configuration::applyOffsetListRule(f);
    configuration::applyTagPageRule(f);
}

void showReportOptions(MyForm& f, const std::array<uint32_t, 30>& words) {
    // Any word other than 1 clears the box.
    f.checkBox1->setChecked(words[0] == 1);
    setIndex(f.comboBox10, words[1]);
    setIndex(f.comboBox11, words[2]);
    setComboText(f.comboBox9, QString::number(words[5]));
    // High byte first: words 1 and 44 show as 300.
    setComboText(f.comboBox12, QString::number(words[3] * 256 + words[4]));
}

void showGen2(MyForm& f, const std::array<uint32_t, 30>& words) {
    // An unknown code keeps the present selection and the read goes on, unlike the index words
    // below, where a misfit ends it.
    if (auto index = configuration::linkFreqIndex(words[0])) {
        f.comboBox13->setCurrentIndex(*index);
    }
    setIndex(f.comboBox14, words[1]);
    setIndex(f.comboBox15, words[2]);
    setIndex(f.comboBox16, words[3]);
    setIndex(f.comboBox17, words[4]);
    setIndex(f.comboBox18, words[5]);
    setComboText(f.comboBox19, QString::number(words[6]));
}

// What the read takes from the page before it starts.
struct ReadRequest {
    bool reportOptions = false;
    bool gen2 = false;
};

// Worker. The page is written only in hand-overs; a value that does not fit ends the read.
void readParameters(SerialPort& port, WorkflowRun& run, ReadRequest request) {
    // Runs one command after another and stops at the first whose status is not 1. The version has
    // to come before the parameter record, since the reader's kind decides how that record is
    // shown. Parts already handed over stay on the page when a later command fails.
    MyForm& f = run.form();
    int32_t status = 0;
    std::array<uint32_t, 30> words{};
    rfid::write::Reader_stop(port, status);
    // A failure of this first command is reported as no connection; the later ones count as failed
    // commands.
    if (status != 1) return run.failureEnding(kNoConnection);

    rfid::write::Read_ID(port, status, words);
    if (status != 1) return run.failureEnding(kCommandFailed);
    f.RS485ID = words[0];

    // The array is reused between commands. Clearing it keeps values of the previous reply out of
    // any slot the next one does not fill.
    words.fill(0);
    rfid::write::Read_Version(port, status, words);
    if (status != 1) return run.failureEnding(kCommandFailed);
    const uint32_t model = words[0];
    const uint32_t version = words[1];
    // Done before the support check, so the name and version of an unsupported reader still
    // appear. The function captures locals by reference, so this relies on handOver having run it
    // before words is filled again.
    run.handOver([&] {
        f.label16->setText(text(configuration::readerName(model)));
        f.label21->setText(text(configuration::versionHexText(version)));
    });
    const ReaderKind kind = configuration::readerKind(model, version);
    if (!configuration::isSupported(kind)) return run.failureEnding(kReaderNotSupported);

    // Starts zeroed in an array of its own, so the optional reads below can reuse words without
    // touching it.
    std::array<uint32_t, 30> record{};
    rfid::write::Read_Parameter(port, status, record);
    if (status != 1) return run.failureEnding(kCommandFailed);
    run.handOver([&] { showRecord(f, kind, record); });

    if (request.reportOptions) {
        words.fill(0);
        rfid::write::Read_472_WG(port, status, words);
        if (status != 1) return run.failureEnding(kCommandFailed);
        run.handOver([&] { showReportOptions(f, words); });
    }
    if (request.gen2) {
        words.fill(0);
        rfid::write::Read_Gen2(port, status, words);
        if (status != 1) return run.failureEnding(kCommandFailed);
        run.handOver([&] { showGen2(f, words); });
    }

    f.displaymesgbox(kReadDone, 0, {});
    // Comes after showRecord and its rules, so the enabled states set here are the last of the
    // read. A read that fails earlier never gets this far.
    run.handOver([&] {
        if (kind == ReaderKind::OldStyle) {
            f.comboBox3->setEnabled(false);
            f.comboBox1->setEnabled(false);
            f.comboBox2->setEnabled(false);
            f.GroupcomboBox->setEnabled(false);
        } else if (kind == ReaderKind::NewStyle) {
            f.comboBox3->setEnabled(true);
            f.comboBox1->setEnabled(true);
            f.comboBox2->setEnabled(true);
        }
    });
    run.normalEnding();
}

}  // namespace

void MyForm::Loadbutton_Click() {
    auto run = WorkflowRun::open(
        *this, {.button = Loadbutton, .lock = 0, .normalEndingExtra = [this] { n = 0; }});
    if (j == 0) {
        j = 1;
        i = 1;
    }
    n = 1;
    if (!serialPort1->isOpen()) {
        configuration::showRedLight(*this);
        displaymesgbox(kPortNotOpen, 0, {});
        // The run is already open, so even this early way out has to end it before returning.
        run->normalEnding();
        return;
    }
    displaymesgbox2(kReading);
    // The check boxes are read here, in the click handler, and captured by value, so the worker
    // has no need to touch them and the request outlives this call.
    const ReadRequest request{checkBox4->isChecked(), checkBox5->isChecked()};
    run->start([request](SerialPort& port, WorkflowRun& started) {
        try {
            port.setReadTimeout(configuration::kWorkflowReadTimeout);
            readParameters(port, started, request);
        } catch (const WindowClosedError&) {
            // Passes the closed window on without failureEnding. This handler must stay ahead of
            // the std::exception one, which could otherwise catch the error.
            throw;
        } catch (const SerialPortError& error) {
            // Port errors are the ones whose own text is handed to the ending.
            started.failureEnding(0, error.what());
        } catch (const std::exception&) {
            // ValueDoesNotFit lands here through std::out_of_range; its text is dropped, which
            // makes this the silent path.
            started.failureEnding(0);
        }
    });
}
