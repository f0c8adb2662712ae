// SPDX-License-Identifier: Apache-2.0
// The tags page: Start, Stop and the tag reading loop.
//
// Thread rules: Start_Click, Stopbutton_Click and the card-number choices run on the window's
// thread; the loop (readTags) runs on the port's worker and reaches the window only through
// the marshalled view functions. The loop is one operation of the worker among others: an
// operation posted after it runs only once the loop has returned, so no reply of its can
// end up in the loop.

#include <iostream>
#include <optional>
#include <thread>

#include "app/configuration/form_support.h"
#include "app/my_form.h"
#include "app/port_worker.h"
#include "reader/messages.h"
#include "reader/tag_stream.h"
#include "tags/card_number.h"
#include "tags/tag_loop_timing.h"

namespace {

QString textOf(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Window thread: the text textBox8 is to show, by the display mode, Wiegand and RS485 boxes.
QString chooseCardText(MyForm& form, tags::CardNumberTable table,
                       std::initializer_list<const QString*> candidates) {
    tags::CardNumberTexts texts;
    auto text = texts.begin();
    for (const QString* candidate : candidates) {
        *text++ = candidate->toStdString();
    }
    const auto shown = tags::cardNumberToShow(
        table, texts, form.comboBox8->currentText().toStdString(),
        form.comboBox5->currentText().toStdString(), form.comboBox2->currentText().toStdString());
    switch (shown.kind) {
        case tags::CardNumberShown::Kind::Text:
            return QString::fromStdString(shown.text);
        case tags::CardNumberShown::Kind::NoNumberMessage:
            return form.messageText(messages::kNoCardNumber);
        case tags::CardNumberShown::Kind::Unchanged:
            break;
    }
    return form.textBox8->text();
}

// What the tags page does with the stream, cycle by cycle. Runs on the port's worker; every
// look at the window is a hand-over to the window's thread.
class TagPageEvents final : public reader::TagStreamEvents {
public:
    TagPageEvents(MyForm& form, std::function<bool()> keepGoing)
        : form_(form), keepGoing_(std::move(keepGoing)) {}

    reader::TagCycle beginCycle() override {
        if (!keepGoing_()) return reader::TagCycle::End;
        if (pauseFirst_) {
            pauseFirst_ = false;
            return reader::TagCycle::Idle;
        }
        if (!takeCycleSettings()) return reader::TagCycle::Idle;
        if (settings_.mode == tags::ReadingMode::None) return reader::TagCycle::Idle;
        form_.i = tags::nextReadCount(form_.i);
        return reader::TagCycle::Read;
    }

    void lineRead(std::span<const uint32_t> line,
                  const std::function<void()>& dropUnread) override {
        // The tag list observes every line read; it changes nothing the page shows.
        form_.tagListFeed.push(line, tags::wallClockNow());
        if (!keepGoing_()) return;
        try {
            const auto view = tags::viewOfTagLine(settings_.mode, line, settings_.offset);
            form_.onWindowThread([&] {
                show(view);
                // Lines that came while this one was shown are dropped: the page never lags
                // behind. Dropped here, for the loop that waits for this call, so that the
                // reader's next line is on its way while the loop's thread wakes up.
                if (keepGoing_()) dropUnread();
            });
        } catch (const WindowClosedError&) {
            throw;
        } catch (...) {
            // Ends only this cycle; the next one takes the settings afresh after a pause, so a
            // failure that lasts does not spin.
            nextSettings_.reset();
            pauseFirst_ = true;
        }
    }

private:
    // What a cycle takes from the window before it reads (window thread): the Wiegand offset
    // and the reading mode.
    struct CycleSettings {
        uint32_t offset = 0;
        tags::ReadingMode mode = tags::ReadingMode::None;
    };

    // The settings taken with the last line shown, else afresh from the window; false when
    // they cannot be had (an offset box that is not a number ends only this cycle).
    bool takeCycleSettings() {
        if (nextSettings_) {
            settings_ = *nextSettings_;
            nextSettings_.reset();
            return true;
        }
        try {
            form_.onWindowThread([this] { settings_ = settingsOfWindow(); });
        } catch (const WindowClosedError&) {
            throw;
        } catch (...) {
            return false;
        }
        return true;
    }

    CycleSettings settingsOfWindow() {
        form_.check_Outputvalue2();
        return {form_.Outputvalue2,
                tags::readingModeFor(form_.EPCtextBox->isEnabled(), form_.TIDtextBox->isEnabled())};
    }

    // Window thread. Each view function acts at once and tests its gate there, so a Stop
    // handled before this runs drops all of the line. A box disabled since the cycle began
    // (the RS485 choice changed) keeps its hint: only enabled boxes are written.
    void show(const tags::TagLineView& view) {
        MyForm& f = form_;
        const bool epcBox = f.EPCtextBox->isEnabled();
        const bool tidBox = f.TIDtextBox->isEnabled();
        const bool cardBox = f.textBox8->isEnabled();
        if (tags::readingModeFor(epcBox, tidBox) == tags::ReadingMode::None) return;
        const auto mode = settings_.mode;
        const auto& first = *view.first;
        if (mode == tags::ReadingMode::Tid) {
            if (tidBox) f.SetText2(textOf(first.text));
        } else if (epcBox) {
            f.SetText(textOf(first.text));
        }
        if (mode == tags::ReadingMode::EpcAndTid) {
            const auto& second = *view.second;
            if (cardBox) showCardNumbers(&MyForm::SetText4, first.cardNumbers);
            if (tidBox) f.SetText2(textOf(second.text));
            if (cardBox) showCardNumbers(&MyForm::SetText5, second.cardNumbers);
        } else if (cardBox) {
            showCardNumbers(&MyForm::SetText3, first.cardNumbers);
        }
        // After SetText/SetText2, which restart the count when the tag changed.
        f.SetText1(QString::number(f.i.load()));
        // Taken for the next cycle in the same hand-over that shows a line, so that a
        // streaming cycle waits for the window's thread once.
        nextSettings_ = settingsOfWindow();
    }

    template <typename Numbers>
    void showCardNumbers(void (MyForm::*setText)(QString, QString, QString, QString, QString),
                         const Numbers& numbers) {
        (form_.*setText)(textOf(numbers[0]), textOf(numbers[1]), textOf(numbers[2]),
                         textOf(numbers[3]), textOf(numbers[4]));
    }

    MyForm& form_;
    std::function<bool()> keepGoing_;
    CycleSettings settings_;
    std::optional<CycleSettings> nextSettings_;
    bool pauseFirst_ = false;
};

}  // namespace

void MyForm::endTagLoop() {
    if (tagLoopsInFlight_ == 0) return;
    j = 1;
    // Ends a Read_Tag that is waiting, instead of leaving the worker blocked for the line
    // time-out before the next operation.
    tagLoopStop_.request_stop();
}

void MyForm::openingEndsTagLoop(uint32_t readCount) {
    if (j == 0) {
        j = 1;
        i = readCount;
    }
}

void MyForm::Start_Click() {
    if (!serialPort1->isOpen()) {
        displaymesgbox(messages::kPortNotOpen, 0, QString());
        return;
    }
    const bool sendInventory = lock == 0;
    const bool startLoop = j == 1;
    if (!sendInventory && !startLoop) {
        return;  // the loop runs
    }
    // Taken at once, so that a second Start before the worker has run neither sends Inventory
    // again nor starts a second loop; a failed Inventory gives both back.
    lock = 1;
    uint64_t generation = 0;
    std::stop_token stop;
    if (startLoop) {
        j = 0;
        i = 1;
        generation = ++tagLoopGeneration_;
        ++tagLoopsInFlight_;
        tagLoopStop_ = std::stop_source();
        stop = tagLoopStop_.get_token();
    }
    portWorker().post([this, sendInventory, startLoop, generation, stop](SerialPort& port) {
        struct Ended {
            std::atomic<int>& inFlight;
            bool counted;
            ~Ended() {
                if (counted) --inFlight;
            }
        } ended{tagLoopsInFlight_, startLoop};
        try {
            if (sendInventory) {
                rfid::write::Inventory(port);
            }
            if (!startLoop) {
                return;
            }
            // The stream drops it too; dropped here first so that a port that fails right
            // after Inventory counts as a failed Start, which gives Inventory back.
            port.readAndDropPendingInput();
        } catch (const SerialPortError& error) {
            lock = 0;
            if (startLoop && tagLoopGeneration_ == generation) {
                j = 1;
            }
            displaymesgbox(messages::kCommandFailed, 1, QString::fromStdString(error.what()));
            return;
        }
        readTags(port, generation, stop);
    });
}

void MyForm::Stopbutton_Click() {
    j = 1;
    i = 1;
    tagLoopStop_.request_stop();
}

void MyForm::readTags(SerialPort& port, uint64_t generation, std::stop_token stop) {
    // A later Start begins a loop of its own: this one ends even if j is 0 again by then.
    const auto keepGoing = [this, generation] {
        return j == 0 && tagLoopGeneration_ == generation;
    };
    TagPageEvents events(*this, keepGoing);
    i = 0;
    while (keepGoing()) {
        reader::Outcome<void> streamed;
        try {
            streamed = reader::streamTags(port, events, stop);
        } catch (const WindowClosedError&) {
            return;
        }
        if (streamed.ok() || !keepGoing()) return;
        const auto& failure = streamed.failure();
        if (failure.kind == reader::FailureKind::Aborted && !failure.portReason.empty()) {
            endOnLostLine(generation, failure.portReason);
            return;
        }
        // Not the port's fault and not a stop: the stream starts again, without spinning.
        std::this_thread::sleep_for(tags::kIdleCyclePause);
    }
}

void MyForm::endOnLostLine(uint64_t generation, const std::string& reason) {
    // A later Start owns j now; this loop only ends.
    if (tagLoopGeneration_ == generation) {
        j = 1;
        i = 1;
    }
    std::cerr << "quellmark: " << reason << '\n';
    runOnWindowThread([this] { configuration::showRedLight(*this); });
    displaymesgbox(messages::kCommandFailed, 1, message_text::portReasonExtra(reason));
}

QString MyForm::chooseCardText3(const QString& a, const QString& b, const QString& c,
                                const QString& d, const QString& e) {
    return chooseCardText(*this, tags::CardNumberTable::SinglePart, {&a, &b, &c, &d, &e});
}

QString MyForm::chooseCardText4(const QString& a, const QString& b, const QString& c,
                                const QString& d, const QString& e) {
    return chooseCardText(*this, tags::CardNumberTable::EpcOfBoth, {&a, &b, &c, &d, &e});
}

QString MyForm::chooseCardText5(const QString& a, const QString& b, const QString& c,
                                const QString& d, const QString& e) {
    return chooseCardText(*this, tags::CardNumberTable::TidOfBoth, {&a, &b, &c, &d, &e});
}
