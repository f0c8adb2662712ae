#include <string>

#include "cli/actions.h"
#include "firmware/firmware_image.h"
#include "reader/firmware_transfer.h"

namespace cli {
namespace {

// The update's questions answered from --force; a stop is taken after the block in flight.
class TransferEvents : public reader::FirmwareEvents {
public:
    TransferEvents(PortContext& context, bool force) : context_(context), force_(force) {}

    bool ask(int message) override {
        asked = message;
        return force_;
    }
    void blockAcknowledged(std::size_t acknowledged, std::size_t total) override {
        context_.progress({acknowledged, total, "blocks", blockLineRate()});
    }
    bool stopRequested() override { return context_.stopToken().stop_requested(); }
    void stopTaken() override { context_.line("stopping after the block in flight"); }

    int asked = messages::kNone;

private:
    // Blocks a second the line carries: a block's frame and its acknowledgement, 10 bits a byte.
    double blockLineRate() const {
        constexpr double kBytesPerBlock = 250 + 11 + 11;
        return context_.port().baudRate() / 10.0 / kBytesPerBlock;
    }

    PortContext& context_;
    bool force_;
};

}  // namespace

LoadedImage loadImage(const FirmwareRequest& request, const SideFiles& files) {
    firmware::ImageFile file = firmware::readImageFile(request.image);
    switch (file.status) {
        case firmware::ImageFileStatus::Ok:
            return {std::move(file.bytes), {}};
        case firmware::ImageFileStatus::Unreadable:
            return {{}, request.image + ": " + files.message(messages::kFirmwareImageUnreadable)};
        case firmware::ImageFileStatus::TooShort:
        case firmware::ImageFileStatus::TooLong:
            break;
    }
    return {{}, request.image + ": " + files.message(messages::kFirmwareImageWrongSize)};
}

PortJob firmwareJob(const FirmwareRequest& request, const std::vector<uint8_t>& image,
                    const SideFiles& files) {
    PortJob job;
    job.opensPort = true;
    job.stopsItself = true;
    job.run = [&request, &image, &files](PortContext& context) -> JobResult {
        TransferEvents events(context, request.force);
        // --recover: the forced erase and the recovery transfer at once, whether or not the
        // erased reader still identifies; its checks all come before the erase. A stop is
        // taken after the block in flight (stopRequested), never by interrupting the line.
        const auto updated = [&] {
            if (request.recover) {
                return reader::recoverFirmware(context.port(), image, events);
            }
            context.port().open();
            return reader::updateFirmware(context.port(), image, request.force, events);
        }();
        if (!updated) {
            const reader::Failure& failure = updated.failure();
            if (failure.kind == reader::FailureKind::Declined) {
                return {false, files.message(events.asked) + " (give --force to update)"};
            }
            return {false, files.failureText(failure)};
        }
        if (updated->stopped) return {false, files.message(messages::kUpdateStopped)};
        if (context.console().json()) {
            context.object(std::string("\"updated\": true, \"recovery\": ") +
                           (updated->recovery ? "true" : "false"));
        } else {
            context.line(files.message(messages::kUpdateFinished) +
                         (updated->recovery ? " (recovery transfer)" : ""));
        }
        return {};
    };
    return job;
}

}  // namespace cli
