/*
 * Prints the tag lines a reader reports, as text, JSON or CSV, until a limit, a stop or a failure
 * ends the stream. The job identifies the reader, checks that it is supported and takes the
 * reading mode from its RS485 output; a failure in any of these ends it before the reader is asked
 * to report. The printer is then handed to the stream, which asks it before a cycle whether to go
 * on and gives it the lines to format.
 */
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/actions.h"
#include "configuration/reader_kind.h"
#include "protocol/rfid.h"
#include "reader/identify.h"
#include "reader/tag_stream.h"
#include "tags/card_number.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// Each line with its time since the stream began, EPC, TID and card numbers.
class TagPrinter : public reader::TagStreamEvents {
public:
    // The clock starts here, so the printer should be built just before streaming. The parameter
    // is moved away first, which is why mode_ is worked out from the member rs485_; that member
    // must stay declared before mode_.
    TagPrinter(PortContext& context, const TagsRequest& request, const SideFiles& files,
               std::string rs485)
        : context_(context),
          request_(request),
          files_(files),
          rs485_(std::move(rs485)),
          mode_(reader::readingModeForOutput(rs485_)),
          start_(Clock::now()) {}

    // The limits are looked at when a cycle begins, so they do not cut short one under way. A
    // count of 0 ends the stream before the first read, and an option left unset sets no limit.
    reader::TagCycle beginCycle() override {
        if (request_.count && lines_ >= *request_.count) return reader::TagCycle::End;
        if (request_.durationSeconds &&
            std::chrono::duration<double>(Clock::now() - start_).count() >=
                *request_.durationSeconds) {
            return reader::TagCycle::End;
        }
        return reader::TagCycle::Read;
    }

    void lineRead(std::span<const uint32_t> line, const std::function<void()>&) override {
        // Counted before formatting, so a line that yields no EPC or TID still counts towards the
        // limit.
        ++lines_;
        const auto view = tags::viewOfTagLine(mode_, line, request_.offset);
        const bool both = mode_ == tags::ReadingMode::EpcAndTid;
        const bool tidOnly = mode_ == tags::ReadingMode::Tid;
        // The first part is the TID when the reader reports the TID alone.
        const std::string first = view.first ? view.first->text : "";
        // The card table depends on how many parts the mode has: SinglePart for a part on its own,
        // EpcOfBoth and TidOfBoth when both are reported.
        const std::string firstCard = view.first ? card(both ? tags::CardNumberTable::EpcOfBoth
                                                             : tags::CardNumberTable::SinglePart,
                                                        view.first->cardNumbers)
                                                 : "";
        // From here the parts go by meaning, not position. In Tid mode the first part lands in tid
        // and epc stays empty; in EpcAndTid mode the first is the EPC and the second the TID.
        const std::string epc = tidOnly ? "" : first;
        const std::string tid = tidOnly ? first : (view.second ? view.second->text : "");
        const std::string epcCard = tidOnly ? "" : firstCard;
        const std::string tidCard =
            tidOnly
                ? firstCard
                : (view.second ? card(tags::CardNumberTable::TidOfBoth, view.second->cardNumbers)
                               : "");
        std::string cards;
        // Two numbers give " card 12 / 34", one gives " card 34", none gives "".
        for (const std::string* part : {&epcCard, &tidCard}) {
            if (!part->empty()) cards += (cards.empty() ? " card " : " / ") + *part;
        }
        char seconds[32];
        // Seconds with three decimals, such as 1.250. The JSON line takes this text unquoted as a
        // number.
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      std::chrono::duration<double>(Clock::now() - start_).count());
        switch (request_.format) {
            case TagFormat::Text:
                // Empty parts are dropped from the text line, while the JSON and CSV forms keep a
                // place for each value.
                context_.console().plain(context_.name() + ": " + seconds +
                                         (epc.empty() ? "" : " EPC " + epc) +
                                         (tid.empty() ? "" : " TID " + tid) + cards);
                break;
            case TagFormat::Jsonl:
                context_.object(std::string("\"time\": ") + seconds +
                                ", \"epc\": " + jsonString(epc) + ", \"tid\": " + jsonString(tid) +
                                ", \"card_epc\": " + jsonString(epcCard) +
                                ", \"card_tid\": " + jsonString(tidCard));
                break;
            case TagFormat::Csv:
                // The columns are port, time, EPC, TID, EPC card and TID card; an empty value
                // still keeps its comma, so positions do not shift.
                context_.console().plain(context_.name() + "," + seconds + "," + epc + "," + tid +
                                         "," + epcCard + "," + tidCard);
                break;
        }
    }

    void noTag() override {
        // The other formats stay silent, so that their output holds tag records alone.
        if (request_.format == TagFormat::Text) context_.line("no tag within 5 s");
    }

    uint64_t lines() const { return lines_; }

private:
    // Returns what stands in the card's place: the number, the message that there is none, or ""
    // when there is nothing to show, which also drops the card from the text line.
    std::string card(tags::CardNumberTable table, const tags::CardNumberTexts& candidates) const {
        const auto shown =
            tags::cardNumberToShow(table, candidates, request_.display, request_.wiegand, rs485_);
        switch (shown.kind) {
            case tags::CardNumberShown::Kind::Text:
                return shown.text;
            case tags::CardNumberShown::Kind::NoNumberMessage:
                return files_.message(messages::kNoCardNumber);
            case tags::CardNumberShown::Kind::Unchanged:
                break;
        }
        return "";
    }

    // The context, request and side files are held by reference and must outlive the printer; the
    // RS485 text is its own copy.
    PortContext& context_;
    const TagsRequest& request_;
    const SideFiles& files_;
    std::string rs485_;
    tags::ReadingMode mode_;
    Clock::time_point start_;
    uint64_t lines_ = 0;
};

}  // namespace

PortJob tagsJob(const TagsRequest& request, const SideFiles& files) {
    PortJob job;
    job.opensPort = true;
    job.run = [&request, &files](PortContext& context) -> JobResult {
        // The window's tags page follows a connect: the reader is stopped and identified as the
        // connect does it, then asked to report.
        reader::FixedAnswers noQuestions(false);
        const auto identity =
            reader::identify(context.port(), reader::IdentifyFor::Connect, messages::kReaderSilent,
                             noQuestions, context.stopToken());
        if (!identity) return {false, files.failureText(identity.failure())};
        // The same check of model and version that the window makes when it connects.
        if (!configuration::connectionAllowed(identity->model, identity->version)) {
            return {false, files.message(messages::kReaderNotSupported)};
        }
        // The tags page reads each line in the mode of the reader's RS485 output.
        const std::string rs485 = reader::rs485OutputOf(identity.value());
        // Without a reading mode the lines could not be split into EPC and TID, so the job stops
        // here and names the output setting.
        if (reader::readingModeForOutput(rs485) == tags::ReadingMode::None) {
            return {false,
                    "the reader's RS485 output is \"" + rs485 + "\": it reports no tag lines"};
        }
        // Sent before the printer is built, so the printed times do not include sending the
        // command.
        rfid::write::Inventory(context.port());
        TagPrinter printer(context, request, files, rs485);
        const auto streamed = reader::streamTags(context.port(), printer, context.stopToken());
        // Ctrl-C is how a stream without --count or --duration ends: a clean end.
        if (!streamed && streamed.failure().kind != reader::FailureKind::Interrupted) {
            return {false, files.failureText(streamed.failure())};
        }
        // The total also appears after Ctrl-C, since that end is not treated as a failure.
        if (request.format == TagFormat::Text) {
            context.line(std::to_string(printer.lines()) + " tag lines");
        }
        return {};
    };
    return job;
}

}  // namespace cli
