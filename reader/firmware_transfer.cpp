/*
 * Erases the reader's firmware and writes an image block by block, either after identification and
 * image checks or directly for a reader without a working program. The public functions reject a
 * wrong image size before touching the port, then run their steps under detail::guarded with one
 * StopWatch. The step functions return command failures, while port failures and stops are thrown
 * through them to that guard. TransferRun is created outside the guard, so its count outlives an
 * early end and withProgress() can still add it to the failure.
 */
#include "reader/firmware_transfer.h"

#include "configuration/reader_kind.h"
#include "firmware/firmware_image.h"
#include "protocol/rfid.h"
#include "reader/identify_steps.h"

namespace reader {
namespace {

// Where a transfer has got to, so that any failure after the erase says so.
class TransferRun {
public:
    // Keeps references and a view, not copies: port, image bytes, events and stop watch must
    // outlive this object. The block plan is made from the size right here, so the size must be
    // checked before construction.
    TransferRun(SerialPort& port, std::span<const uint8_t> image, FirmwareEvents& events,
                const detail::StopWatch& stop)
        : port_(port),
          image_(image),
          events_(events),
          stop_(stop),
          plan_(firmware::planBlocks(image.size())) {}

    // Erase, full blocks, closing block.
    Outcome<FirmwareResult> run(bool recovery) {
        detail::callEvent([&] { events_.transferStarting(); });
        // Binding to the member also keeps a header returned by value alive to the end of the
        // function, so args is still valid for the second erase.
        const auto& args = firmware::readHeader(image_).eraseArguments;
        int32_t status = 0;
        stop_.check();
        rfid::write::Update_erase(port_, status, args[0], args[1], args[2], args[3]);
        // Only a time-out during recovery earns a second erase. Any other status, or a time-out on
        // the checked path, goes straight to the failure below, as does a second time-out.
        if (recovery && status == rfid::kResultTimedOut) {
            stop_.check();
            rfid::write::Update_erase(port_, status, args[0], args[1], args[2], args[3]);
        }
        if (status != rfid::kResultOk) return detail::commandFailure(messages::kCommandFailed);
        // Set only after an acknowledged erase; from here on a failure carries a block count, even
        // when that count is 0.
        erased_ = true;

        // The blocks follow each other as fast as the reader acknowledges them.
        const ReplyWatchScope watchingReplies(port_);
        FirmwareResult result{false, recovery};
        std::size_t k = 0;
        // k is the index of the block being sent and moves on only when no stop is taken. With 4
        // full blocks, a whole run leaves k at 4 and ends at 5 of 5. A stop after block 1 leaves k
        // at 1, so the closing block is built from block 1 and the last report is 3 of 5.
        while (k < plan_.fullBlocks) {
            if (!send(firmware::fullBlock(k))) return failed();
            // Asked after the last full block too; a stop there still makes the closing block from
            // that block instead of from the image's end.
            if (detail::callEvent([&] { return events_.stopRequested(); })) {
                result.stopped = true;
                detail::callEvent([&] { events_.stopTaken(); });
                break;
            }
            acknowledged();
            ++k;
        }
        // After a stop, the closing block is the first bytes of the block just sent.
        if (!send(firmware::closingBlock(plan_, k))) return failed();
        acknowledged();
        return result;
    }

    // Adds where the transfer got to once the erase was acknowledged.
    Failure withProgress(Failure failure) const {
        // Without an acknowledged erase the failure passes unchanged, which tells "nothing erased"
        // apart from "erased, 0 blocks written".
        if (erased_) failure.transfer = TransferProgress{acknowledged_, total()};
        return failure;
    }

private:
    // The extra one is the closing block, which is sent even when there are no full blocks. A stop
    // does not lower this total.
    std::size_t total() const { return plan_.fullBlocks + 1; }

    // Counts a block only when its status is OK. A stop thrown by the check here ends the transfer
    // without a closing block, unlike stopRequested(), which run() honours by sending one.
    bool send(const firmware::Block& block) {
        stop_.check();
        int32_t status = 0;
        rfid::write::Update_data(port_, status, image_.data() + block.offset,
                                 static_cast<uint32_t>(block.length));
        if (status != rfid::kResultOk) return false;
        ++acknowledged_;
        return true;
    }

    // Call after a successful send(), which has already raised the count: the first report is 1,
    // not 0.
    void acknowledged() {
        detail::callEvent([&] { events_.blockAcknowledged(acknowledged_, total()); });
    }

    Failure failed() const { return detail::commandFailure(messages::kCommandFailed); }

    SerialPort& port_;
    std::span<const uint8_t> image_;
    FirmwareEvents& events_;
    const detail::StopWatch& stop_;
    firmware::BlockPlan plan_;
    // This flag and the count below are never reset, so one object serves one transfer.
    bool erased_ = false;
    std::size_t acknowledged_ = 0;
};

// Picks the route to TransferRun::run(). Only NoProgram leads to the unchecked recovery; every
// other identification failure returns before anything is erased.
Outcome<FirmwareResult> updateSteps(SerialPort& port, bool forceOlder, FirmwareEvents& events,
                                    TransferRun& transfer, std::span<const uint8_t> image,
                                    const detail::StopWatch& stop) {
    auto identity = detail::identifySteps(port, IdentifyFor::Firmware, events, stop);
    if (!identity) {
        if (identity.failure().kind != FailureKind::NoProgram) return identity.failure();
        // A reader without a working program does not answer: load it without the checks.
        return transfer.run(true);
    }
    const firmware::ReaderIdentity reader{identity->model, identity->version};
    // Comes before the image is judged, so an unsupported reader is reported even if the image is
    // wrong as well.
    if (!configuration::connectionAllowed(reader.model, reader.version)) {
        return detail::commandFailure(messages::kReaderNotSupported);
    }
    // A No returns before the erase, so the old firmware stays. After a Yes, run() checks for a
    // stop again, which catches one that came while the question was open.
    const auto askFirst = [&](int question) -> Outcome<FirmwareResult> {
        if (!detail::callEvent([&] { return events.ask(question); })) {
            return Failure{FailureKind::Declined, messages::kNone, {}, {}};
        }
        return transfer.run(false);
    };
    switch (firmware::decideUpdate(image, reader, forceOlder)) {
        case firmware::UpdateDecision::RefuseCrc:
            return detail::commandFailure(messages::kImageCrcWrong);
        case firmware::UpdateDecision::RefuseModel:
            return detail::commandFailure(messages::kImageForOtherModel);
        case firmware::UpdateDecision::RefuseOlder:
            return detail::commandFailure(messages::kOlderImageRefused);
        case firmware::UpdateDecision::Transfer:
            detail::callEvent([&] { events.progress(messages::kUpdateUnderWay); });
            return transfer.run(false);
        case firmware::UpdateDecision::AskSame:
            return askFirst(messages::kAskSameVersion);
        case firmware::UpdateDecision::AskOlder:
            return askFirst(messages::kAskOlderVersion);
    }
    // Reached only if decideUpdate() returns a value that no case above lists.
    return detail::commandFailure(messages::kCommandFailed);
}

// Sends a single erase with no second try on a time-out, and leaves the port open for the caller's
// next step.
Outcome<void> eraseSteps(SerialPort& port, std::span<const uint8_t> image,
                         const detail::StopWatch& watch) {
    watch.check();
    port.open();
    int32_t status = 0;
    rfid::write::Reader_stop(port, status);
    if (status != rfid::kResultOk) return detail::commandFailure(messages::kCommandFailed);
    // Must stay ahead of the erase: a damaged image then costs the reader only a stop handshake,
    // and erase arguments are never taken from it.
    if (!firmware::crcMatches(image)) return detail::commandFailure(messages::kImageCrcWrong);
    const auto& args = firmware::readHeader(image).eraseArguments;
    watch.check();
    rfid::write::Update_erase(port, status, args[0], args[1], args[2], args[3]);
    if (status != rfid::kResultOk) return detail::commandFailure(messages::kCommandFailed);
    return {};
}

}  // namespace

Outcome<FirmwareResult> updateFirmware(SerialPort& port, std::span<const uint8_t> image,
                                       bool forceOlder, FirmwareEvents& events,
                                       std::stop_token stop) {
    // Needed before TransferRun plans its blocks and before the header is read from the image.
    if (firmware::checkImageSize(image.size()) != firmware::ImageFileStatus::Ok) {
        return detail::commandFailure(messages::kFirmwareImageWrongSize);
    }
    const detail::StopWatch watch(port, std::move(stop));
    TransferRun transfer(port, image, events, watch);
    auto outcome = detail::guarded<FirmwareResult>(watch, messages::kCommandFailed, [&] {
        return updateSteps(port, forceOlder, events, transfer, image, watch);
    });
    // Success passes through untouched. Failures from identification come this way too, but gain
    // no progress because nothing was erased yet.
    if (outcome) return outcome;
    return transfer.withProgress(outcome.failure());
}

Outcome<void> eraseFirmware(SerialPort& port, std::span<const uint8_t> image,
                            std::stop_token stop) {
    if (firmware::checkImageSize(image.size()) != firmware::ImageFileStatus::Ok) {
        return detail::commandFailure(messages::kFirmwareImageWrongSize);
    }
    const detail::StopWatch watch(port, std::move(stop));
    return detail::guarded<void>(watch, messages::kCommandFailed,
                                 [&] { return eraseSteps(port, image, watch); });
}

Outcome<FirmwareResult> recoverFirmware(SerialPort& port, std::span<const uint8_t> image,
                                        FirmwareEvents& events, std::stop_token stop) {
    if (firmware::checkImageSize(image.size()) != firmware::ImageFileStatus::Ok) {
        return detail::commandFailure(messages::kFirmwareImageWrongSize);
    }
    const detail::StopWatch watch(port, std::move(stop));
    TransferRun transfer(port, image, events, watch);
    auto outcome = detail::guarded<FirmwareResult>(watch, messages::kCommandFailed,
                                                   [&]() -> Outcome<FirmwareResult> {
                                                       // run(true) sends its own erase after this one, so
                                                       // the reader can see up to three: one here, one in
                                                       // run(), and one more if that times out.
                                                       auto erased = eraseSteps(port, image, watch);
                                                       if (!erased) return erased.failure();
                                                       return transfer.run(true);
                                                   });
    if (outcome) return outcome;
    return transfer.withProgress(outcome.failure());
}

}  // namespace reader
