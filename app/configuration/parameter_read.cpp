// SPDX-License-Identifier: Apache-2.0
// Reading the reader's parameters into the settings page.

#include "app/configuration/form_support.h"
#include "app/my_form.h"
#include "app/workflow_run.h"
#include "configuration/parameter_codec.h"
#include "configuration/reader_kind.h"
#include "reader/page_settings.h"
#include "reader/read_settings.h"

using configuration::ReaderKind;
using configuration::setComboText;

namespace {

const QStringList kNewStyleWiegand =
    configuration::choiceItems(configuration::kNewStyleWiegandChoices);
const QStringList kOldStyleWiegand =
    configuration::choiceItems(configuration::kOldStyleWiegandChoices);

// A reply value that does not fit its control ends the read on the silent path.
class ValueDoesNotFit : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// The unsigned reply value is read as signed and compared in 64 bits: 0xFFFFFFFF becomes -1 and is
// refused by a bar whose minimum is 0. The check comes first because the bar itself would silently
// clamp the value to its range and show something the reader never sent.
void setBarValue(QScrollBar* bar, uint32_t value) {
    const auto v = static_cast<int64_t>(static_cast<int32_t>(value));
    if (v < bar->minimum() || v > bar->maximum()) {
        throw ValueDoesNotFit(bar->objectName().toStdString() + ": value out of range");
    }
    bar->setValue(static_cast<int>(v));
}

// The unsigned comparison also catches negative values that callers cast: -1 becomes 4294967295
// and is refused. With four items, 0 to 3 pass and 4 throws; a box without items refuses every
// index.
void setIndex(QComboBox* box, uint32_t index) {
    if (index >= static_cast<uint32_t>(box->count())) {
        throw ValueDoesNotFit(box->objectName().toStdString() + ": index beyond the items");
    }
    box->setCurrentIndex(static_cast<int>(index));
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Window thread: the parameter record onto the page.
void showRecord(MyForm& f, ReaderKind kind, const reader::ParameterRecord& r) {
    // The region and other texts are worked out before any control changes. area.ini is read from
    // disk again for each record shown.
    const reader::RecordTexts t = reader::recordTexts(r, kind, configuration::areaIniBytes(f));
    // A value outside the bar throws here, which leaves the controls set further down untouched.
    setBarValue(f.PowerBar, static_cast<uint32_t>(t.power));
    f.Powerlabel->setText(QString::number(t.power));
    setBarValue(f.DbBar, static_cast<uint32_t>(t.sensitivity));
    f.Dblabel->setText(text(configuration::sensitivityText(t.sensitivity)));
    setComboText(f.comboBox7, text(t.interval));

    const QList<QWidget*> offsetControls{f.label13,   f.label6,    f.label34, f.label33,
                                         f.comboBox3, f.comboBox1, f.button6};
    if (kind == ReaderKind::NewStyle) {
        // The byte offset goes first: a changed selection in comboBox3 can run its handler, which
        // resets comboBox1 to 0 and would wipe a bit offset set earlier.
        setComboText(f.comboBox3, text(t.byteOffset.value()));
        setComboText(f.comboBox1, text(t.bitOffset.value()));
        configuration::replaceItems(f.comboBox5, kNewStyleWiegand);
        for (QWidget* w : offsetControls) w->setVisible(true);
        // An old-style read hid the group box; a new-style reader has groups again.
        f.GroupcomboBox->setVisible(true);
        f.GroupcomboBox->setEnabled(true);
    } else if (kind == ReaderKind::OldStyle) {
        configuration::replaceItems(f.comboBox5, kOldStyleWiegand);
        setComboText(f.comboBox3, text(t.byteOffset.value()));
        setComboText(f.comboBox1, text(t.bitOffset.value()));
        for (QWidget* w : offsetControls) w->setVisible(false);
        f.GroupcomboBox->setVisible(false);
    }

    // The region must precede the group, because a new region selection rebuilds the group letters
    // and picks A. A group B set before it would be lost.
    setComboText(f.AreacomboBox, text(t.region));
    if (t.rs485) setComboText(f.comboBox2, text(*t.rs485));
    // Loadbutton_Click holds n at 1 during the read, so comboBox5's handler returns at once and
    // does not reset the byte offset to 0. The offset lists are rebuilt by applyOffsetListRule
    // below instead, which does not run the boxes' handlers.
    if (t.wiegand) setComboText(f.comboBox5, text(*t.wiegand));
    setComboText(f.GroupcomboBox, text(t.group));
    // Both rules need the Wiegand and RS485 texts already in place. The tags page rule comes
    // second, so its setting for comboBox8 wins where it has one.
    configuration::applyOffsetListRule(f);
    configuration::applyTagPageRule(f);
}

// The two index values must match an existing item or the read ends, with the controls before them
// already changed. The two times are set as text, so a number outside the list appears only if the
// box is editable.
void showReportOptions(MyForm& f, const reader::WiegandReport& report) {
    f.checkBox1->setChecked(report.enabled);
    setIndex(f.comboBox10, static_cast<uint32_t>(report.tag));
    setIndex(f.comboBox11, static_cast<uint32_t>(report.type));
    setComboText(f.comboBox9, QString::number(report.cardTime));
    setComboText(f.comboBox12, QString::number(report.sendTime));
}

void showGen2(MyForm& f, const reader::Gen2Options& gen2) {
    // A link frequency code without an index leaves comboBox13 alone, whereas the values below
    // throw when they do not fit.
    if (auto index = configuration::linkFreqIndex(static_cast<uint32_t>(gen2.linkFreq))) {
        f.comboBox13->setCurrentIndex(*index);
    }
    setIndex(f.comboBox14, static_cast<uint32_t>(gen2.miller));
    setIndex(f.comboBox15, static_cast<uint32_t>(gen2.session));
    setIndex(f.comboBox16, static_cast<uint32_t>(gen2.pilotTone));
    setIndex(f.comboBox17, static_cast<uint32_t>(gen2.tari));
    setIndex(f.comboBox18, static_cast<uint32_t>(gen2.q));
    setComboText(f.comboBox19, QString::number(gen2.repeatTime));
}

// Each part of the reply goes onto the page as it arrives; a value the page cannot show
// (ValueDoesNotFit) ends the read before the next command.
class PageEvents : public reader::ReadEvents {
public:
    // Holds references only, so the run and its form must outlive this object; readParameters
    // keeps it on the stack for the length of one read.
    explicit PageEvents(WorkflowRun& run) : run_(run), f_(run.form()) {}
    void versionRead(const reader::Identity& reader) override {
        f_.RS485ID = reader.address.value_or(f_.RS485ID);
        run_.handOver([&] {
            f_.label16->setText(text(configuration::readerName(reader.model)));
            f_.label21->setText(text(configuration::versionHexText(reader.version)));
        });
    }
    bool parametersRead(const reader::Identity& reader) override {
        // The record must be present by the time this is called. A value that does not fit is
        // thrown inside the lambda, so handOver has to carry the exception back to the worker for
        // the catch in Loadbutton_Click to see it.
        run_.handOver([&] { showRecord(f_, reader.kind, reader.record.value()); });
        return true;
    }
    bool wiegandReportRead(const reader::WiegandReport& report) override {
        run_.handOver([&] { showReportOptions(f_, report); });
        return true;
    }
    bool gen2Read(const reader::Gen2Options& options) override {
        run_.handOver([&] { showGen2(f_, options); });
        return true;
    }

private:
    WorkflowRun& run_;
    MyForm& f_;
};

// Worker.
void readParameters(SerialPort& port, WorkflowRun& run, reader::ReadOptions options) {
    MyForm& f = run.form();
    PageEvents events(run);
    const auto settings = reader::readSettings(port, options, events);
    if (!settings) {
        const reader::Failure& failure = settings.failure();
        if (run.endedByClosing(failure)) return;
        run.failureEnding(failure.message, failure.portReason);
        return;
    }
    // showRecord has already set which controls are visible; this last step sets which are
    // enabled. A reader of neither kind leaves them as they are.
    const ReaderKind kind = settings->reader.kind;
    f.displaymesgbox(messages::kParametersRead, 0, {});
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
    auto run = WorkflowRun::open(*this, Loadbutton, 0);
    // Registered before n becomes 1, so that the early exit for a closed port, which also ends
    // normally, puts n back to 0.
    run->atNormalEnding([this] { n = 0; });
    openingEndsTagLoop(1);
    n = 1;
    if (!serialPort1->isOpen()) {
        configuration::showRedLight(*this);
        displaymesgbox(messages::kPortNotOpen, 0, {});
        run->normalEnding();
        return;
    }
    displaymesgbox2(messages::kReadingParameters);
    // The check boxes are read on the window thread and travel to the worker by value.
    const reader::ReadOptions options{checkBox4->isChecked(), checkBox5->isChecked()};
    run->start([options](SerialPort& port, WorkflowRun& started) {
        try {
            // The catch sits inside the worker's function because an exception thrown there cannot
            // reach the handler that started it.
            readParameters(port, started, options);
        } catch (const ValueDoesNotFit&) {
            started.failureEnding(messages::kNone);
        }
    });
}
