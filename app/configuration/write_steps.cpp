/*
 * Carries the settings page into a reader write and fits the page to the kind of reader found.
 * PageWriteEvents answers the write's callbacks: versionRead reshapes the page, regionChoice and
 * settings read it, and settingsWritten applies the tags page rule again. They reach the controls
 * through handOver, since the write runs on a worker. pageWriteSettings turns the page into values
 * and throws UnsendableValue for one that cannot be sent, which settings turns into an empty
 * result. endFailedWrite chooses the ending by the kind of failure.
 */
#include "app/configuration/write_steps.h"

#include "app/configuration/form_support.h"
#include "app/my_form.h"
#include "app/workflow_run.h"
#include "configuration/page_rules.h"
#include "configuration/parameter_codec.h"
#include "data/area_ini.h"
#include "data/big5.h"
#include "data/frequency_plan.h"
#include "data/side_file.h"
#include "reader/page_settings.h"

namespace configuration {
namespace {

// Each list fills comboBox5 for its own kind of reader and also serves to recognise a choice left
// over from the other kind.
const QStringList kNewStyleWiegand =
    configuration::choiceItems(configuration::kNewStyleWiegandChoices);
const QStringList kOldStyleWiegand =
    configuration::choiceItems(configuration::kOldStyleWiegandChoices);

template <typename T>
T required(std::optional<T> value, const char* what) {
    // The exception leaves pageWriteSettings at once and is caught in PageWriteEvents::settings.
    if (!value) throw UnsendableValue(what);
    return *value;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

void prepareOldStylePage(MyForm& f) {
    f.comboBox3->setEnabled(false);
    f.comboBox1->setEnabled(false);
    f.comboBox2->setEnabled(false);
    f.GroupcomboBox->setEnabled(false);
    setComboText(f.comboBox2, QStringLiteral("EPC+TID"));
    setComboText(f.GroupcomboBox, QStringLiteral("A"));
    // The text is read before the items are replaced, because a box that is not editable loses it.
    // Only a choice from the new-style list is reported and changed to WG34; an editable box keeps
    // any other text.
    const QString shown = f.comboBox5->currentText();
    replaceItems(f.comboBox5, kOldStyleWiegand);
    if (kNewStyleWiegand.contains(shown)) {
        f.displaymesgbox(messages::kWiegandSetForOldStyle, 0, {});
        f.resumeProgress();
        setComboText(f.comboBox5, QStringLiteral("WG34"));
    }
    f.label16->setText(QStringLiteral("R310A"));
    f.label21->setText(QStringLiteral("2.9"));
    // Labels, boxes and a button differ in type; the casts give the list the single element type
    // the loop needs.
    for (QWidget* w : {static_cast<QWidget*>(f.label13), static_cast<QWidget*>(f.label6),
                       static_cast<QWidget*>(f.label34), static_cast<QWidget*>(f.label33),
                       static_cast<QWidget*>(f.comboBox3), static_cast<QWidget*>(f.comboBox1),
                       static_cast<QWidget*>(f.button6), static_cast<QWidget*>(f.GroupcomboBox)}) {
        w->setVisible(false);
    }
}

// Undoes what prepareOldStylePage did, since the page may still be shaped for an old-style reader
// from an earlier write. The name and version labels come from the reader's own numbers here,
// where the old style shows fixed texts.
void prepareNewStylePage(MyForm& f, uint32_t model, uint32_t version) {
    f.comboBox3->setEnabled(true);
    f.comboBox1->setEnabled(true);
    f.comboBox2->setEnabled(true);
    const QString shown = f.comboBox5->currentText();
    replaceItems(f.comboBox5, kNewStyleWiegand);
    if (kOldStyleWiegand.contains(shown)) {
        f.displaymesgbox(messages::kWiegandSetForNewStyle, 0, {});
        f.resumeProgress();
        setComboText(f.comboBox5, QStringLiteral("TID/WG34"));
    }
    f.label16->setText(QString::fromStdString(readerName(model)));
    f.label21->setText(QString::fromStdString(versionDecimalText(version)));
    for (QWidget* w : {static_cast<QWidget*>(f.label13), static_cast<QWidget*>(f.label6),
                       static_cast<QWidget*>(f.label34), static_cast<QWidget*>(f.label33),
                       static_cast<QWidget*>(f.comboBox3), static_cast<QWidget*>(f.comboBox1),
                       static_cast<QWidget*>(f.button6)}) {
        w->setVisible(true);
    }
    // An old-style reader hid the group box; a new-style reader has groups again.
    f.GroupcomboBox->setVisible(true);
    f.GroupcomboBox->setEnabled(true);
}

}  // namespace

// Must run on the window thread, as it reads and enables controls. It also sets Byte_1, Bit_1 and
// Outputvalue2 in the form, so a call is more than a reading of the page.
reader::WriteSettings pageWriteSettings(MyForm& f, ReaderKind kind, const std::string& areaIni) {
    // The values are matched to the members by position, and the last seven are all texts, so a
    // swapped pair would still compile. Every member is filled, which is what lets the code below
    // dereference them without a check.
    const parameter_set::LoadedValues page{f.PowerBar->value(),
                                           f.DbBar->value(),
                                           utf8(f.AreacomboBox->currentText()),
                                           utf8(f.GroupcomboBox->currentText()),
                                           utf8(f.comboBox7->currentText()),
                                           utf8(f.comboBox5->currentText()),
                                           utf8(f.comboBox2->currentText()),
                                           utf8(f.comboBox3->currentText()),
                                           utf8(f.comboBox1->currentText())};
    // The members the write sets, in the order it sets them: a value that cannot be sent ends
    // the write with the ones before it already set.
    required(delayMilliseconds(*page.interval), "delay");
    // With byte "2" and bit "x", Byte_1 becomes 2 and then the bit throws, so Bit_1 and
    // Outputvalue2 keep their earlier values.
    if (kind == ReaderKind::NewStyle) {
        f.Byte_1 = static_cast<uint32_t>(required(parseInt32(*page.byteOffset), "byte"));
        f.Bit_1 = static_cast<uint32_t>(required(parseInt32(*page.bitOffset), "bit"));
        f.Outputvalue2 = required(wiegandOffset(*page.byteOffset, *page.bitOffset), "offset");
    } else if (kind == ReaderKind::OldStyle) {
        f.Outputvalue2 = 1;
    }
    std::optional<reader::Gen2Options> gen2;
    if (f.checkBox5->isChecked()) {
        // comboBox14 to comboBox18 pass on their row numbers, so reordering their items would
        // change what is written. Only the repeat time is read as text, and an unusable one ends
        // the write.
        gen2 =
            reader::Gen2Options{linkFreqCode(f.comboBox13->currentIndex()),
                                f.comboBox14->currentIndex(),
                                f.comboBox15->currentIndex(),
                                f.comboBox16->currentIndex(),
                                f.comboBox17->currentIndex(),
                                f.comboBox18->currentIndex(),
                                required(repeatTime(utf8(f.comboBox19->currentText())), "repeat")};
    }
    std::optional<reader::WiegandReportWrite> report;
    if (f.checkBox4->isChecked()) {
        // The two numbers are passed on even when their texts do not parse: unlike the values
        // above, they do not go through required, so they arrive as empty optionals.
        report = reader::WiegandReportWrite{f.checkBox1->isChecked(), f.comboBox10->currentIndex(),
                                            f.comboBox11->currentIndex(),
                                            parseInt32(utf8(f.comboBox9->currentText())),
                                            parseInt32(utf8(f.comboBox12->currentText()))};
    }
    // Only a new-style reader needs area.bin here; a file that cannot be read becomes an empty
    // string, and settingsToWrite gets to judge it.
    const std::string areaBin =
        kind == ReaderKind::NewStyle
            ? side_file::readBytes(f.sideFilePath(std::string{side_file::kAreaBin})).value_or("")
            : std::string();
    auto toWrite = reader::settingsToWrite(page, kind, areaIni, areaBin, gen2, report);
    // A value refused by settingsToWrite takes the same way out as one refused above.
    if (!toWrite.settings) throw UnsendableValue(toWrite.error);
    reader::WriteSettings v = std::move(*toWrite.settings);
    // A reader of neither kind gets the offset the tags page last used.
    v.wiegandOffset = static_cast<int32_t>(f.Outputvalue2);
    // comboBox8 is touched only after all values have passed, so a refused page leaves it alone.
    // The Wiegand choice is applied second and wins: with "Not output" and a Wiegand choice that
    // disables the box, it ends up disabled.
    if (*page.rs485 == "Not output") f.comboBox8->setEnabled(true);
    const auto wiegand = wiegandCode(*page.wiegand);
    if (wiegand.comboBox8 != Combo8State::Unchanged) {
        f.comboBox8->setEnabled(wiegand.comboBox8 == Combo8State::Enabled);
    }
    return v;
}

PageWriteEvents::PageWriteEvents(
    WorkflowRun& run, std::string areaIni,
    std::function<void(reader::WriteSettings&, const reader::Identity&)> adjust)
    : run_(run), areaIni_(std::move(areaIni)), adjust_(std::move(adjust)) {}

bool PageWriteEvents::ask(int message) {
    return run_.ask(message);
}

void PageWriteEvents::progress(int message) {
    run_.showProgress(message);
}

void PageWriteEvents::versionRead(const reader::Identity& reader) {
    MyForm& f = run_.form();
    // Without a reported address the form keeps the one it has.
    f.RS485ID = reader.address.value_or(f.RS485ID);
    run_.handOver([&] {
        // A reader of neither kind leaves the page as it is.
        if (reader.kind == ReaderKind::OldStyle) {
            prepareOldStylePage(f);
        } else if (reader.kind == ReaderKind::NewStyle) {
            prepareNewStylePage(f, reader.model, reader.version);
        }
    });
}

reader::RegionChoice PageWriteEvents::regionChoice() {
    MyForm& f = run_.form();
    reader::RegionChoice choice;
    // The lambda fills the local choice, which is returned right after, so this relies on handOver
    // waiting until it has run.
    run_.handOver([&] {
        choice = {utf8(f.AreacomboBox->currentText()), utf8(f.GroupcomboBox->currentText()),
                  f.checkBox2->isChecked()};
    });
    return choice;
}

std::optional<reader::WriteSettings> PageWriteEvents::settings(const reader::Identity& reader) {
    std::optional<reader::WriteSettings> values;
    run_.handOver([&] {
        // The exception is caught inside the lambda, so it does not have to pass through handOver
        // from the window thread to the worker.
        try {
            values = pageWriteSettings(run_.form(), reader.kind, areaIni_);
        } catch (const UnsendableValue&) {
            values.reset();
        }
    });
    // adjust_ is optional and has the last word on the values. It runs outside handOver, on the
    // calling thread, so it must not touch controls directly.
    if (values && adjust_) adjust_(*values, reader);
    return values;
}

void PageWriteEvents::settingsWritten() {
    MyForm& f = run_.form();
    run_.handOver([&f] {
        applyTagPageRule(f);
        f.Loadbutton->setEnabled(true);
    });
}

// Callers deal with closing and with a declined question first, as writeParameters does; a
// declined one passed in here would fall to the default case and be shown as a failure. catchAll
// is the message for kinds without a case of their own.
void endFailedWrite(WorkflowRun& run, const reader::Failure& failure, int catchAll) {
    MyForm& f = run.form();
    switch (failure.kind) {
        case reader::FailureKind::Command:
            return run.failureEnding(failure.message, failure.portReason);
        case reader::FailureKind::LeftStopped:
            // The reader is left stopped: Start must send Inventory again.
            f.lock = 0;
            // The failure is shown as a message, but the run then takes the normal ending, not the
            // failure ending.
            run.showMessage(failure.message);
            return run.normalEnding();
        case reader::FailureKind::Refused:
            f.lock = 0;
            // f5 is closed before the message is shown, and the text is a fixed one, not the
            // failure's own.
            run.handOver([&f] { f.f5->close(); });
            run.showMessage(messages::kRegionChangeRefused);
            return run.normalEnding();
        default:
            return run.failureEnding(catchAll, failure.portReason);
    }
}

}  // namespace configuration
