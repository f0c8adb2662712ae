// SPDX-License-Identifier: Apache-2.0
// The tags page: Start, Stop and the tag reading loop.
//
// Thread rules: Start_Click, Stopbutton_Click and the card-number choices run on the window's
// thread; the loop (readTags) runs on the port's worker and reaches the window only through
// the marshalled view functions. The loop reads the port only through TagLoopPort, so once
// `j` is set nobody else's reply can end up in the loop.

#include <array>
#include <iostream>
#include <optional>
#include <thread>

#include "app/my_form.h"
#include "app/port_worker.h"
#include "configuration/form_support.h"
#include "tags/card_number.h"
#include "tags/tag_loop_port.h"
#include "tags/tag_loop_timing.h"

namespace {

constexpr int32_t kPortNotOpenMessage = 22;
constexpr int32_t kNoCardNumberMessage = 23;
constexpr int32_t kCommandFailedMessage = 1;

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
            return form.messageText(kNoCardNumberMessage);
        case tags::CardNumberShown::Kind::Unchanged:
            break;
    }
    return form.textBox8->text();
}

}  // namespace

tags::TagLoopPort& MyForm::tagLoopPort() {
    return static_cast<tags::TagLoopPort&>(*serialPort1);
}

void MyForm::endTagLoop() {
    if (tagLoopsInFlight_ == 0) return;
    j = 1;
    // Ends a Read_Tag that is waiting, instead of leaving the worker blocked for the line
    // time-out before the next operation.
    tagLoopPort().takeFromLoop();
}

void MyForm::Start_Click() {
    if (!serialPort1->isOpen()) {
        displaymesgbox(kPortNotOpenMessage, 0, QString());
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
    if (startLoop) {
        j = 0;
        i = 1;
        generation = ++tagLoopGeneration_;
        ++tagLoopsInFlight_;
    }
    portWorker().post([this, sendInventory, startLoop, generation](SerialPort& port) {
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
            port.readAndDropPendingInput();
        } catch (const SerialPortError& error) {
            lock = 0;
            if (startLoop && tagLoopGeneration_ == generation) {
                j = 1;
            }
            displaymesgbox(kCommandFailedMessage, 1, QString::fromStdString(error.what()));
            return;
        }
        readTags(generation);
    });
}

void MyForm::Stopbutton_Click() {
    j = 1;
    i = 1;
    if (tagLoopsInFlight_ > 0) {
        tagLoopPort().takeFromLoop();
    }
}

void MyForm::readTags(uint64_t generation) {
    auto* port = &tagLoopPort();
    // A later Start begins a loop of its own: this one ends even if j is 0 again by then.
    const auto keepGoing = [this, generation] {
        return j == 0 && tagLoopGeneration_ == generation;
    };
    std::array<uint32_t, tags::kTagLineWords> line{};

    // What a cycle takes from the window before it reads (window thread): the Wiegand offset
    // and the reading mode.
    struct CycleSettings {
        uint32_t offset = 0;
        tags::ReadingMode mode = tags::ReadingMode::None;
    };
    const auto takeSettings = [this](CycleSettings& settings) {
        check_Outputvalue2();
        settings.offset = Outputvalue2;
        settings.mode = tags::readingModeFor(EPCtextBox->isEnabled(), TIDtextBox->isEnabled());
    };
    // Taken for the next cycle in the same hand-over that shows a line, so that a streaming
    // cycle waits for the window's thread once. Only the discard lies between the two.
    std::optional<CycleSettings> nextSettings;

    // One cycle; false when it had nothing to read (mode "Not output").
    const auto cycle = [&]() -> bool {
        CycleSettings settings;
        if (nextSettings) {
            settings = *nextSettings;
            nextSettings.reset();
        } else {
            runOnWindowThread([&] { takeSettings(settings); });
        }
        const auto mode = settings.mode;
        if (mode == tags::ReadingMode::None) {
            return false;
        }
        i = tags::nextReadCount(i);
        line.fill(0);
        int32_t status = 0;  // what Read_Tag found is not examined: a partial line is shown too
        const bool read = port->runForLoop(keepGoing, [&](SerialPort& inner) {
            inner.setReadTimeout(tags::kTagLineTimeout);
            rfid::write::Read_Tag(inner, status, line);
        });
        // The tag list observes every line read; it changes nothing the page shows.
        if (read) tagListFeed.push(line, tags::wallClockNow());
        if (!read || !keepGoing()) {
            return true;
        }
        const auto view = tags::viewOfTagLine(mode, line, settings.offset);
        // On the window's thread each view function acts at once and tests its gate there, so
        // a Stop handled before this runs drops all of the line. A box disabled since the
        // cycle began (the RS485 choice changed) keeps its hint: only enabled boxes are written.
        const auto show = [&] {
            const bool epcBox = EPCtextBox->isEnabled();
            const bool tidBox = TIDtextBox->isEnabled();
            const bool cardBox = textBox8->isEnabled();
            if (tags::readingModeFor(epcBox, tidBox) == tags::ReadingMode::None) {
                return;
            }
            const auto& first = *view.first;
            const auto& numbers = first.cardNumbers;
            if (mode == tags::ReadingMode::Tid) {
                if (tidBox) {
                    SetText2(textOf(first.text));
                }
            } else if (epcBox) {
                SetText(textOf(first.text));
            }
            if (mode == tags::ReadingMode::EpcAndTid) {
                if (cardBox) {
                    SetText4(textOf(numbers[0]), textOf(numbers[1]), textOf(numbers[2]),
                             textOf(numbers[3]), textOf(numbers[4]));
                }
                const auto& second = *view.second;
                const auto& tidNumbers = second.cardNumbers;
                if (tidBox) {
                    SetText2(textOf(second.text));
                }
                if (cardBox) {
                    SetText5(textOf(tidNumbers[0]), textOf(tidNumbers[1]), textOf(tidNumbers[2]),
                             textOf(tidNumbers[3]), textOf(tidNumbers[4]));
                }
            } else if (cardBox) {
                SetText3(textOf(numbers[0]), textOf(numbers[1]), textOf(numbers[2]),
                         textOf(numbers[3]), textOf(numbers[4]));
            }
            // After SetText/SetText2, which restart the count when the tag changed.
            SetText1(QString::number(i.load()));
            CycleSettings next;
            takeSettings(next);
            nextSettings = next;
        };
        runOnWindowThread([&] {
            show();
            // Lines that came while this one was shown are dropped: the page never lags
            // behind. Dropped here, for the loop that waits for this call, so that the reader's
            // next line is on its way while the loop's thread wakes up.
            port->runForLoop(keepGoing, [](SerialPort& inner) { inner.discardInput(); });
        });
        return true;
    };

    i = 0;
    while (keepGoing()) {
        try {
            if (!cycle()) {
                std::this_thread::sleep_for(tags::kIdleCyclePause);
            }
        } catch (const WindowClosedError&) {
            return;
        } catch (const SerialTimeoutError&) {
            // No tag in the field: the cycle is counted and shows nothing.
        } catch (const SerialInterruptedError& error) {
            // Stop or another workflow took the port; a port that closed itself under a loop
            // still meant to run has lost its line.
            if (keepGoing() && !port->isOpen()) {
                endOnLostLine(generation, error.what());
                return;
            }
        } catch (const SerialPortError& error) {
            if (keepGoing()) {
                endOnLostLine(generation, error.what());
                return;
            }
        } catch (...) {
            // Any other failure ends only this cycle; it repeats at once when it lasts (an
            // offset box that is not a number), so do not spin on it.
            if (keepGoing()) {
                std::this_thread::sleep_for(tags::kIdleCyclePause);
            }
        }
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
    displaymesgbox(kCommandFailedMessage, 1, message_text::portReasonExtra(reason));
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
