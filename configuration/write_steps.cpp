/*
 * Holds the conversation with the reader during a settings write. identifyForWrite comes first: it
 * stops the reader, finds its kind, prepares the page and leaves the reader's region and group in
 * strtmp1 and strtmp2. computeWriteValues then turns the page into a WriteValues, which most of
 * the write functions send through the form's serialPort1. Trouble travels in two ways: a reader
 * call that does not answer 1 comes back as a StepResult, while a page value that cannot be sent
 * throws UnsendableValue. WriteEndings turns a StepResult into the message, light and port state
 * the user sees.
 */
#include "configuration/write_steps.h"

#include "app/my_form.h"
#include "configuration/form_support.h"
#include "configuration/parameter_codec.h"
#include "data/area_ini.h"
#include "data/big5.h"
#include "data/frequency_plan.h"
#include "data/side_file.h"

namespace configuration {
namespace {

// These lists fill comboBox5 and also tell which style of page was showing before. That works
// because no text is in both lists.
const QStringList kNewStyleWiegand{"EPC/WG26", "EPC/WG34", "EPC/WG66",  "TID/WG26",
                                   "TID/WG34", "TID/WG66", "Not output"};
const QStringList kOldStyleWiegand{"WG26", "WG34"};

template <typename T>
T required(std::optional<T> value, const char* what) {
    // An empty optional means the page text could not be converted. Throwing here saves each
    // caller a check of its own and keeps a made-up value from reaching the reader.
    if (!value) throw UnsendableValue(what);
    return *value;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

StepResult failure(int message) {
    return {WriteEnding::Failure, message};
}

void prepareOldStylePage(MyForm& f) {
    f.comboBox3->setEnabled(false);
    f.comboBox1->setEnabled(false);
    f.comboBox2->setEnabled(false);
    f.GroupcomboBox->setEnabled(false);
    // computeWriteValues reads comboBox2 and GroupcomboBox for an old-style reader too, so their
    // texts still count although the boxes are disabled.
    setComboText(f.comboBox2, QStringLiteral("EPC+TID"));
    setComboText(f.GroupcomboBox, QStringLiteral("A"));
    // Taken before replaceItems, since the choice has to be judged by what the user saw in the old
    // list.
    const QString shown = f.comboBox5->currentText();
    replaceItems(f.comboBox5, kOldStyleWiegand);
    // A new-style choice such as "TID/WG66" has no place in the old list, so the user is told and
    // WG34 is chosen. A page already in old style skips this.
    if (kNewStyleWiegand.contains(shown)) {
        f.displaymesgbox(31, 0, {});
        setComboText(f.comboBox5, QStringLiteral("WG34"));
    }
    // Fixed texts are enough here, because OldStyle arises only from model 3 at version 41, which
    // is 0x29 and so "2.9".
    f.label16->setText(QStringLiteral("R310A"));
    f.label21->setText(QStringLiteral("2.9"));
    // The casts give the braced list a single element type; labels, combo boxes and buttons would
    // otherwise be different pointer types and the loop would not compile.
    for (QWidget* w : {static_cast<QWidget*>(f.label13), static_cast<QWidget*>(f.label6),
                       static_cast<QWidget*>(f.label34), static_cast<QWidget*>(f.label33),
                       static_cast<QWidget*>(f.comboBox3), static_cast<QWidget*>(f.comboBox1),
                       static_cast<QWidget*>(f.button6), static_cast<QWidget*>(f.GroupcomboBox)}) {
        w->setVisible(false);
    }
}

void prepareNewStylePage(MyForm& f, uint32_t model, uint32_t version) {
    f.comboBox3->setEnabled(true);
    f.comboBox1->setEnabled(true);
    f.comboBox2->setEnabled(true);
    const QString shown = f.comboBox5->currentText();
    replaceItems(f.comboBox5, kNewStyleWiegand);
    // The reverse of the old-style case: "WG26" or "WG34" is not in the new list, so the choice
    // moves to "TID/WG34" with message 32.
    if (kOldStyleWiegand.contains(shown)) {
        f.displaymesgbox(32, 0, {});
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

// The common tail of the endings. It leaves lock alone, so an ending that needs lock at 0 must
// clear it before coming here, and it needs f5 to exist.
void WriteEndings::normal() {
    form_.j_value = 1;
    form_.Countlabel->setText(QStringLiteral(" "));
    form_.setEnabled(true);
    form_.f5->close();
    MyForm::setTextColour(button_, Qt::black);
}

// Closing the port means that the next click on button3 stops at its isOpen() test until the port
// is opened again.
void WriteEndings::failure(int message) {
    form_.displaymesgbox(message, 0, {});
    showRedLight(form_);
    form_.serialPort1->close();
    normal();
}

void WriteEndings::take(const StepResult& result) {
    switch (result.ending) {
        case WriteEnding::None:
            // Nothing is restored for None, so the button and window stay in their working state.
            // Callers test failed() first.
            return;
        case WriteEnding::Failure:
            return failure(result.message);
        case WriteEnding::Stopped:
            // The reader is left stopped: Start must send Inventory again.
            form_.lock = 0;
            form_.displaymesgbox(result.message, 0, {});
            return normal();
        case WriteEnding::Refused:
            form_.lock = 0;
            form_.f5->close();
            // The number is fixed here and result.message is not used; writeGroupAreaAndOutput
            // passes the same 33.
            form_.displaymesgbox(33, 0, {});
            return normal();
    }
}

IdentifiedReader identifyForWrite(MyForm& f) {
    IdentifiedReader reader;
    // Returns a copy of the reader as filled so far, so model and kind are still set when the
    // failure comes after Read_Version.
    const auto failed = [&reader](int message) {
        reader.result = failure(message);
        return reader;
    };
    SerialPort& port = *f.serialPort1;
    int32_t status = 0;
    std::array<uint32_t, 30> words{};
    rfid::write::Reader_stop(port, status);
    if (status != 1) return failed(9);
    rfid::write::Read_ID(port, status, words);
    if (status != 1) return failed(29);
    f.RS485ID = words[0];
    // Clears the Read_ID answer, so that none of its words can pass for a model or version.
    words.fill(0);
    rfid::write::Read_Version(port, status, words);
    if (status != 1) return failed(29);
    reader.model = words[0];
    const uint32_t version = words[1];
    reader.kind = readerKind(reader.model, version);
    // Checked before the page is touched, so an unsupported reader leaves the layout and the
    // chosen items as they were.
    if (!isSupported(reader.kind)) return failed(57);
    // SupportedNeither takes neither branch, and the page keeps the layout it had.
    if (reader.kind == ReaderKind::OldStyle) {
        prepareOldStylePage(f);
    } else if (reader.kind == ReaderKind::NewStyle) {
        prepareNewStylePage(f, reader.model, version);
    }

    std::array<uint32_t, 30> record{};
    rfid::write::Read_Parameter(port, status, record);
    if (status != 1) return failed(29);
    // The bytes are kept in the result so that computeWriteValues looks up the page's region in
    // the same file contents.
    reader.areaIni = areaIniBytes(f);
    // record[4] is the region code and record[8] the group. A built-in name wins; area.ini is
    // searched only for a code without one. Its Big5 text becomes UTF-8 for the form, and a code
    // of 101 or more gives an empty text because the write table ends there.
    if (auto name = builtInRegionName(static_cast<int32_t>(record[4]))) {
        f.strtmp1 = QString::fromStdString(*name);
    } else {
        f.strtmp1 = QString::fromStdString(big5::toUtf8(
            area_ini::regionTextForCode(reader.areaIni, record[4], area_ini::kWriteWordTable)));
    }
    f.strtmp2 = QString::fromStdString(groupForComparison(record[8]));
    return reader;
}

WriteValues computeWriteValues(MyForm& f, ReaderKind kind, const std::string& areaIni) {
    WriteValues v;
    v.power = f.PowerBar->value();
    v.sensitivity = sensitivityByte(f.DbBar->value());
    v.delay = required(delayMilliseconds(utf8(f.comboBox7->currentText())), "delay");
    // SupportedNeither leaves Byte_1, Bit_1 and Outputvalue2 unchanged. That has no effect on its
    // write, since Set_Output is sent to new-style readers only.
    if (kind == ReaderKind::NewStyle) {
        f.Byte_1 =
            static_cast<uint32_t>(required(parseInt32(utf8(f.comboBox3->currentText())), "byte"));
        f.Bit_1 =
            static_cast<uint32_t>(required(parseInt32(utf8(f.comboBox1->currentText())), "bit"));
        // An offset beyond Set_Output's byte (a parameter set can bring one) would be cut.
        f.Outputvalue2 = required(
            wiegandOffset(utf8(f.comboBox3->currentText()), utf8(f.comboBox1->currentText())),
            "offset");
    } else if (kind == ReaderKind::OldStyle) {
        f.Outputvalue2 = 1;
    }
    // With the box clear, repeatTime keeps its default of 1 and is not sent, because writeBasics
    // tests the same box before Set_Gen2.
    if (f.checkBox5->isChecked()) {
        v.repeatTime = required(repeatTime(utf8(f.comboBox19->currentText())), "repeat");
    }
    const std::string pageRegion = utf8(f.AreacomboBox->currentText());
    // No region shown (no area.ini): the name lookup would give code 0, Europe, unasked.
    if (pageRegion.empty()) throw UnsendableValue("region");
    // The page text is UTF-8 and area.ini is Big5, so the name is converted back before the
    // search; without that, a name with Chinese characters would not match.
    v.regionCode = regionCode(pageRegion, static_cast<int32_t>(area_ini::regionCodeForName(
                                              areaIni, big5::fromUtf8(pageRegion))));
    v.groupIndex = required(groupIndex(utf8(f.GroupcomboBox->currentText())), "group");
    const QString rs485 = f.comboBox2->currentText();
    // The order matters: the Wiegand choice below is applied second and overrules this, unless its
    // state is Unchanged.
    if (rs485 == QStringLiteral("Not output")) f.comboBox8->setEnabled(true);
    const auto wiegand = wiegandCode(utf8(f.comboBox5->currentText()));
    if (wiegand.comboBox8 != Combo8State::Unchanged) {
        f.comboBox8->setEnabled(wiegand.comboBox8 == Combo8State::Enabled);
    }
    // Set_Output takes the RS485 and Wiegand choices as one sum. Set_Output_29 has no RS485 part,
    // so the Wiegand code is also kept by itself.
    v.outputCode = rs485Code(utf8(rs485)) + wiegand.code;
    v.oldStyleWiegandCode = wiegand.code;
    return v;
}

// Stops at the first call that fails. Settings already accepted stay in the reader, as nothing is
// rolled back.
StepResult writeBasics(MyForm& f, const WriteValues& v) {
    SerialPort& port = *f.serialPort1;
    int32_t status = 0;
    rfid::write::Set_Power(port, v.power, status);
    if (status != 1) return failure(29);
    rfid::write::Set_Sensitivity(port, v.sensitivity, status);
    if (status != 1) return failure(29);
    rfid::write::Set_Delay(port, v.delay, status);
    if (status != 1) return failure(29);
    if (f.checkBox5->isChecked()) {
        // Only the link frequency is translated. The other boxes send their item index as it
        // stands, so reordering their items would change what the reader is told.
        rfid::write::Set_Gen2(port, linkFreqCode(f.comboBox13->currentIndex()),
                              f.comboBox14->currentIndex(), f.comboBox15->currentIndex(),
                              f.comboBox16->currentIndex(), f.comboBox17->currentIndex(),
                              f.comboBox18->currentIndex(), v.repeatTime, status);
        if (status != 1) return failure(29);
    }
    return {};
}

StepResult writeFrequencyPlan(MyForm& f, const WriteValues& v) {
    const std::string areaBin =
        side_file::readBytes(f.sideFilePath(std::string{side_file::kAreaBin})).value_or("");
    const std::string groupText = utf8(f.GroupcomboBox->currentText());
    // front() on an empty string is undefined, hence the check. Only the first character of the
    // text selects the group.
    if (groupText.empty()) throw UnsendableValue("group");
    const auto plan =
        frequency_plan::readPlan(areaBin, static_cast<uint32_t>(v.regionCode), groupText.front());
    int32_t address = 0;
    int32_t status = 0;
    for (size_t k = 0; k < plan.size(); ++k) {
        // Each entry is checked just before it is sent, so a bad entry 5 ends the write with
        // entries 0 to 4 already in the reader.
        const auto& entry = plan[k];
        // The table's one-byte addresses end at entry 86; a longer plan would wrap round and
        // overwrite its own first frequencies.
        if (entry.frequency > entry.upperBound || entry.frequency < entry.lowerBound ||
            k >= frequency_plan::kReaderTableEntries) {
            return {WriteEnding::Stopped, 34};
        }
        rfid::write::Set_Freq(*f.serialPort1, address, static_cast<int32_t>(entry.frequency),
                              status);
        if (status != 1) return failure(29);
        // Entry k goes to address 3k. Entry 85, the 86th, lands on 255, the last address that fits
        // in one byte.
        address += 3;
    }
    return {};
}

StepResult writeGroupAreaAndOutput(MyForm& f, const WriteValues& v) {
    int32_t status = 0;
    rfid::write::Set_Group_Area(*f.serialPort1, v.groupIndex, v.regionCode, status);
    // Status 2 has to be tested before the general check, which would treat the refusal as a
    // failure and close the port.
    if (status == 2) return {WriteEnding::Refused, 33};
    if (status != 1) return failure(29);
    rfid::write::Set_Output(*f.serialPort1, v.outputCode, static_cast<int32_t>(f.Outputvalue2),
                            status);
    if (status != 1) return failure(29);
    return {};
}

StepResult writeOldStyleArea(MyForm& f, const WriteValues& v) {
    int32_t status = 0;
    // An old-style reader takes the region without a group, so groupIndex is not used here.
    rfid::write::Set_Area_29(*f.serialPort1, v.regionCode, status);
    if (status != 1) return failure(29);
    rfid::write::Set_Output_29(*f.serialPort1, v.oldStyleWiegandCode, status);
    if (status != 1) return failure(29);
    return {};
}

StepResult writeReportOptions(MyForm& f) {
    // A clear checkBox4 counts as success, with nothing sent.
    if (!f.checkBox4->isChecked()) return {};
    // Both times are parsed before the call, so a bad text keeps Set_472_WG from being sent at
    // all.
    const int32_t cardTime = required(parseInt32(utf8(f.comboBox9->currentText())), "card_time");
    const int32_t sendTime = required(parseInt32(utf8(f.comboBox12->currentText())), "send_time");
    int32_t status = 0;
    rfid::write::Set_472_WG(*f.serialPort1, f.checkBox1->isChecked() ? 1 : 0,
                            f.comboBox10->currentIndex(), f.comboBox11->currentIndex(), cardTime,
                            sendTime, status);
    if (status != 1) return failure(29);
    return {};
}

}  // namespace configuration
